#pragma once

#include "base/ProgramState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <initializer_list>
#include <optional>
#include <stdexcept>

// The fixed-format records of the transmission file: 200 characters each, assembled from four field
// formatters. Pure functions over plain records: no table, no Ui. Widths count characters; the writer
// turns them into Windows-1252 bytes.

// The record layout: where every field lies, of which kind, and its name in the problem lists. The
// writer takes its widths from here and the check reads the fields back by the same table.
namespace TransmissionLayout {

inline constexpr int RecordLength = 200;

enum class Kind { Alpha, Digits, Number, Date, Fixed };

// Columns counted from 1, both ends included. A field of width 0 is not in that record.
struct Field
{
    int start = 0;
    int width = 0;
    Kind kind = Kind::Fixed;
    const char *name = "";
    const char *fixed = nullptr; // Kind::Fixed: the text; null for spaces
    constexpr int end() const { return start + width - 1; }
};

// Header ("0") and trailer ("9"): the trailer inserts the count of detail records after "03".
struct EnteFields
{
    Field tipo, codiceFiscale, denominazione, citta, provincia, indirizzo, cap, fisso03, conteggio, anno, fissoCC, fisso2006, progressivo,
        data, fissoO, spazi;
};

// A detail record of a natural person (cognome … dataNascita) or of a non-natural one (denominazione).
struct DetailFields
{
    Field tipo, codiceFiscale, cognome, nome, sesso, dataNascita, denominazione, comune, provincia, codice, numero, dataInizio, dataFine,
        fisso2006, progressivo, sequenza, spazi;
};

inline constexpr EnteFields Header{
    {1, 1, Kind::Fixed, "Tipo record", "0"},
    {2, 11, Kind::Alpha, "Codice fiscale dell'ente"},
    {13, 60, Kind::Alpha, "Denominazione dell'ente"},
    {73, 35, Kind::Alpha, "Comune dell'ente"},
    {108, 2, Kind::Alpha, "Provincia dell'ente"},
    {110, 35, Kind::Alpha, "Indirizzo dell'ente"},
    {145, 5, Kind::Number, "CAP dell'ente"},
    {150, 2, Kind::Fixed, "Codice della fornitura", "03"},
    {152, 0, Kind::Number, "Numero dei record di dettaglio"},
    {152, 4, Kind::Number, "Anno"},
    {156, 2, Kind::Fixed, "Tipo della comunicazione", "CC"},
    {158, 4, Kind::Fixed, "Anno del provvedimento", "2006"},
    {162, 3, Kind::Number, "Numero della comunicazione"},
    {165, 8, Kind::Date, "Data di creazione"},
    {173, 1, Kind::Fixed, "Tipo di invio", "O"},
    {174, 27, Kind::Fixed, "Spazi finali"},
};

inline constexpr EnteFields Trailer{
    {1, 1, Kind::Fixed, "Tipo record", "9"},
    Header.codiceFiscale,
    Header.denominazione,
    Header.citta,
    Header.provincia,
    Header.indirizzo,
    Header.cap,
    Header.fisso03,
    {152, 7, Kind::Number, "Numero dei record di dettaglio"},
    {159, 4, Kind::Number, "Anno"},
    {163, 2, Kind::Fixed, "Tipo della comunicazione", "CC"},
    {165, 4, Kind::Fixed, "Anno del provvedimento", "2006"},
    {169, 3, Kind::Number, "Numero della comunicazione"},
    {172, 8, Kind::Date, "Data di creazione"},
    {180, 1, Kind::Fixed, "Tipo di invio", "O"},
    {181, 20, Kind::Fixed, "Spazi finali"},
};

inline constexpr Field DetailTipo{1, 1, Kind::Fixed, "Tipo record", "1"};
inline constexpr Field DetailCodiceFiscale{2, 16, Kind::Alpha, "Codice fiscale del richiedente"};
inline constexpr Field DetailCodice{115, 2, Kind::Alpha, "Codice del provvedimento"};
inline constexpr Field DetailNumero{117, 16, Kind::Digits, "Numero della richiesta"};
inline constexpr Field DetailDataInizio{133, 8, Kind::Date, "Data di inizio"};
inline constexpr Field DetailDataFine{141, 8, Kind::Date, "Data di fine"};
inline constexpr Field DetailFisso2006{149, 4, Kind::Fixed, "Anno del provvedimento", "2006"};
inline constexpr Field DetailProgressivo{153, 3, Kind::Number, "Numero della comunicazione"};
inline constexpr Field DetailSequenza{156, 6, Kind::Number, "Progressivo del record"};
inline constexpr Field DetailSpazi{162, 39, Kind::Fixed, "Spazi finali"};

inline constexpr DetailFields Person{
    DetailTipo,
    DetailCodiceFiscale,
    {18, 26, Kind::Alpha, "Cognome"},
    {44, 25, Kind::Alpha, "Nome"},
    {69, 1, Kind::Alpha, "Sesso"},
    {70, 8, Kind::Date, "Data di nascita"},
    {18, 0, Kind::Alpha, "Denominazione"},
    {78, 35, Kind::Alpha, "Comune di nascita"},
    {113, 2, Kind::Alpha, "Provincia di nascita"},
    DetailCodice,
    DetailNumero,
    DetailDataInizio,
    DetailDataFine,
    DetailFisso2006,
    DetailProgressivo,
    DetailSequenza,
    DetailSpazi,
};

inline constexpr DetailFields Company{
    DetailTipo,
    DetailCodiceFiscale,
    {18, 0, Kind::Alpha, "Cognome"},
    {18, 0, Kind::Alpha, "Nome"},
    {18, 0, Kind::Alpha, "Sesso"},
    {18, 0, Kind::Date, "Data di nascita"},
    {18, 60, Kind::Alpha, "Denominazione"},
    {78, 35, Kind::Alpha, "Comune della sede"},
    {113, 2, Kind::Alpha, "Provincia della sede"},
    DetailCodice,
    DetailNumero,
    DetailDataInizio,
    DetailDataFine,
    DetailFisso2006,
    DetailProgressivo,
    DetailSequenza,
    DetailSpazi,
};

// Each record's fields follow one another from column 1 to 200 without gap or overlap.
constexpr bool contiguous(std::initializer_list<Field> fields)
{
    int next = 1;
    for (const Field &f : fields) {
        if (f.width == 0)
            continue;
        if (f.start != next)
            return false;
        next = f.start + f.width;
    }
    return next == RecordLength + 1;
}
constexpr bool contiguous(const EnteFields &r)
{
    return contiguous({r.tipo, r.codiceFiscale, r.denominazione, r.citta, r.provincia, r.indirizzo, r.cap, r.fisso03, r.conteggio, r.anno,
                       r.fissoCC, r.fisso2006, r.progressivo, r.data, r.fissoO, r.spazi});
}
constexpr bool contiguous(const DetailFields &r)
{
    return contiguous({r.tipo, r.codiceFiscale, r.cognome, r.nome, r.sesso, r.dataNascita, r.denominazione, r.comune, r.provincia, r.codice,
                       r.numero, r.dataInizio, r.dataFine, r.fisso2006, r.progressivo, r.sequenza, r.spazi});
}
static_assert(contiguous(Header) && contiguous(Trailer) && contiguous(Person) && contiguous(Company));

} // namespace TransmissionLayout

// Raised when a record cannot be built (a Cap that is not a whole number).
class TransmissionFormatError : public std::runtime_error
{
public:
    explicit TransmissionFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Left-aligned text, cut to the width or padded with spaces.
QString AlphaField(const QString &text, int width);
// Right-aligned digits padded with "0"; any non-digit among the first `width` characters gives all zeros.
QString DigitsField(const QString &text, int width);
// The decimal form padded with "0" to at least `width` characters; never cut.
QString NumberField(qint64 value, int width);
// "ddmmyyyy" for a date after 30/12/1899, eight spaces otherwise (a null date included).
QString DateField(const QDate &date);

// The public body's postal code read as a whole number: digits only, no sign, no spaces.
// Raises TransmissionFormatError otherwise.
int capNumber(const QString &cap);

// What a header or trailer carries besides the public body's settings.
struct TransmissionHeader
{
    int anno = 0;
    int progressivo = 0;
    int detailCount = 0; // trailer only: detail records written
    QDate today;
};

// kind "0" builds the header; any other character builds the trailer with it in column 1.
QString HeaderTrailerRecord(QChar kind, const TDatiEnte &ente, const TransmissionHeader &h);

// A municipality row: COMUNI.NOME and COMUNI.PROV.
struct TransmissionComune
{
    QString nome;
    QString prov;
};

// The applicant's row of RICHIEDENTI and the municipality it refers to (birth for "P", seat for "A").
struct TransmissionApplicant
{
    QString tipo; // TIPO_RICHIEDENTE
    QString cf;
    QString cognome;
    QString nome;
    QString sesso;
    QDate dnascita;
    QString denominazione;
    std::optional<TransmissionComune> comune; // empty when ID_COMUNE / ID_COMUNE_SEDE matches no row
};

// The request's own fields.
struct TransmissionRequest
{
    QString codice;
    QString numero;
    QDate dataInizio;
    QDate dataFine;
};

inline const QString ApplicantNotFound = QStringLiteral("Richiedente non trovato in archivio");
inline const QString ApplicantTypeUnknown = QStringLiteral("Tipo richiedente non riconosciuto");

// Columns 2 to 114 of a detail record (113 characters). A null applicant means "not in the register".
// Returns an empty text and sets *problem to the message to show when the block cannot be built.
QString ApplicantBlock(const TransmissionApplicant *applicant, QString *problem);

// The detail record of one request; `written` is the number of detail records written before it.
// Empty, with *problem set, when the applicant block cannot be built.
QString DetailRecord(const TransmissionApplicant *applicant, const TransmissionRequest &request, int progressivo, int written,
                     QString *problem);

namespace CommunicationQueries {
struct TransmissionRow;
}

enum class DetailLine { Written, NoApplicant, Unwritable };

// The detail record of a request as the register stores it, built straight into the file's bytes:
// Windows-1252, CR LF at its end; the same bytes as DetailRecord's record once written. NoApplicant
// (with *problem set, `line` empty) where DetailRecord gives no record; Unwritable (`line` empty) when
// the record holds a character the file cannot, which DetailRecord's record shows.
DetailLine StoredDetailLine(const CommunicationQueries::TransmissionRow &row, int progressivo, int written, QByteArray &line,
                            QString *problem);

// "YYYY-MM-DD" of a real calendar date; false for anything else.
bool parseIsoDate(QByteArrayView d, int *year, int *month, int *day);

// The numeric fields fix the limits of the data: a value wider than its field would make a record
// longer than 200 characters. Returns the message refusing the first value that does not fit, or an
// empty text. `cap` is checked only when it is a whole number (otherwise the header fails).
QString transmissionLimitsProblem(int anno, int progressivo, qint64 requestCount, const QString &cap);
