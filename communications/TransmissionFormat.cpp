/*
 * Builds the fixed-width records of a transmission file: the header and trailer from the public
 * body's settings, the detail records from an applicant and a request. One set of templated
 * appenders writes either into a QString or into a QByteArray of Windows-1252 bytes. Two source
 * adapters feed them: HeldDetail reads the in-memory applicant and request, while StoredDetail
 * reads a stored row of UTF-8 texts and ISO dates and encodes them as it goes. appendDetail drives
 * either source through the same field order, so text records and file bytes match column for
 * column.
 */
#include "communications/TransmissionFormat.h"
#include "base/DayNumbers.h"
#include "base/TextRules.h"
#include "base/Windows1252.h"
#include "data/queries/CommunicationQueries.h"

#include <tuple>

namespace L = TransmissionLayout;

namespace {

// The record builders append in place: a file of many records should not allocate per field, nor
// call out per character. One set serves both outputs: the record as text (QString) and the file's
// own bytes (QByteArray, Windows-1252), so that both follow the layout the same way.
template <class Out>
struct Unit;
template <>
struct Unit<QString>
{
    static QChar of(char c) { return QLatin1Char(c); }
};
template <>
struct Unit<QByteArray>
{
    static char of(char c) { return c; }
};

// Extends the output by `width` units and returns a pointer to the first new one; the pointer is
// valid only until the output grows again, so every caller fills it at once.
template <class Out>
auto *grow(Out &out, qsizetype width)
{
    const qsizetype at = out.size();
    out.resize(at + width);
    return out.data() + at;
}

template <class Out>
void appendSpaces(Out &out, qsizetype width)
{
    // A zero or negative width appends nothing.
    if (width > 0)
        std::fill_n(grow(out, width), width, Unit<Out>::of(' '));
}

template <class Out>
void appendFixed(Out &out, const char *text)
{
    // Copies the fixed text up to its terminating null, with no padding or cutting.
    for (const char *c = text; *c; ++c)
        out.append(Unit<Out>::of(*c));
}

// `text` holds the output's own units: characters for text, Windows-1252 bytes for the file.
template <class Out, class Text>
void appendAlpha(Out &out, Text text, int width)
{
    // Longer text is cut at the width and shorter text padded with spaces: "ROMA" in width 6 gives
    // "ROMA  ".
    const qsizetype n = std::min<qsizetype>(text.size(), width);
    auto *p = grow(out, width);
    std::copy_n(text.data(), n, p);
    std::fill(p + n, p + width, Unit<Out>::of(' '));
}

template <class Out, class Text>
void appendDigits(Out &out, Text text, int width)
{
    // Only the first `width` units are looked at, and a single non-digit among them turns the
    // whole field to zeros: "12" in width 5 gives "00012", "1A" gives "00000", "1234567" gives
    // "12345".
    const Text piece = text.first(std::min<qsizetype>(text.size(), width));
    bool digits = true;
    for (auto c : piece) {
        if (!isAsciiDigit(c)) {
            digits = false;
            break;
        }
    }
    const qsizetype kept = digits ? piece.size() : 0;
    auto *p = grow(out, width);
    std::fill(p, p + (width - kept), Unit<Out>::of('0'));
    std::copy_n(piece.data(), kept, p + (width - kept));
}

template <class Out>
void appendNumber(Out &out, qint64 value, int width)
{
    char buf[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating through unsigned keeps the most negative qint64 from overflowing.
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    // Digits are gathered least significant first and written back reversed; the do-while writes
    // "0" for zero.
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    // The sign counts in the width, as the plain decimal form would.
    const int zeros = std::max(0, width - n - (negative ? 1 : 0));
    // A value wider than its field is written whole, not cut: 123456 in width 3 gives "123456".
    auto *p = grow(out, zeros + (negative ? 1 : 0) + n);
    p = std::fill_n(p, zeros, Unit<Out>::of('0'));
    if (negative)
        *p++ = Unit<Out>::of('-');
    while (n)
        *p++ = Unit<Out>::of(buf[--n]);
}

// A real calendar date; `given` when later than the zero date, otherwise spaces.
template <class Out>
void appendDate(Out &out, bool given, int y, int m, int d)
{
    // A date not given fills its 8 columns with spaces.
    if (!given) {
        appendSpaces(out, 8);
        return;
    }
    if (y > 9999) {
        // Wider than its field, as the plain decimal form would be.
        appendNumber(out, d, 2);
        appendNumber(out, m, 2);
        appendNumber(out, y, 4);
        return;
    }
    auto *p = grow(out, 8);
    // Written as DDMMYYYY with the year padded to four digits: 5 March 2024 gives "05032024", and
    // year 987 gives "0987".
    const int digits[8] = {d / 10, d % 10, m / 10, m % 10, y / 1000, y / 100 % 10, y / 10 % 10, y % 10};
    for (int i = 0; i < 8; ++i)
        p[i] = Unit<Out>::of(char('0' + digits[i]));
}

// The QDate form used for text records; isGivenDate decides whether the date counts as given.
void appendDate(QString &out, const QDate &date)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    appendDate(out, isGivenDate(date), y, m, d);
}

// The source of a detail record as the program holds it: texts and dates.
struct HeldDetail
{
    // A null applicant means it was not found; `r` stays null when only the applicant block is
    // built, which never reads it.
    const TransmissionApplicant *a;
    const TransmissionRequest *r;

    bool found() const { return a != nullptr; }
    // Exactly one character must match: an empty type or "AA" matches nothing.
    bool tipoIs(char t) const { return a->tipo.size() == 1 && a->tipo.front() == QLatin1Char(t); }
    bool hasComune() const { return a->comune.has_value(); }
    QStringView cf() const { return a->cf; }
    QStringView denominazione() const { return a->denominazione; }
    QStringView cognome() const { return a->cognome; }
    QStringView nome() const { return a->nome; }
    QStringView sesso() const { return a->sesso; }
    // Read only after hasComune() is true, which appendApplicant checks first.
    QStringView comuneNome() const { return a->comune->nome; }
    QStringView comuneProv() const { return a->comune->prov; }
    QStringView codice() const { return r->codice; }
    QStringView numero() const { return r->numero; }
    // Texts fit any record as characters.
    bool alpha(QString &out, QStringView text, int width) const
    {
        appendAlpha(out, text, width);
        return true;
    }
    bool digits(QString &out, QStringView text, int width) const
    {
        appendDigits(out, text, width);
        return true;
    }
    void dnascita(QString &out) const { appendDate(out, a->dnascita); }
    void dataInizio(QString &out) const { appendDate(out, r->dataInizio); }
    void dataFine(QString &out) const { appendDate(out, r->dataFine); }
};

// A character of a record as the file holds it; -1 for a control character or one Windows-1252 lacks.
int recordByte(char16_t u)
{
    // Control characters and DEL are refused before the table look-up; Windows1252::byteOf settles
    // every other character.
    if (u < 0x20 || u == 0x7F)
        return -1;
    return Windows1252::byteOf(u);
}

// The source of a detail record as stored: UTF-8 texts and "YYYY-MM-DD" dates, written straight into
// the file's bytes. Plain ASCII, the usual case, is copied as it is.
struct StoredDetail
{
    const CommunicationQueries::TransmissionRow *row;
    // Reused for encoded text; the view that encoded() returns may point into it, so that view
    // lasts only until the next encoded() call on the same source.
    mutable QByteArray scratch;

    bool found() const { return row->found; }
    bool tipoIs(char t) const { return row->tipo.size() == 1 && row->tipo.front() == t; }
    bool hasComune() const { return row->comune; }
    QByteArrayView cf() const { return row->cf; }
    QByteArrayView denominazione() const { return row->denominazione; }
    QByteArrayView cognome() const { return row->cognome; }
    QByteArrayView nome() const { return row->nome; }
    QByteArrayView sesso() const { return row->sesso; }
    QByteArrayView comuneNome() const { return row->comuneNome; }
    QByteArrayView comuneProv() const { return row->comuneProv; }
    QByteArrayView codice() const { return row->codice; }
    QByteArrayView numero() const { return row->numero; }

    // The Windows-1252 bytes of the characters that fit the width; false when one of them has no
    // place in the file.
    bool encoded(QByteArrayView utf8, int width, QByteArrayView *bytes) const
    {
        // The fast path counts bytes: when the first `width` bytes are all printable ASCII they
        // are also `width` characters, and the view into the row is used unchanged.
        const qsizetype n = std::min<qsizetype>(utf8.size(), width);
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; ++i)
            plain = utf8[i] >= 0x20 && utf8[i] < 0x7F;
        if (plain) {
            // Every character up to the width is one byte.
            *bytes = utf8.first(n);
            return true;
        }
        // Otherwise the whole text is decoded, cut at `width` UTF-16 units, and each unit mapped
        // to its byte; a single control or unmappable character fails the field.
        const QString text = QString::fromUtf8(utf8);
        const qsizetype kept = std::min<qsizetype>(text.size(), width);
        scratch.resize(kept);
        for (qsizetype i = 0; i < kept; ++i) {
            const int b = recordByte(text[i].unicode());
            if (b < 0)
                return false;
            scratch[i] = char(b);
        }
        *bytes = scratch;
        return true;
    }
    bool alpha(QByteArray &out, QByteArrayView utf8, int width) const
    {
        QByteArrayView bytes;
        if (!encoded(utf8, width, &bytes))
            return false;
        appendAlpha(out, bytes, width);
        return true;
    }
    // Only digits are written: the stored bytes are the characters as long as they are digits.
    bool digits(QByteArray &out, QByteArrayView utf8, int width) const
    {
        // No decoding is needed here: any non-digit byte among the first `width`, including a
        // UTF-8 lead byte, makes appendDigits write zeros.
        appendDigits(out, utf8, width);
        return true;
    }
    static void date(QByteArray &out, QByteArrayView iso)
    {
        int y = 0, m = 0, d = 0;
        const bool valid = parseIsoDate(iso, &y, &m, &d);
        // A date counts as given only when it parses as a real date later than 30 December 1899;
        // "1899-12-30" and empty or malformed text both give spaces.
        appendDate(out, valid && std::make_tuple(y, m, d) > std::make_tuple(1899, 12, 30), y, m, d);
    }
    void dnascita(QByteArray &out) const { date(out, row->dnascita); }
    void dataInizio(QByteArray &out) const { date(out, row->dataInizio); }
    void dataFine(QByteArray &out) const { date(out, row->dataFine); }
};

// NoApplicant: the applicant is missing or of an unknown type; Unwritable: a field holds a
// character the file cannot carry.
enum class Built { Done, NoApplicant, Unwritable };

// Columns 2 to 114: the applicant's block.
template <class Out, class Source>
Built appendApplicant(Out &out, const Source &s, QString *problem)
{
    // A missing applicant and an unknown type both stop before anything is appended; *problem is
    // set only when a pointer is given.
    if (!s.found()) {
        if (problem)
            *problem = ApplicantNotFound;
        return Built::NoApplicant;
    }
    // Type "A" writes the denominazione; type "P" writes surname, first name, sex and birth date;
    // any other type is refused.
    const bool company = s.tipoIs('A');
    if (!company && !s.tipoIs('P')) {
        if (problem)
            *problem = ApplicantTypeUnknown;
        return Built::NoApplicant;
    }
    // `ok` short-circuits, so after the first failing field nothing more is appended and the
    // output is left half-built for the caller to discard.
    bool ok = s.alpha(out, s.cf(), L::DetailCodiceFiscale.width);
    if (company) {
        ok = ok && s.alpha(out, s.denominazione(), L::Company.denominazione.width);
    } else {
        ok = ok && s.alpha(out, s.cognome(), L::Person.cognome.width) && s.alpha(out, s.nome(), L::Person.nome.width)
             && s.alpha(out, s.sesso(), L::Person.sesso.width);
        if (ok)
            s.dnascita(out);
    }
    // The comune and provincia columns take the Person widths for both applicant types.
    if (!s.hasComune())
        appendSpaces(out, L::Person.comune.width + L::Person.provincia.width);
    else
        ok = ok && s.alpha(out, s.comuneNome(), L::Person.comune.width) && s.alpha(out, s.comuneProv(), L::Person.provincia.width);
    return ok ? Built::Done : Built::Unwritable;
}

template <class Out, class Source>
Built appendDetail(Out &out, const Source &s, int progressivo, int written, QString *problem)
{
    // The record type comes first, then the applicant block; a failed applicant hands back its own
    // reason, so a missing applicant stays distinct from an unwritable one.
    appendFixed(out, L::DetailTipo.fixed);
    const Built applicant = appendApplicant(out, s, problem);
    if (applicant != Built::Done)
        return applicant;
    // The request number goes through digits(), so a non-digit among its first characters writes
    // the field as zeros.
    if (!s.alpha(out, s.codice(), L::DetailCodice.width) || !s.digits(out, s.numero(), L::DetailNumero.width))
        return Built::Unwritable;
    s.dataInizio(out);
    s.dataFine(out);
    appendFixed(out, L::DetailFisso2006.fixed);
    // The closing columns hold the communication's progressivo, then `written` as this record's
    // sequence, both zero-padded, then the filler spaces.
    appendNumber(out, progressivo, L::DetailProgressivo.width);
    appendNumber(out, written, L::DetailSequenza.width);
    appendSpaces(out, L::DetailSpazi.width);
    return Built::Done;
}

// ASCII digits only: not empty, with no sign or spaces.
bool isWholeNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

// Single fields as text, built by the same appenders so they match the records exactly.
QString AlphaField(const QString &text, int width)
{
    QString out;
    out.reserve(width);
    appendAlpha(out, QStringView(text), width);
    return out;
}

QString DigitsField(const QString &text, int width)
{
    QString out;
    out.reserve(width);
    appendDigits(out, QStringView(text), width);
    return out;
}

QString NumberField(qint64 value, int width)
{
    QString out;
    appendNumber(out, value, width);
    return out;
}

QString DateField(const QDate &date)
{
    QString out;
    out.reserve(8);
    appendDate(out, date);
    return out;
}

int capNumber(const QString &cap)
{
    bool ok = false;
    // toInt runs only on a digit string, so `ok` stays false, and this throws, for empty, signed
    // or spaced text and for digits too many for an int; "00123" gives 123.
    const int value = isWholeNumber(cap) ? cap.toInt(&ok) : 0;
    if (!ok)
        throw TransmissionFormatError(QStringLiteral("\"%1\" non è un CAP valido").arg(cap));
    return value;
}

QString HeaderTrailerRecord(QChar kind, const TDatiEnte &ente, const TransmissionHeader &h)
{
    // Kind '0' selects the header layout and any other kind the trailer; both are appended in the
    // same field order.
    const L::EnteFields &r = kind == QLatin1Char('0') ? L::Header : L::Trailer;
    QString out;
    out.reserve(L::RecordLength);
    out.append(kind);
    appendAlpha(out, ente.CodiceFiscale, r.codiceFiscale.width);
    appendAlpha(out, ente.Denominazione, r.denominazione.width);
    appendAlpha(out, ente.Citta, r.citta.width);
    appendAlpha(out, ente.Provincia, r.provincia.width);
    appendAlpha(out, ente.Indirizzo, r.indirizzo.width);
    // capNumber throws for a CAP that is not a whole number, so a record is never built around a
    // bad CAP.
    appendNumber(out, capNumber(ente.Cap), r.cap.width);
    out.append(QLatin1String(r.fisso03.fixed));
    // The detail count appears only where the layout gives it a width.
    if (r.conteggio.width)
        appendNumber(out, h.detailCount, r.conteggio.width);
    appendNumber(out, h.anno, r.anno.width);
    out.append(QLatin1String(r.fissoCC.fixed));
    out.append(QLatin1String(r.fisso2006.fixed));
    appendNumber(out, h.progressivo, r.progressivo.width);
    appendDate(out, h.today);
    out.append(QLatin1String(r.fissoO.fixed));
    appendSpaces(out, r.spazi.width);
    return out;
}

// Only the applicant's columns as text; empty when the applicant is missing, of an unknown type,
// or has a field that cannot be written.
QString ApplicantBlock(const TransmissionApplicant *applicant, QString *problem)
{
    QString out;
    out.reserve(113);
    if (appendApplicant(out, HeldDetail{applicant, nullptr}, problem) != Built::Done)
        return QString();
    return out;
}

QString DetailRecord(const TransmissionApplicant *applicant, const TransmissionRequest &request, int progressivo, int written,
                     QString *problem)
{
    QString out;
    out.reserve(L::RecordLength);
    if (appendDetail(out, HeldDetail{applicant, &request}, progressivo, written, problem) != Built::Done)
        return QString();
    return out;
}

DetailLine StoredDetailLine(const CommunicationQueries::TransmissionRow &row, int progressivo, int written, QByteArray &line,
                            QString *problem)
{
    // resize(0) empties the line but keeps its capacity, so one buffer serves every row without
    // reallocating.
    line.resize(0); // keeps its room
    // On any failure the line is emptied again, so the caller never sees a partial record.
    switch (appendDetail(line, StoredDetail{&row, {}}, progressivo, written, problem)) {
    case Built::Done: break;
    case Built::NoApplicant: line.resize(0); return DetailLine::NoApplicant;
    case Built::Unwritable: line.resize(0); return DetailLine::Unwritable;
    }
    // Only a complete record receives the file's CR LF ending.
    line.append("\r\n", 2);
    return DetailLine::Written;
}

// Strict "YYYY-MM-DD": exactly 10 bytes, dashes at offsets 4 and 7, digits everywhere else, and a
// date QDate accepts, so "2024-02-30" fails; the outputs are written only on success.
bool parseIsoDate(QByteArrayView d, int *year, int *month, int *day)
{
    if (d.size() != 10 || d[4] != '-' || d[7] != '-')
        return false;
    int v[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = from[f]; i < from[f] + len[f]; ++i) {
            if (d[i] < '0' || d[i] > '9')
                return false;
            v[f] = v[f] * 10 + (d[i] - '0');
        }
    }
    if (!QDate::isValid(v[0], v[1], v[2]))
        return false;
    *year = v[0];
    *month = v[1];
    *day = v[2];
    return true;
}

QString transmissionLimitsProblem(int anno, int progressivo, qint64 requestCount, const QString &cap)
{
    const QString heading = QStringLiteral("Impossibile creare il file: ");
    // Each limit is the digit count of its field: 4 for the year, 3 for the progressivo, 6 for the
    // request count, 5 for the CAP; the first limit exceeded is the one reported.
    if (anno < 0 || anno > 9999)
        return heading + QStringLiteral("l'anno della comunicazione (%1) non sta nelle 4 cifre del tracciato.").arg(anno);
    if (progressivo < 0 || progressivo > 999)
        return heading + QStringLiteral("il numero della comunicazione (%1) non sta nelle 3 cifre del tracciato.").arg(progressivo);
    if (requestCount > 999999)
        return heading
               + QStringLiteral("la comunicazione contiene %1 richieste, il tracciato ne ammette al massimo 999999.").arg(requestCount);
    bool ok = false;
    // A CAP that is not a whole number passes this check; capNumber throws for it when the header
    // is built.
    const int capValue = isWholeNumber(cap) ? cap.toInt(&ok) : 0;
    if (ok && capValue > 99999)
        return heading + QStringLiteral("il CAP dell'ente (%1) non sta nelle 5 cifre del tracciato.").arg(cap);
    // Empty when every limit is met.
    return QString();
}
