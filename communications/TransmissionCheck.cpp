/*
 * Checks a fixed-width transmission file record by record. Lines from TransmissionLines arrive at
 * line(), which numbers each record, reports a missing CR LF and calls Checker::anyRecord.
 * anyRecord dispatches on the first byte: '0' to header, '9' to trailer, and '1' to detail in the
 * person or company layout that isPersonDetail picks. Checker keeps the running state: header and
 * trailer counts, the expected sequence, and the first header's bytes that later records are
 * compared with. Each problem is counted as an error or a warning and sent to the ProblemSink.
 * Every record of known type and correct length also goes to the RecordSink. TransmissionReference
 * answers municipality, province and provvedimento questions from tables built once, in
 * Windows-1252 bytes like the file. finish() flushes the last line and reports an empty file, a
 * missing trailer or no details.
 */
#include "communications/TransmissionCheck.h"

#include "applicants/CodiceFiscale.h"
#include "applicants/ConsistencyCheck.h"
#include "base/DayNumbers.h"
#include "base/TextRules.h"
#include "base/Windows1252.h"

#include <QDate>
#include <QIODevice>

#include <cstring>
#include <limits>

namespace L = TransmissionLayout;
using Severity = TransmissionProblem::Severity;

namespace {

std::string bytesOf(const QString &text)
{
    // Reference names are encoded to Windows-1252 so they compare byte for byte with the file's
    // fields.
    const QByteArray b = Windows1252::encode(text);
    return std::string(b.constData(), size_t(b.size()));
}

QByteArrayView trimmed(QByteArrayView b)
{
    // Only the space byte counts as blank at the start; the right side is cut by trimmedRight.
    b = trimmedRight(b);
    qsizetype i = 0;
    while (i < b.size() && b[i] == ' ')
        ++i;
    return b.sliced(i);
}

bool allDigits(QByteArrayView b)
{
    // An empty view is never all digits, so digits() reports a zero-width field.
    if (b.isEmpty())
        return false;
    for (char c : b) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool allOf(QByteArrayView b, char c)
{
    // True on an empty view, so a zero-width field counts as blank.
    for (char x : b) {
        if (x != c)
            return false;
    }
    return true;
}

QString decoded(QByteArrayView b)
{
    // Pure ASCII is widened as Latin-1 directly, skipping the Windows-1252 decoder in the common
    // case.
    if (isAscii(b))
        return QString::fromLatin1(b);
    return Windows1252::decode(b.toByteArray());
}

// CheckCodiceFiscaleForm of a code as the file holds it; a plain one is read where it lies.
CodiceFiscaleForm codeForm(QByteArrayView code)
{
    // Any other length or any non-ASCII byte goes through the full decode, and
    // CheckCodiceFiscaleForm reports it.
    if (code.size() != 16 || !isAscii(code))
        return CheckCodiceFiscaleForm(decoded(code));
    // The 16 ASCII bytes are widened into a stack array, so no QString is allocated for the common
    // case.
    char16_t text[16];
    std::copy(code.begin(), code.end(), text);
    return CheckCodiceFiscaleForm(QStringView(text, 16));
}

qint64 number(QByteArrayView b)
{
    // Plain decimal reading: "0042" gives 42. Every caller here passes a view that allDigits has
    // already accepted.
    qint64 v = 0;
    for (char c : b)
        v = v * 10 + (c - '0');
    return v;
}

// The bytes that a line may not hold: control characters and the five Windows-1252 leaves undefined.
bool badByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

enum class DateState { Blank, Valid, Invalid };

DateState dateState(QByteArrayView b, QDate *date)
{
    if (allOf(b, ' '))
        return DateState::Blank;
    if (!allDigits(b))
        return DateState::Invalid;
    // ggmmaaaa: bytes 0-1 day, 2-3 month, 4-7 year, so the view must hold at least eight bytes.
    // "31022024" is all digits but gives no valid QDate, so it is Invalid.
    const QDate d(int(number(b.sliced(4, 4))), int(number(b.sliced(2, 2))), int(number(b.sliced(0, 2))));
    if (!d.isValid())
        return DateState::Invalid;
    // The date is written only for a Valid result.
    if (date)
        *date = d;
    return DateState::Valid;
}

QString plural(qint64 n, const char *one, const char *many)
{
    // Only n == 1 takes the singular: 0 and 2 both take `many`.
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

QString TransmissionProblem::severityText() const
{
    // Every severity other than Errore reads "avviso".
    return severity == Severity::Errore ? QStringLiteral("errore") : QStringLiteral("avviso");
}

QString TransmissionProblem::textNaming(const QString &fieldName) const
{
    if (!value.isEmpty())
        return QStringLiteral("%1 \"%2\": %3").arg(fieldName, value, reason);
    // A blank field says "(campo vuoto)", except when the reason is "mancante", which already says
    // so.
    if (blankField && reason != QLatin1String("mancante"))
        return QStringLiteral("%1 (campo vuoto): %2").arg(fieldName, reason);
    return QStringLiteral("%1: %2").arg(fieldName, reason);
}

QString fieldText(QByteArrayView line, const L::Field &f)
{
    return decoded(trimmedRight(fieldBytes(line, f)));
}

QDate fieldDate(QByteArrayView line, const L::Field &f)
{
    QDate d;
    // Blank and invalid both give a null QDate; the 30/12/1899 limit of Checker::date is not
    // applied here.
    return dateState(fieldBytes(line, f), &d) == DateState::Valid ? d : QDate();
}

bool isPersonDetail(QByteArrayView line)
{
    // The trimmed code length decides first: 16 means person and 11 means company. For any other
    // length the person layout's sex byte must be M or F and its birth date must not be Invalid; a
    // blank date still counts as a person.
    const QByteArrayView code = trimmed(fieldBytes(line, L::DetailCodiceFiscale));
    if (code.size() == 16)
        return true;
    if (code.size() == 11)
        return false;
    // Field starts are 1-based columns, hence the -1.
    const char sesso = line.at(L::Person.sesso.start - 1);
    return (sesso == 'M' || sesso == 'F') && dateState(fieldBytes(line, L::Person.dataNascita), nullptr) != DateState::Invalid;
}

TransmissionReference::TransmissionReference(const QList<ReferenceComune> &comuni, const QStringList &provvedimenti)
    : m_twoLetterProvinces(65536 / 64, 0)
{
    // Names are cut to the person layout's municipality width, as the writer cuts them.
    const int width = L::Person.comune.width;
    struct Place
    {
        std::string nome, prov;
        std::vector<std::string> codes;
    };
    std::vector<Place> placeList;
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> places; // "NOME|PR"
    for (const ReferenceComune &c : comuni) {
        const std::string prov = bytesOf(c.prov.trimmed());
        // The file holds a long name cut to its field, maybe ending in a space that the cut left.
        std::string nome = bytesOf(c.nome.trimmed().left(width));
        while (!nome.empty() && nome.back() == ' ')
            nome.pop_back();
        // try_emplace keeps the first index, so a repeated name and province only adds its code to
        // the existing place.
        const auto [at, added] = places.try_emplace(nome + '|' + prov, placeList.size());
        if (added)
            placeList.push_back({nome, prov, {}});
        std::vector<std::string> &codes = placeList[at->second].codes;
        const std::string codice = bytesOf(c.codice.trimmed());
        if (std::find(codes.begin(), codes.end(), codice) == codes.end())
            codes.push_back(codice);
        // Bit index for "MI": 0x4D49 = 19785; 19785 / 64 gives word 309 and 0x49 % 64 gives bit 9.
        // Provinces of any other length go to m_province.
        if (prov.size() == 2)
            m_twoLetterProvinces[size_t(quint8(prov[0]) << 8 | quint8(prov[1])) / 64] |= quint64(1) << (quint8(prov[1]) % 64);
        else
            m_province.insert(prov);
    }
    // A power of two, at least 16 and at least twice the places, keeps the table at most half
    // full. The probe loops here and in codesOf therefore always reach an empty slot. 8000 places
    // give 16384 slots.
    size_t size = 16;
    while (size < 2 * placeList.size())
        size *= 2;
    m_slots.assign(size, Slot{});
    // Each entry starts with three 32-bit lengths written in the order nome, prov, codes, which
    // codesOf reads back as a KeyHeader.
    auto append32 = [&](quint32 v) { m_keys.append(reinterpret_cast<const char *>(&v), sizeof v); };
    for (const Place &p : placeList) {
        const quint64 h = keyHash(p.nome, p.prov);
        // Linear probing from the hash's low bits; the mask works because size is a power of two.
        size_t s = size_t(h) & (size - 1);
        while (m_slots[s].entry != 0)
            s = (s + 1) & (size - 1);
        // entry is the offset plus one, so 0 marks an empty slot. hash keeps the top 32 bits, so
        // most mismatches are skipped without reading m_keys.
        m_slots[s] = {quint32(h >> 32), quint32(m_keys.size() + 1)};
        append32(quint32(p.nome.size()));
        append32(quint32(p.prov.size()));
        append32(quint32(p.codes.size()));
        m_keys += p.nome;
        m_keys += p.prov;
        // The codes follow as length-prefixed strings; codesOf hands their start and count to
        // MunicipalityCodes.
        for (const std::string &code : p.codes) {
            append32(quint32(code.size()));
            m_keys += code;
        }
    }
    for (const QString &p : provvedimenti) {
        // Empty provision codes are skipped.
        if (!p.isEmpty())
            m_provvedimenti.insert(bytesOf(p));
    }
}

quint64 TransmissionReference::keyHash(std::string_view nome, std::string_view prov)
{
    // Eight bytes at a time; the length goes in with the last piece so that "AB|C" and "A|BC" differ.
    constexpr quint64 K = 0x9E3779B97F4A7C15ull;
    auto mix = [](quint64 h, std::string_view s) {
        size_t i = 0;
        // Whole 8-byte words are XORed in, multiplied and folded; the remaining 0 to 7 bytes go
        // into the last word.
        for (; i + 8 <= s.size(); i += 8) {
            quint64 w;
            std::memcpy(&w, s.data() + i, 8);
            h = (h ^ w) * K;
            h ^= h >> 29;
        }
        quint64 w = quint64(s.size()) << 56;
        std::memcpy(&w, s.data() + i, s.size() - i);
        h = (h ^ w) * K;
        return h ^ (h >> 32);
    };
    // nome is hashed first and its result seeds the hash of prov.
    return mix(mix(0x243F6A8885A308D3ull, nome), prov);
}

MunicipalityCodes TransmissionReference::codesOf(std::string_view nome, std::string_view prov) const
{
    const quint64 h = keyHash(nome, prov);
    const size_t mask = m_slots.size() - 1;
    // The probe stops at an empty slot, which returns empty codes, or at an entry whose lengths
    // and bytes of both name and province are equal.
    for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
        const Slot slot = m_slots[s];
        if (slot.entry == 0)
            return {};
        if (slot.hash != quint32(h >> 32))
            continue;
        KeyHeader k;
        const char *entry = m_keys.data() + slot.entry - 1;
        std::memcpy(&k, entry, sizeof k);
        const char *bytes = entry + sizeof k;
        if (k.nome == nome.size() && k.prov == prov.size() && std::memcmp(bytes, nome.data(), nome.size()) == 0
            && std::memcmp(bytes + nome.size(), prov.data(), prov.size()) == 0)
            return MunicipalityCodes(bytes + nome.size() + prov.size(), k.codes);
    }
}

bool TransmissionReference::knownProvince(std::string_view prov) const
{
    if (prov.size() == 2)
        return m_twoLetterProvinces[size_t(quint8(prov[0]) << 8 | quint8(prov[1])) / 64] >> (quint8(prov[1]) % 64) & 1;
    return m_province.find(prov) != m_province.end();
}

bool TransmissionReference::knownProvvedimento(std::string_view codice) const
{
    return m_provvedimenti.find(codice) != m_provvedimenti.end();
}

// The rules, record by record; the running state of the structure lives here.
struct TransmissionCheck::Checker
{
    explicit Checker(TransmissionCheck &owner) : t(owner) {}
    TransmissionCheck &t;
    qint64 headers = 0;
    qint64 trailers = 0;
    qint64 detailsBeforeTrailer = 0;
    // The first detail record must carry sequence 0.
    qint64 expectedSequence = 0;
    bool firstRecordReported = false;
    qint64 lastRecord = 0;
    QByteArrayView line;
    qint64 record = 0;
    // Read once, so every date check in the file uses the same day.
    const QDate today = QDate::currentDate();

    void report(Severity s, const L::Field &f, QByteArrayView value, const QString &reason)
    {
        // The value is shown without trailing spaces, and a field with nothing left is flagged
        // blank.
        const QString text = decoded(trimmedRight(value));
        report(s, f.start, f.end(), QString::fromLatin1(f.name), text, reason, text.isEmpty());
    }
    void report(Severity s, int first, int last, const QString &field, const QString &value, const QString &reason, bool blank = false)
    {
        TransmissionProblem p;
        p.record = record;
        p.firstColumn = first;
        p.lastColumn = last;
        p.field = field;
        p.value = escapeControlCharacters(value);
        p.reason = reason;
        p.severity = s;
        p.blankField = blank;
        // Counted even when no sink is set, so the totals stay right.
        if (s == Severity::Errore)
            ++t.m_errors;
        else
            ++t.m_warnings;
        if (t.m_problems)
            t.m_problems(p);
    }
    void error(const L::Field &f, const QString &reason) { report(Severity::Errore, f, fieldBytes(line, f), reason); }
    void warning(const L::Field &f, const QString &reason) { report(Severity::Avviso, f, fieldBytes(line, f), reason); }

    QByteArrayView bytes(const L::Field &f) const { return fieldBytes(line, f); }

    void fixed(const L::Field &f)
    {
        const QByteArrayView b = bytes(f);
        // With a literal, the field must equal it byte for byte; without one, it must be all
        // spaces.
        if (f.fixed ? b != QByteArrayView(f.fixed) : !allOf(b, ' '))
            error(f, f.fixed ? QStringLiteral("deve essere \"%1\"").arg(QLatin1String(f.fixed)) : QStringLiteral("devono essere spazi"));
    }
    bool digits(const L::Field &f)
    {
        if (allDigits(bytes(f)))
            return true;
        error(f, QStringLiteral("deve contenere solo cifre"));
        return false;
    }
    void required(const L::Field &f, Severity s = Severity::Errore)
    {
        if (allOf(bytes(f), ' '))
            report(s, f, bytes(f), QStringLiteral("mancante"));
    }
    // A date real or blank; a blank one is a warning where `blankWarning` says so. A date on or before
    // 30/12/1899 is refused: the writer has no form for it but blanks, so the file would not come back the same.
    DateState date(const L::Field &f, QDate *d, bool blankIsError, bool blankWarning)
    {
        QDate found;
        DateState s = dateState(bytes(f), &found);
        // A refused date returns Invalid before *d is written, so callers make no comparisons with
        // it.
        if (s == DateState::Valid && !isGivenDate(found)) {
            error(f, QStringLiteral("data non ammessa: deve essere successiva al 30/12/1899"));
            return DateState::Invalid;
        }
        if (d)
            *d = found;
        // A blank date with neither flag set is accepted silently.
        if (s == DateState::Invalid)
            error(f, QStringLiteral("non è una data valida (ggmmaaaa)"));
        else if (s == DateState::Blank && blankIsError)
            error(f, QStringLiteral("mancante"));
        else if (s == DateState::Blank && blankWarning)
            warning(f, QStringLiteral("mancante"));
        return s;
    }

    // Control characters and bytes Windows-1252 has no character for: the first of each record.
    void characters(const L::Field *const *fields, int count)
    {
        // Only the first bad byte of a line is reported. Its field is the last listed non-empty
        // field covering the column, or "Record". A tab in column 5 shows as "\x09".
        for (qsizetype i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (!badByte(c))
                continue;
            const int column = int(i) + 1;
            QString name = QStringLiteral("Record");
            for (int k = 0; k < count; ++k) {
                if (fields[k]->width && column >= fields[k]->start && column <= fields[k]->end())
                    name = QString::fromLatin1(fields[k]->name);
            }
            report(Severity::Errore, column, column, name, QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0')),
                   c < 0x20 || c == 0x7F ? QStringLiteral("carattere di controllo")
                                         : QStringLiteral("carattere che Windows-1252 non rappresenta"));
            return;
        }
    }

    void enteCode(const L::Field &f)
    {
        const QByteArrayView b = bytes(f);
        // Length and digits are checked first; the check digit only when they pass.
        if (!allDigits(b) || b.size() != 11)
            error(f, QStringLiteral("deve essere di 11 cifre"));
        else if (!IsValidPartitaIva(QString::fromLatin1(b)))
            error(f, QStringLiteral("cifra di controllo errata"));
    }

    void enteRecord(const L::EnteFields &r)
    {
        // Every field is listed so that characters() can name the one holding a bad byte.
        const L::Field *all[] = {&r.tipo,        &r.codiceFiscale, &r.denominazione, &r.citta, &r.provincia, &r.indirizzo,
                                 &r.cap,         &r.fisso03,       &r.conteggio,     &r.anno,  &r.fissoCC,   &r.fisso2006,
                                 &r.progressivo, &r.data,          &r.fissoO,        &r.spazi};
        characters(all, int(std::size(all)));
        enteCode(r.codiceFiscale);
        required(r.denominazione);
        required(r.citta);
        required(r.provincia);
        required(r.indirizzo, Severity::Avviso);
        digits(r.cap);
        fixed(r.fisso03);
        // A layout with a zero-width count has nothing to check.
        if (r.conteggio.width)
            digits(r.conteggio);
        // The zero check runs only when digits() passed, so a bad year gives one error, not two.
        if (digits(r.anno) && number(bytes(r.anno)) == 0)
            error(r.anno, QStringLiteral("non può essere zero"));
        fixed(r.fissoCC);
        fixed(r.fisso2006);
        if (digits(r.progressivo) && number(bytes(r.progressivo)) == 0)
            error(r.progressivo, QStringLiteral("non può essere zero"));
        // The file date is required: a blank is an error.
        date(r.data, nullptr, true, false);
        fixed(r.fissoO);
        fixed(r.spazi);
    }

    void header()
    {
        // A header in a later record with none before is "must be first"; any header after the
        // first is "repeated".
        if (record != 1 || headers > 0)
            error(L::Header.tipo,
                  headers > 0 ? QStringLiteral("record di testa ripetuto") : QStringLiteral("il record di testa deve essere il primo"));
        // Only the first header is kept for the comparisons in trailer and detail.
        if (headers == 0)
            t.m_header = line.toByteArray();
        ++headers;
        enteRecord(L::Header);
        const QByteArrayView anno = bytes(L::Header.anno);
        // If today's year is Y, the year Y+1 passes and Y+2 warns.
        if (allDigits(anno) && number(anno) > today.year() + 1)
            warning(L::Header.anno, QStringLiteral("anno nel futuro"));
        const QByteArrayView ente = t.m_reference.enteCodiceFiscale();
        const QByteArrayView code = trimmed(bytes(L::Header.codiceFiscale));
        // Compared only when both the settings' code and the file's code are present.
        if (!ente.isEmpty() && !code.isEmpty() && code != ente)
            warning(L::Header.codiceFiscale,
                    QStringLiteral("file di un altro ente: nelle impostazioni il codice fiscale è %1").arg(decoded(ente)));
    }

    void trailer()
    {
        // A repeated trailer is still checked in full.
        if (trailers > 0)
            error(L::Trailer.tipo, QStringLiteral("record di coda ripetuto"));
        ++trailers;
        enteRecord(L::Trailer);
        // m_details counts every '1' record seen, wrong-length ones included, so the count matches
        // the lines of the file.
        if (allDigits(bytes(L::Trailer.conteggio)) && number(bytes(L::Trailer.conteggio)) != t.m_details)
            error(L::Trailer.conteggio,
                  QStringLiteral("il file contiene %1").arg(plural(t.m_details, "record di dettaglio", "record di dettaglio")));
        if (t.m_header.isEmpty())
            return;
        // Header and trailer describe the same public body and communication.
        const QByteArrayView h = t.m_header;
        auto agree = [&](const L::Field &hf, const L::Field &tf, Severity s) {
            // Raw bytes are compared, padding included.
            if (fieldBytes(h, hf) != bytes(tf))
                report(s, tf, bytes(tf),
                       QStringLiteral("diverso dal record di testa (\"%1\")").arg(decoded(trimmedRight(fieldBytes(h, hf)))));
        };
        agree(L::Header.codiceFiscale, L::Trailer.codiceFiscale, Severity::Errore);
        agree(L::Header.denominazione, L::Trailer.denominazione, Severity::Errore);
        agree(L::Header.citta, L::Trailer.citta, Severity::Errore);
        agree(L::Header.provincia, L::Trailer.provincia, Severity::Errore);
        agree(L::Header.indirizzo, L::Trailer.indirizzo, Severity::Errore);
        agree(L::Header.cap, L::Trailer.cap, Severity::Errore);
        agree(L::Header.anno, L::Trailer.anno, Severity::Errore);
        agree(L::Header.progressivo, L::Trailer.progressivo, Severity::Errore);
        // A file written across midnight carries two dates.
        agree(L::Header.data, L::Trailer.data, Severity::Avviso);
    }

    void detail(bool person)
    {
        const L::DetailFields &r = person ? L::Person : L::Company;
        const L::Field *all[] = {&r.tipo,          &r.codiceFiscale, &r.cognome,     &r.nome,     &r.sesso,  &r.dataNascita,
                                 &r.denominazione, &r.comune,        &r.provincia,   &r.codice,   &r.numero, &r.dataInizio,
                                 &r.dataFine,      &r.fisso2006,     &r.progressivo, &r.sequenza, &r.spazi};
        characters(all, int(std::size(all)));
        if (trailers > 0)
            error(r.tipo, QStringLiteral("record di dettaglio dopo il record di coda"));

        // Only trailing spaces are cut, so a code with leading spaces is judged with them.
        const QByteArrayView code = trimmedRight(bytes(r.codiceFiscale));
        bool codeValid = false;
        if (code.isEmpty()) {
            error(r.codiceFiscale, QStringLiteral("mancante"));
        } else if (person) {
            switch (codeForm(code)) {
            case CodiceFiscaleForm::Valid: codeValid = true; break;
            case CodiceFiscaleForm::WrongLength: error(r.codiceFiscale, QStringLiteral("deve essere di 16 caratteri")); break;
            case CodiceFiscaleForm::WrongPattern: error(r.codiceFiscale, QStringLiteral("non ha la forma di un codice fiscale")); break;
            case CodiceFiscaleForm::WrongCheckCharacter: error(r.codiceFiscale, QStringLiteral("carattere di controllo errato")); break;
            }
        } else if (code.size() != 11 || !allDigits(code)) {
            error(r.codiceFiscale, QStringLiteral("deve essere di 16 caratteri o di 11 cifre"));
        } else if (!IsValidPartitaIva(QString::fromLatin1(code))) {
            error(r.codiceFiscale, QStringLiteral("cifra di controllo errata"));
        } else if (personLayout()) {
            warning(r.codiceFiscale, QStringLiteral("codice di 11 cifre in un record di persona fisica: sarebbe importato come società, "
                                                    "con sesso e data di nascita nella denominazione"));
        }

        QDate nascita;
        DateState nascitaState = DateState::Blank;
        if (person) {
            required(r.cognome);
            required(r.nome);
            const QByteArrayView sesso = bytes(r.sesso);
            if (sesso != "M" && sesso != "F")
                error(r.sesso, QStringLiteral("deve essere \"M\" o \"F\""));
            // A blank birth date is only a warning.
            nascitaState = date(r.dataNascita, &nascita, false, true);
        } else {
            required(r.denominazione);
        }

        const MunicipalityCodes codes = municipality(r);
        // Only a well-formed person code is compared with the data beside it.
        if (person && codeValid)
            codeAgainstData(r, code, nascitaState == DateState::Valid, codes);

        if (allOf(bytes(r.codice), ' '))
            error(r.codice, QStringLiteral("mancante"));
        else if (!t.m_reference.knownProvvedimento(stdView(bytes(r.codice))))
            error(r.codice, QStringLiteral("non è nella tabella dei provvedimenti"));

        if (digits(r.numero) && allOf(bytes(r.numero), '0'))
            warning(r.numero, QStringLiteral("numero mancante o non numerico, scritto come zeri"));

        QDate inizio, fine;
        const DateState si = date(r.dataInizio, &inizio, false, true);
        const DateState sf = date(r.dataFine, &fine, false, true);
        // Compared only when both dates are valid.
        if (si == DateState::Valid && sf == DateState::Valid && fine < inizio)
            error(r.dataFine, QStringLiteral("data di fine precedente alla data di inizio"));
        // A future birth date is reported instead of, not besides, one after the start date.
        if (nascitaState == DateState::Valid && nascita > today)
            warning(r.dataNascita, QStringLiteral("data di nascita nel futuro"));
        else if (nascitaState == DateState::Valid && si == DateState::Valid && nascita > inizio)
            warning(r.dataNascita, QStringLiteral("data di nascita successiva alla data di inizio"));

        fixed(r.fisso2006);
        // Compared numerically with the first header's number, and only when both are digits.
        if (digits(r.progressivo) && !t.m_header.isEmpty()) {
            const QByteArrayView h = fieldBytes(QByteArrayView(t.m_header), L::Header.progressivo);
            if (allDigits(h) && number(h) != number(bytes(r.progressivo)))
                error(r.progressivo, QStringLiteral("diverso dal record di testa (\"%1\")").arg(QString::fromLatin1(h)));
        }
        if (digits(r.sequenza)) {
            const qint64 found = number(bytes(r.sequenza));
            // After a mismatch the expectation follows the number found, so a gap is reported
            // once. For 0, 1, 3, 4 only the 3 is reported ("atteso" 2), and the zero padding
            // matches the field width.
            if (found != expectedSequence)
                error(r.sequenza, QStringLiteral("atteso %1").arg(expectedSequence, r.sequenza.width, 10, QLatin1Char('0')));
            expectedSequence = found + 1;
        } else {
            // A non-numeric sequence still uses up one number.
            ++expectedSequence;
        }
        fixed(r.spazi);
    }

    // A natural person's sex and birth date where the layout of a person holds them.
    bool personLayout() const
    {
        const char sesso = line.at(L::Person.sesso.start - 1);
        QDate d;
        return (sesso == 'M' || sesso == 'F') && dateState(bytes(L::Person.dataNascita), &d) == DateState::Valid;
    }

    // The municipality and province must be in the list; returns the codes found.
    MunicipalityCodes municipality(const L::DetailFields &r)
    {
        const QByteArrayView nome = trimmedRight(bytes(r.comune));
        const QByteArrayView prov = trimmedRight(bytes(r.provincia));
        // A blank province is reported but the name is still checked; an unknown province returns
        // before any name lookup.
        if (prov.isEmpty()) {
            error(r.provincia, QStringLiteral("mancante"));
        } else if (!t.m_reference.knownProvince(stdView(prov))) {
            error(r.provincia, QStringLiteral("provincia sconosciuta"));
            return {};
        }
        if (nome.isEmpty()) {
            error(r.comune, QStringLiteral("mancante"));
            return {};
        }
        // With a blank province no lookup is done.
        if (prov.isEmpty())
            return {};
        const MunicipalityCodes codes = t.m_reference.codesOf(stdView(nome), stdView(prov));
        if (!codes)
            error(r.comune, QStringLiteral("comune sconosciuto nella provincia %1").arg(decoded(prov)));
        return codes;
    }

    // A natural person's code against surname, name, sex, birth date and municipality beside it. A code
    // made by another program may follow the tax register where ComputeCodiceFiscale departs from it,
    // and may carry omocodia letters.
    void codeAgainstData(const L::DetailFields &r, QByteArrayView code, bool hasBirthDate, MunicipalityCodes codes)
    {
        const QByteArrayView cognome = trimmed(bytes(r.cognome));
        const QByteArrayView nome = trimmed(bytes(r.nome));
        const QByteArrayView sesso = bytes(r.sesso);
        // Compared only when surname, name, sex and birth date are all present.
        if (cognome.isEmpty() || nome.isEmpty() || (sesso != "M" && sesso != "F") || !hasBirthDate)
            return;
        // The cadastral code: the code's own (read through omocodia) when it is among the municipality's.
        static const char omocodiaLetters[] = "LMNPQRSTUV";
        char ownCode[4];
        // Characters 12 to 15 of the code are the cadastral code. In positions 13 to 15 a letter
        // of omocodiaLetters stands for the digit of its index: "F2P5" reads "F235". The c == 0
        // guard keeps strchr from matching the terminator.
        for (int i = 0; i < 4; ++i) {
            const char c = code[11 + i];
            const char *letter = i == 0 || c == 0 ? nullptr : std::strchr(omocodiaLetters, c);
            ownCode[i] = letter ? char('0' + (letter - omocodiaLetters)) : c;
        }
        const QByteArrayView own(ownCode, 4);
        QByteArrayView belfiore;
        bool ownFound = false;
        // The municipality's first code is used by default, and the code's own when it is among
        // the municipality's.
        if (codes) {
            belfiore = QByteArrayView(codes.front().data(), qsizetype(codes.front().size()));
            ownFound = codes.contains(stdView(own));
            if (ownFound)
                belfiore = own;
        }
        const QByteArrayView d = bytes(r.dataNascita);
        // The birth date is reordered from ggmmaaaa to aaaa-mm-gg: "15031980" becomes
        // "1980-03-15".
        const char iso[10] = {d[4], d[5], d[6], d[7], '-', d[2], d[3], '-', d[0], d[1]};
        if (!belfiore.isEmpty() && storedCfMatches(cognome, nome, sesso, QByteArrayView(iso, 10), belfiore, code))
            return;

        // Without an exact match, the code without omocodia is compared part by part with
        // ComputeCodiceFiscale. That takes the date as gg/mm/aa ("15/03/80") and "Z000" as
        // municipality; the municipality is judged apart through ownFound.
        const QString plain = CodiceFiscaleWithoutOmocodia(decoded(code));
        const QString cognomeText = decoded(cognome), nomeText = decoded(nome);
        const QString computed = ComputeCodiceFiscale(cognomeText, nomeText, decoded(sesso),
                                                      QString::fromLatin1(QByteArrayView(iso + 8, 2)) + QLatin1Char('/')
                                                          + QString::fromLatin1(QByteArrayView(iso + 5, 2)) + QLatin1Char('/')
                                                          + QString::fromLatin1(QByteArrayView(iso + 2, 2)),
                                                      QStringLiteral("Z000"));
        QStringList parts;
        if (computed.size() == 16) {
            // Either the computed part or StandardCodiceFiscalePart is accepted for surname and
            // name.
            if (QStringView(plain).first(3) != QStringView(computed).first(3)
                && QStringView(plain).first(3) != StandardCodiceFiscalePart(cognomeText, false))
                parts << QStringLiteral("cognome");
            if (QStringView(plain).sliced(3, 3) != QStringView(computed).sliced(3, 3)
                && QStringView(plain).sliced(3, 3) != StandardCodiceFiscalePart(nomeText, true))
                parts << QStringLiteral("nome");
            if (QStringView(plain).sliced(6, 5) != QStringView(computed).sliced(6, 5))
                parts << QStringLiteral("data di nascita e sesso");
        }
        // The municipality is flagged only when it has codes and the code's own is not among them.
        if (codes && !ownFound)
            parts << QStringLiteral("comune di nascita");
        if (!parts.isEmpty())
            warning(r.codiceFiscale, QStringLiteral("non corrisponde a %1").arg(parts.join(QStringLiteral(", "))));
    }

    // `content` holds at most the first bytes of a longer line; `length` is the line's whole length.
    void anyRecord(QByteArrayView content, qint64 length)
    {
        line = content;
        // An empty line reads as type ' ', which is unknown.
        const char type = content.isEmpty() ? ' ' : content[0];
        if (record == 1 && type != '0' && !firstRecordReported) {
            firstRecordReported = true;
            report(Severity::Errore, 1, 1, QString::fromLatin1(L::Header.tipo.name),
                   decoded(content.first(std::min<qsizetype>(1, content.size()))),
                   QStringLiteral("il primo record deve essere il record di testa (\"0\")"));
        }
        // An unknown type stops here: not counted, not checked further, not sent to the record
        // sink.
        if (type != '0' && type != '1' && type != '9') {
            report(Severity::Errore, 1, 1, QString::fromLatin1(L::Header.tipo.name),
                   decoded(content.first(std::min<qsizetype>(1, content.size()))),
                   QStringLiteral("tipo di record sconosciuto (ammessi \"0\", \"1\", \"9\")"));
            return;
        }
        // Counted before the length check, so the trailer's count covers wrong-length details too.
        if (type == '1')
            ++t.m_details;
        // The fields of a wrong-length record are not read. The counters still advance, so later
        // sequence numbers and header and trailer checks stay in step.
        if (length != L::RecordLength) {
            report(Severity::Errore, 1, int(std::clamp<qint64>(length, 1, std::numeric_limits<int>::max())), QStringLiteral("Record"),
                   QString(), QStringLiteral("lungo %1 caratteri invece di %2").arg(length).arg(L::RecordLength));
            if (type == '1')
                ++expectedSequence;
            if (type == '9')
                ++trailers;
            if (type == '0')
                ++headers;
            return;
        }
        bool person = false;
        if (type == '0')
            header();
        else if (type == '9')
            trailer();
        else
            detail(person = isPersonDetail(content));
        // Sent whatever problems the record had, once its type and length are right.
        if (t.m_records)
            t.m_records({record, type, person, content});
    }
};

TransmissionCheck::TransmissionCheck(const TransmissionReference &reference, ProblemSink problems, RecordSink records)
    : m_reference(reference), m_problems(std::move(problems)), m_records(std::move(records)), m_checker(std::make_unique<Checker>(*this))
{
}

TransmissionCheck::~TransmissionCheck() = default;

void TransmissionCheck::feed(QByteArrayView bytes)
{
    // Chunks of any size may be fed in turn; each line the splitter yields goes to line().
    m_lines.feed(bytes, [this](const TransmissionLines::Line &l) { line(l); });
}

void TransmissionCheck::line(const TransmissionLines::Line &l)
{
    Checker &c = *m_checker;
    // Records are numbered from 1.
    c.record = ++m_record;
    if (!l.lineBreak || !l.cr) {
        // The missing line end is placed one column after the content; the min keeps the column
        // within int.
        const int column = int(std::min<qint64>(l.length, std::numeric_limits<int>::max() - 1)) + 1;
        c.report(Severity::Errore, column, column, QStringLiteral("Fine riga"), QString(),
                 l.lineBreak ? QStringLiteral("il record non termina con CR LF") : QStringLiteral("l'ultimo record non termina con CR LF"));
    }
    c.anyRecord(l.content, l.length);
}

void TransmissionCheck::finish()
{
    // A last line with no line break is flushed here.
    m_lines.finish([this](const TransmissionLines::Line &l) { line(l); });
    Checker &c = *m_checker;
    // Cleared so that the end-of-file reports read no stale line.
    c.line = QByteArrayView();
    // An empty file gets one error, and the other end checks are skipped.
    if (m_record == 0) {
        c.record = 1;
        c.report(Severity::Errore, 1, 1, QStringLiteral("Record"), QString(), QStringLiteral("il file è vuoto"));
        return;
    }
    // End-of-file problems are given the number of the last record.
    c.record = m_record;
    if (c.trailers == 0)
        c.report(Severity::Errore, 1, 1, QString::fromLatin1(L::Trailer.tipo.name), QString(),
                 QStringLiteral("manca il record di coda (\"9\") alla fine del file"));
    if (m_details == 0)
        c.report(Severity::Errore, 1, 1, QString::fromLatin1(L::DetailTipo.name), QString(),
                 QStringLiteral("il file non contiene record di dettaglio"));
}

bool TransmissionCheck::checkDevice(QIODevice &device)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(buffer.data(), buffer.size());
        // A read error returns false without finish(), so no end-of-file problems are reported.
        if (n < 0)
            return false;
        if (n == 0)
            break;
        feed(QByteArrayView(buffer.constData(), n));
    }
    finish();
    return true;
}
