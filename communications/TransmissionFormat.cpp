#include "communications/TransmissionFormat.h"
#include "base/DayNumbers.h"

namespace L = TransmissionLayout;

namespace {

// The record builders append in place: a file of many records should not allocate per field, nor
// call out per character.
QChar *grow(QString &out, qsizetype width)
{
    const qsizetype at = out.size();
    out.resize(at + width);
    return out.data() + at;
}

void appendSpaces(QString &out, qsizetype width)
{
    if (width > 0)
        std::fill_n(grow(out, width), width, QLatin1Char(' '));
}

void appendAlpha(QString &out, const QString &text, int width)
{
    const qsizetype n = std::min<qsizetype>(text.size(), width);
    QChar *p = grow(out, width);
    std::copy_n(text.constData(), n, p);
    std::fill(p + n, p + width, QLatin1Char(' '));
}

void appendDigits(QString &out, const QString &text, int width)
{
    const QStringView piece = QStringView(text).left(width);
    bool digits = true;
    for (QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            digits = false;
            break;
        }
    }
    const qsizetype kept = digits ? piece.size() : 0;
    QChar *p = grow(out, width);
    std::fill(p, p + (width - kept), QLatin1Char('0'));
    std::copy_n(piece.data(), kept, p + (width - kept));
}

void appendNumber(QString &out, qint64 value, int width)
{
    char buf[24];
    int n = 0;
    const bool negative = value < 0;
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    // The sign counts in the width, as the plain decimal form would.
    const int zeros = std::max(0, width - n - (negative ? 1 : 0));
    QChar *p = grow(out, zeros + (negative ? 1 : 0) + n);
    p = std::fill_n(p, zeros, QLatin1Char('0'));
    if (negative)
        *p++ = QLatin1Char('-');
    while (n)
        *p++ = QLatin1Char(buf[--n]);
}

void appendDate(QString &out, const QDate &date)
{
    if (!isGivenDate(date)) {
        appendSpaces(out, 8);
        return;
    }
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (y > 9999) {
        // Wider than its field, as the plain decimal form would be.
        appendNumber(out, d, 2);
        appendNumber(out, m, 2);
        appendNumber(out, y, 4);
        return;
    }
    QChar *p = grow(out, 8);
    const int digits[8] = {d / 10, d % 10, m / 10, m % 10, y / 1000, y / 100 % 10, y / 10 % 10, y % 10};
    for (int i = 0; i < 8; ++i)
        p[i] = QLatin1Char(char('0' + digits[i]));
}

void appendComune(QString &out, const std::optional<TransmissionComune> &comune)
{
    if (comune) {
        appendAlpha(out, comune->nome, L::Person.comune.width);
        appendAlpha(out, comune->prov, L::Person.provincia.width);
    } else {
        appendSpaces(out, L::Person.comune.width + L::Person.provincia.width);
    }
}

bool appendApplicant(QString &out, const TransmissionApplicant *a, QString *problem)
{
    if (!a) {
        if (problem)
            *problem = ApplicantNotFound;
        return false;
    }
    if (a->tipo != QLatin1String("A") && a->tipo != QLatin1String("P")) {
        if (problem)
            *problem = ApplicantTypeUnknown;
        return false;
    }
    appendAlpha(out, a->cf, L::DetailCodiceFiscale.width);
    if (a->tipo == QLatin1String("A")) {
        appendAlpha(out, a->denominazione, L::Company.denominazione.width);
    } else {
        appendAlpha(out, a->cognome, L::Person.cognome.width);
        appendAlpha(out, a->nome, L::Person.nome.width);
        appendAlpha(out, a->sesso, L::Person.sesso.width);
        appendDate(out, a->dnascita);
    }
    appendComune(out, a->comune);
    return true;
}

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

QString AlphaField(const QString &text, int width)
{
    QString out;
    out.reserve(width);
    appendAlpha(out, text, width);
    return out;
}

QString DigitsField(const QString &text, int width)
{
    QString out;
    out.reserve(width);
    appendDigits(out, text, width);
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
    const int value = isWholeNumber(cap) ? cap.toInt(&ok) : 0;
    if (!ok)
        throw TransmissionFormatError(QStringLiteral("\"%1\" non è un CAP valido").arg(cap));
    return value;
}

QString HeaderTrailerRecord(QChar kind, const TDatiEnte &ente, const TransmissionHeader &h)
{
    const L::EnteFields &r = kind == QLatin1Char('0') ? L::Header : L::Trailer;
    QString out;
    out.reserve(L::RecordLength);
    out.append(kind);
    appendAlpha(out, ente.CodiceFiscale, r.codiceFiscale.width);
    appendAlpha(out, ente.Denominazione, r.denominazione.width);
    appendAlpha(out, ente.Citta, r.citta.width);
    appendAlpha(out, ente.Provincia, r.provincia.width);
    appendAlpha(out, ente.Indirizzo, r.indirizzo.width);
    appendNumber(out, capNumber(ente.Cap), r.cap.width);
    out.append(QLatin1String(r.fisso03.fixed));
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

QString ApplicantBlock(const TransmissionApplicant *applicant, QString *problem)
{
    QString out;
    out.reserve(113);
    if (!appendApplicant(out, applicant, problem))
        return QString();
    return out;
}

QString DetailRecord(const TransmissionApplicant *applicant, const TransmissionRequest &request, int progressivo, int written,
                     QString *problem)
{
    QString out;
    out.reserve(L::RecordLength);
    out.append(QLatin1String(L::DetailTipo.fixed));
    if (!appendApplicant(out, applicant, problem))
        return QString();
    appendAlpha(out, request.codice, L::DetailCodice.width);
    appendDigits(out, request.numero, L::DetailNumero.width);
    appendDate(out, request.dataInizio);
    appendDate(out, request.dataFine);
    out.append(QLatin1String(L::DetailFisso2006.fixed));
    appendNumber(out, progressivo, L::DetailProgressivo.width);
    appendNumber(out, written, L::DetailSequenza.width);
    appendSpaces(out, L::DetailSpazi.width);
    return out;
}

QString transmissionLimitsProblem(int anno, int progressivo, qint64 requestCount, const QString &cap)
{
    const QString heading = QStringLiteral("Impossibile creare il file: ");
    if (anno < 0 || anno > 9999)
        return heading + QStringLiteral("l'anno della comunicazione (%1) non sta nelle 4 cifre del tracciato.").arg(anno);
    if (progressivo < 0 || progressivo > 999)
        return heading + QStringLiteral("il numero della comunicazione (%1) non sta nelle 3 cifre del tracciato.").arg(progressivo);
    if (requestCount > 999999)
        return heading
               + QStringLiteral("la comunicazione contiene %1 richieste, il tracciato ne ammette al massimo 999999.").arg(requestCount);
    bool ok = false;
    const int capValue = isWholeNumber(cap) ? cap.toInt(&ok) : 0;
    if (ok && capValue > 99999)
        return heading + QStringLiteral("il CAP dell'ente (%1) non sta nelle 5 cifre del tracciato.").arg(cap);
    return QString();
}
