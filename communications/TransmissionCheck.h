#pragma once

#include "communications/TransmissionFormat.h"
#include "communications/TransmissionLines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstring>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QIODevice;

// One thing found wrong in a transmission file.
struct TransmissionProblem
{
    enum class Severity { Errore, Avviso };

    qint64 record = 0; // counted from 1
    int firstColumn = 0;
    int lastColumn = 0;
    QString field; // the field's name in the layout
    QString value; // what the file holds there, trailing spaces left out
    QString reason;
    Severity severity = Severity::Errore;
    bool blankField = false; // the field holds only spaces (a line's end or a record as a whole has no value)

    QString severityText() const; // "errore" or "avviso"
    // Field, value and reason on one line: Data di fine "01012001": precedente alla data di inizio.
    // Without a value to quote: Fine riga: il record non termina con CR LF; Data di fine: mancante;
    // Numero (campo vuoto): deve contenere solo cifre.
    QString text() const { return textNaming(field); }
    // The same, the field named as given.
    QString textNaming(const QString &fieldName) const;
};

// A municipality of the reference list.
struct ReferenceComune
{
    QString codice;
    QString nome;
    QString prov;
};

// The cadastral codes of a municipality of the reference list, Windows-1252 bytes, in the list's order.
// Empty (false) when the municipality is not in the list.
class MunicipalityCodes
{
public:
    MunicipalityCodes() = default;
    MunicipalityCodes(const char *at, quint32 count) : m_at(at), m_count(count) {}
    explicit operator bool() const { return m_count > 0; }
    std::string_view front() const { return code(m_at); }
    bool contains(std::string_view c) const
    {
        const char *p = m_at;
        for (quint32 i = 0; i < m_count; ++i) {
            const std::string_view here = code(p);
            if (here == c)
                return true;
            p += sizeof(quint32) + here.size();
        }
        return false;
    }

private:
    // Each code: its length, then its bytes.
    static std::string_view code(const char *p)
    {
        quint32 n;
        std::memcpy(&n, p, sizeof n);
        return std::string_view(p + sizeof n, n);
    }
    const char *m_at = nullptr;
    quint32 m_count = 0;
};

// The reference lists the check compares the file with: municipalities (former names included) and
// provision codes. Kept as Windows-1252 bytes, the way the file holds them.
class TransmissionReference
{
public:
    TransmissionReference(const QList<ReferenceComune> &comuni, const QStringList &provvedimenti);

    // The cadastral codes of the municipalities of that name in that province; a name longer than the
    // field is matched by its first 35 characters. Empty when none.
    MunicipalityCodes codesOf(std::string_view nome, std::string_view prov) const;
    bool knownProvince(std::string_view prov) const;
    bool knownProvvedimento(std::string_view codice) const;

    // The codice fiscale of the public body of the settings: a file of another body is told. Empty: not known.
    void setEnteCodiceFiscale(const QString &code) { m_ente = code.trimmed().toLatin1(); }
    QByteArrayView enteCodiceFiscale() const { return m_ente; }

private:
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Every detail record looks its municipality up: an open-addressed table of small slots over one
    // block of bytes that holds each key beside its codes, so that a lookup hashes the two fields where
    // they lie and mostly touches one slot and one piece of the block.
    struct Slot
    {
        quint32 hash = 0;  // the high half of the key's hash
        quint32 entry = 0; // where the entry begins in m_keys, plus one; 0: empty
    };
    // An entry of m_keys: this header, the name's bytes, the province's, then the codes.
    struct KeyHeader
    {
        quint32 nome;
        quint32 prov;
        quint32 codes;
    };
    static quint64 keyHash(std::string_view nome, std::string_view prov);
    std::string m_keys;
    std::vector<Slot> m_slots;                                         // a power of two, at most half full
    std::vector<quint64> m_twoLetterProvinces;                         // a bit for each pair of bytes
    std::unordered_set<std::string, Hash, std::equal_to<>> m_province; // the provinces of another length
    std::unordered_set<std::string, Hash, std::equal_to<>> m_provvedimenti;
    QByteArray m_ente;
};

// Checks a transmission file record by record against the layout and its contents. Fed the file's
// bytes in pieces of any size (so a file of any length is read in bounded memory), it reports every
// problem as it meets it and goes on to the end: one fault of the structure hides no other.
class TransmissionCheck
{
public:
    using ProblemSink = std::function<void(const TransmissionProblem &)>;
    // Every record of the right length, without its line break, Windows-1252 as in the file: its number,
    // its type ('0', '1', '9') and, for a detail, whether it is of a natural person.
    struct Record
    {
        qint64 number = 0;
        char type = 0;
        bool person = false;
        QByteArrayView line;
    };
    using RecordSink = std::function<void(const Record &)>;

    TransmissionCheck(const TransmissionReference &reference, ProblemSink problems, RecordSink records = {});
    ~TransmissionCheck();

    void feed(QByteArrayView bytes);
    // The end of the file: what is still missing (the trailer, a last line break) is reported here.
    void finish();
    // Reads the device to its end and finishes; false when it could not be read.
    bool checkDevice(QIODevice &device);

    qint64 records() const { return m_record; }
    qint64 details() const { return m_details; }
    qint64 errors() const { return m_errors; }
    qint64 warnings() const { return m_warnings; }

    // The header's texts, once one was read.
    bool hasHeader() const { return !m_header.isEmpty(); }
    QByteArrayView header() const { return m_header; }

private:
    struct Checker;
    void line(const TransmissionLines::Line &l);

    const TransmissionReference &m_reference;
    ProblemSink m_problems;
    RecordSink m_records;
    TransmissionLines m_lines;
    qint64 m_record = 0;
    qint64 m_details = 0;
    qint64 m_errors = 0;
    qint64 m_warnings = 0;
    QByteArray m_header;
    std::unique_ptr<Checker> m_checker;
};

// A field's bytes in a record of the right length.
inline QByteArrayView fieldBytes(QByteArrayView line, const TransmissionLayout::Field &f)
{
    return line.sliced(f.start - 1, f.width);
}
// Bytes without the blanks that pad them on the right.
inline QByteArrayView trimmedRight(QByteArrayView b)
{
    qsizetype n = b.size();
    while (n > 0 && b[n - 1] == ' ')
        --n;
    return b.first(n);
}
// The same bytes for the standard library's maps and hashes.
inline std::string_view stdView(QByteArrayView b)
{
    return std::string_view(b.data(), size_t(b.size()));
}
// A field's text, decoded from Windows-1252, without trailing spaces.
QString fieldText(QByteArrayView line, const TransmissionLayout::Field &f);
// A date field "ddmmyyyy" as a date; null when blank or not a real date.
QDate fieldDate(QByteArrayView line, const TransmissionLayout::Field &f);
// True when a detail record belongs to a natural person: judged by its code (16 characters), and for a
// code of other length by the sex and the birth date where a person's record holds them.
bool isPersonDetail(QByteArrayView line);
