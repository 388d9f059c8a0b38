/*
 * Drives CreateTransmissionFile end to end on a fresh program folder: the checks of the body's
 * settings and of the requests, the questions put to the clerk through ScriptedUi, the records
 * written into Trasmissioni, and the communication's STATO and NOME_FILE. Each test builds rows
 * with the TransmissionData helpers, selects the communication and passes it with the selected
 * request. Success leaves state C and the file's native path; a refusal or failure must leave the
 * earlier file, state T and no temporary file, which expectUnchanged checks. One test compares the
 * two ways CommunicationQueries reads applicants, joined and held.
 */
#include "communications/Communication.h"
#include "communications/TransmissionFile.h"
#include "data/queries/CommunicationQueries.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

// The content of a file from an earlier run; finding it unchanged shows the file was not touched.
const QString Earlier = QStringLiteral("RISULTATO DI UNA CREAZIONE PRECEDENTE\r\n");

// Records the progress creation reports; -1 shows a call that never came.
struct Bar : TransmissionProgress
{
    int maximum = -1;
    int value = -1;
    QStringList steps;
    void setMaximum(int m) override { maximum = m; }
    void setValue(int v) override { value = v; }
    void setStep(const QString &step) override { steps << step; }
};

// Builds its own folder and data module for each test and sets the global dm the tests pass to
// creation.
struct TransmissionFileFixture : ::testing::Test
{
    ScriptedUi sui;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<Tdm> data;
    TDatiEnte savedEnte = DatiEnte;

    void SetUp() override
    {
        folder = std::make_unique<ProgramFolder>();
        folder->addDelivered("delivered/problemi.html");
        data = std::make_unique<Tdm>(folder->path(), false);
        dm = data.get();
        // Settings that pass every check, so only what a test changes can fail.
        setEnte();
    }
    void TearDown() override
    {
        // The data module goes before the folder it was opened on, and dm is cleared so no test
        // sees a deleted module.
        data.reset();
        folder.reset();
        dm = nullptr;
        DatiEnte = savedEnte;
    }
    // folder->path() ends with a separator, since the folder's name is appended directly.
    QString outputFolder() const { return folder->path() + "Trasmissioni"; }
    QString filePath(const QString &name = "TARVIDO_2008_1.txt") const { return outputFolder() + "/" + name; }
    // Hidden and System entries are listed too, so a leftover temporary file of any kind shows up.
    QStringList outputFiles() const { return QDir(outputFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // A communication with one correct request, in state "T" with the file of an earlier run.
    qint64 transmitted()
    {
        // State T with NOME_FILE already on the output path and Earlier written there: a rewrite
        // has something to replace and a refusal something to keep.
        const qint64 d = addDenuncia(*data, 2008, 1, "T", filePath());
        addRichiesta(*data, d, addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data)));
        writeFile(filePath(), Earlier.toLatin1());
        return d;
    }
    void expectUnchanged(qint64 denuncia)
    {
        // Re-read before the checks, since creation changes the row through the database.
        data->ttDENUNCE->refresh();
        ASSERT_EQ(data->ttDENUNCE->key(), denuncia);
        EXPECT_EQ(data->ttDENUNCE->text("STATO"), "T");
        EXPECT_EQ(data->ttDENUNCE->text("NOME_FILE"), filePath());
        EXPECT_EQ(readFile(filePath()), Earlier.toLatin1());
        EXPECT_EQ(outputFiles(), QStringList{"TARVIDO_2008_1.txt"}); // no temporary file left behind
    }
};

// Three requests of the communication are compared byte for byte with the fixture: a name beyond
// ASCII, a 37-character town, a company with no dates, and a person with neither birth date nor
// request number.
TEST_F(TransmissionFileFixture, WholeFileMatchesTheFixture)
{
    const qint64 d = addDenuncia(*data, 2008, 1);
    addRichiesta(*data, d, addPerson(*data, "ROSSI", "NICCOLÒ", "M", QDate(1971, 3, 5), roma(*data)), "01", "123", QDate(2008, 1, 15),
                 QDate(2008, 12, 31));
    addRichiesta(*data, d, addCompany(*data, "01234567890", "ALFA SERVIZI S.R.L.", castelvecchio(*data)), "02", "12A", QDate(), QDate());
    addRichiesta(*data, d, addPerson(*data, "BIANCHI", "ANNA", "F", QDate(), castelvecchio(*data)), "03", "", QDate(2008, 2, 1), QDate());
    // Another communication's request is not written.
    addRichiesta(*data, addDenuncia(*data, 2008, 2), addCompany(*data, "99999999999", "ALTRA", roma(*data)));
    select(*data, d);
    ASSERT_FALSE(QDir(outputFolder()).exists());

    Bar bar;
    sui.answers.enqueue(true); // write it despite the problems of its records
    QStringList shownFiles;
    int messagesBeforeShowing = -1;
    ASSERT_TRUE(
        CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui(), &bar, [&](const QString &path) {
            shownFiles << path;
            messagesBeforeShowing = int(sui.shown.size());
        }));

    QByteArray expected = readFile(ProgramFolder::sourceDir() + "/tests/communications/fixtures/TARVIDO_2008_1.txt");
    ASSERT_FALSE(expected.isEmpty());
    // The fixture holds GGMMAAAA where the creation day goes; today's date as ddMMyyyy replaces
    // it, since the file carries the day it was made.
    expected.replace("GGMMAAAA", QDate::currentDate().toString("ddMMyyyy").toLatin1());
    EXPECT_EQ(readFile(filePath()), expected);
    EXPECT_EQ(bar.maximum, 3);
    EXPECT_EQ(bar.value, 3);
    // Steps are reported in this order, each once.
    EXPECT_EQ(bar.steps, (QStringList{"Controllo dei codici fiscali", "Creazione del file", "Salvataggio del file su disco"}));

    const QString shown = QDir::toNativeSeparators(filePath());
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "C");
    // NOME_FILE holds the path with native separators, the same form the message shows.
    EXPECT_EQ(data->ttDENUNCE->text("NOME_FILE"), shown);
    ASSERT_EQ(sui.shown.size(), 2) << sui.texts().join(" | ").toStdString();
    EXPECT_EQ(sui.shown[0].kind, "question");
    EXPECT_EQ(sui.shown[1].kind, "message");
    EXPECT_EQ(sui.shown[1].text, "Il file è stato creato correttamente nella posizione: \r" + shown
                                     + "\rAdesso sarà aperta la cartella che contiene il file.");
    // The folder opens on the file once the clerk has read where it is.
    EXPECT_EQ(shownFiles, QStringList{filePath()});
    EXPECT_EQ(messagesBeforeShowing, 2);
    // Every busy indication creation starts is ended, even with questions in between.
    EXPECT_EQ(sui.busyDepth, 0);
}

TEST_F(TransmissionFileFixture, RewritingReplacesTheFileAndMovesTToC)
{
    const qint64 d = transmitted();
    select(*data, d);
    ASSERT_TRUE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    const QByteArray first = readFile(filePath());
    // Three lines of 202 bytes each: header, the one request, trailer.
    EXPECT_EQ(first.size(), 3 * 202);
    // The header is record '0' followed by the body's codice fiscale from setEnte.
    EXPECT_TRUE(first.startsWith("000123456782"));
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "C");
    EXPECT_EQ(outputFiles(), QStringList{"TARVIDO_2008_1.txt"});

    sui.clear();
    ASSERT_TRUE(
        CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui(), nullptr, [](const QString &) {}));
    EXPECT_EQ(readFile(filePath()), first); // same data, same day: the same bytes
    // The first message names the file's native path.
    EXPECT_TRUE(sui.texts("message").value(0).contains(QDir::toNativeSeparators(filePath())));
}

TEST_F(TransmissionFileFixture, ConsistencyProblemsAskAndNoStops)
{
    const qint64 d = transmitted();
    // VERDI is in no request of this communication, yet his code given by hand raises the
    // consistency problems: the check covers the whole register of applicants.
    addPerson(*data, "VERDI", "LUCA", "M", QDate(1980, 1, 1), roma(*data), QString("VRDLCU80A01H501A"));
    select(*data, d);

    // No answer is queued, so the question after the report gets no answer and creation stops.
    EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    ASSERT_EQ(sui.shown.size(), 3) << sui.texts().join(" | ").toStdString();
    EXPECT_EQ(sui.shown[0].text.left(43), "Da controlli effettuati sui dati inseriti, ");
    EXPECT_EQ(sui.shown[1].kind, "report");
    EXPECT_EQ(sui.shown[2].kind, "question");
    EXPECT_EQ(sui.shown[2].caption, "Problemi rilevati");
    EXPECT_EQ(sui.shown[2].text, "Si vuole continuare lo stesso ?");
    // The question is shown without an icon and with No as its default button.
    EXPECT_EQ(sui.shown[2].icon, Ui::Icon::None);
    EXPECT_TRUE(sui.shown[2].defaultNo);
    expectUnchanged(d);

    // "Yes" writes the file as usual.
    sui.clear();
    sui.answers.enqueue(true);
    EXPECT_TRUE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    // Still three lines: VERDI's problem adds no record.
    EXPECT_EQ(readFile(filePath()).size(), 3 * 202);
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "C");
}

TEST_F(TransmissionFileFixture, RecordProblemsAreListedByRequestAndAskedAbout)
{
    const qint64 d = transmitted();
    const qint64 bianchi = addPerson(*data, "BIANCHI", "ANNA", "F", QDate(1980, 6, 1), roma(*data));
    // An end date before the start date.
    addRichiesta(*data, d, bianchi, "01", "123", QDate(2008, 1, 15), QDate(2002, 1, 14));
    // A company code of 10 digits, and an empty end date, which is reported only as a warning.
    addRichiesta(*data, d, addCompany(*data, "0123456789", "ALFA", roma(*data)), "01", "12A", QDate(2008, 1, 15), QDate());
    select(*data, d);

    EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    ASSERT_EQ(sui.shown.size(), 1) << sui.texts().join(" | ").toStdString();
    EXPECT_EQ(sui.shown[0].kind, "question");
    EXPECT_EQ(sui.shown[0].caption, "Problemi nelle richieste");
    // Problems are listed by request, with its number and its applicant's name; the missing number
    // is shown as the file would write it, sixteen zeros.
    EXPECT_EQ(sui.shown[0].text,
              "Nelle richieste da trasmettere sono stati rilevati questi problemi:\r"
              "Richiesta n. 123 di BIANCHI ANNA: data di fine precedente alla data di inizio\r"
              "Richiesta n. 12A di ALFA: codice fiscale del richiedente \"0123456789\": deve essere di 16 caratteri o di 11 "
              "cifre\r"
              "Richiesta n. 12A di ALFA: numero della richiesta \"0000000000000000\": numero mancante o non numerico, "
              "scritto come zeri (avviso)\r"
              "Richiesta n. 12A di ALFA: data di fine: mancante (avviso)\r"
              "\rSi vuole creare il file lo stesso ?");
    EXPECT_TRUE(sui.shown[0].defaultNo);
    EXPECT_EQ(sui.busyDepth, 0);
    expectUnchanged(d);

    // "Yes" writes the file as the records are.
    sui.clear();
    sui.answers.enqueue(true);
    EXPECT_TRUE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    // Five lines: header, the three requests, trailer.
    EXPECT_EQ(readFile(filePath()).size(), 5 * 202);
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "C");
}

// The municipality written is the one whose key the applicant holds (a company's seat, a person's
// birthplace), whatever the key: one far beyond the others' too; a key that names none gives blanks.
TEST_F(TransmissionFileFixture, MunicipalityIsFoundByItsKey)
{
    const qint64 d = addDenuncia(*data, 2008, 1);
    // Far beyond the list's keys, yet within the server's integer column.
    const qint64 farKey = 2000000000;
    // A row of COMUNI with a key far above those of the delivered table.
    TableRows::insert(*data, "COMUNI", {{"ID", farKey}, {"CODICE", "Z999"}, {"NOME", "BORGO LONTANO"}, {"PROV", "ZZ"}});
    const struct
    {
        QVariant comune;
        QByteArray written; // columns 78 to 114
    } cases[] = {
        {roma(*data), "ROMA" + QByteArray(31, ' ') + "RM"},
        {castelvecchio(*data), "CASTELVECCHIO DI SANTA MARIA MAGGIO"
                               "IM"},
        {farKey, "BORGO LONTANO" + QByteArray(22, ' ') + "ZZ"},
        {farKey + 1, QByteArray(37, ' ')},
        {-3, QByteArray(37, ' ')},
        {QVariant(), QByteArray(37, ' ')},
    };
    // The same stored code for every person, so the checks of the codes raise problems, answered
    // by the queued answers.
    for (const auto &c : cases)
        addRichiesta(*data, d, addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), c.comune, QString("RSSMRA71C05H501Z")));
    // A company's seat, not its ID_COMUNE.
    TableRows::insert(*data, "RICHIEDENTI",
                      {{"TIPO_RICHIEDENTE", "A"},
                       {"PERS_CF", "01234567890"},
                       {"DENOMINAZIONE", "ALFA"},
                       {"ID_COMUNE", farKey},
                       {"ID_COMUNE_SEDE", roma(*data)}});
    // The highest key is taken as that of the company just inserted.
    addRichiesta(*data, d, data->Database1.connection().scalar("SELECT MAX(ID_RICHIEDENTE) FROM RICHIEDENTI"));
    select(*data, d);

    for (int i = 0; i < 3; ++i)
        sui.answers.enqueue(true); // the codes' and the records' problems
    ASSERT_TRUE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()))
        << sui.texts().join(" | ").toStdString();
    const QList<QByteArray> lines = readFile(filePath()).split('\n');
    // Split on '\n', the file gives the six case lines plus four: header, the company's request,
    // trailer, and the empty piece after the last CR LF.
    ASSERT_EQ(lines.size(), int(std::size(cases)) + 4); // header, details, trailer, and nothing after the last line end
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[int(i) + 1].mid(77, 37), cases[i].written) << i;
    // The company's line shows Rome, its seat, although its ID_COMUNE is farKey.
    EXPECT_EQ(lines[int(std::size(cases)) + 1].mid(77, 37), "ROMA" + QByteArray(31, ' ') + "RM");
}

// A large communication reads the register along its table and holds it; a small one joins each
// request to its applicant. Every kind of row comes out the same either way.
TEST_F(TransmissionFileFixture, ApplicantsReadJoinedOrHeldGiveTheSameRows)
{
    Connection &c = data->Database1.connection();
    const qint64 d = addDenuncia(*data, 2008, 1);
    const QString longName = QString(150, QChar(u'È')) + "ND"; // its length takes two bytes to write down
    // Deleted after its request is added, so that request names no row.
    const qint64 gone = addPerson(*data, "ASSENTE", "ANNA", "F", QDate(1980, 1, 1), roma(*data));
    const QVariant applicants[] = {
        addPerson(*data, "ROSSI", "NICCOLÒ", "M", QDate(1971, 3, 5), roma(*data)),
        TableRows::insert(*data, "RICHIEDENTI", {{"TIPO_RICHIEDENTE", "P"}}), // every other field NULL
        addCompany(*data, "01234567890", longName, castelvecchio(*data)),
        TableRows::insert(*data, "RICHIEDENTI", {{"TIPO_RICHIEDENTE", "A"}, {"DENOMINAZIONE", "SEDE ALTROVE"}, {"ID_COMUNE", roma(*data)}}),
        addPerson(*data, "VERDI", "LUCA", "M", QDate(1980, 1, 1), -3, QString("VRDLCU80A01H501A")),
        addApplicant(*data, "X", "XXX", "ALTRO", roma(*data)),
        gone,
        QVariant(),
    };
    for (const QVariant &a : applicants)
        addRichiesta(*data, d, a);
    // A request with empty code and number and no dates.
    addRichiesta(*data, d, applicants[0], QString(), QString(), QDate(), QDate());
    addRichiesta(*data, addDenuncia(*data, 2008, 2), applicants[0]); // another communication's
    // Removed last, leaving its request pointing at no applicant.
    c.exec("DELETE FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", {gone});

    // Flattens each row into strings, with "trovato" and "comune" marking which parts were found,
    // so the two readings compare as plain lists.
    auto rows = [&](CommunicationQueries::ApplicantReading how) {
        QList<QByteArrayList> out;
        CommunicationQueries::forEachTransmissionRow(
            data->Database1, d,
            [&](const CommunicationQueries::TransmissionRow &r) {
                QByteArrayList row{r.codice.toByteArray(), r.numero.toByteArray(), r.dataInizio.toByteArray(), r.dataFine.toByteArray()};
                if (r.found) {
                    row << "trovato" << r.tipo.toByteArray() << r.cf.toByteArray() << r.cognome.toByteArray() << r.nome.toByteArray()
                        << r.sesso.toByteArray() << r.dnascita.toByteArray() << r.denominazione.toByteArray();
                    if (r.comune)
                        row << "comune" << r.comuneNome.toByteArray() << r.comuneProv.toByteArray();
                }
                out << row;
                // true lets the reading go on to the next row.
                return true;
            },
            how);
        return out;
    };
    const QList<QByteArrayList> joined = rows(CommunicationQueries::ApplicantReading::Joined);
    // Both readings must give the same rows in the same order.
    EXPECT_EQ(rows(CommunicationQueries::ApplicantReading::Held), joined);
    // Nine rows: the eight applicants' requests plus the one with empty fields; the other
    // communication's request is left out.
    ASSERT_EQ(joined.size(), int(std::size(applicants)) + 1);
    // mid(4) skips the four fields of the request.
    EXPECT_EQ(joined[0].mid(4),
              (QByteArrayList{"trovato", "P", computedCf(*data, "ROSSI", "NICCOLÒ", "M", QDate(1971, 3, 5), roma(*data)).toUtf8(), "ROSSI",
                              "NICCOLÒ", "M", "1971-03-05", "", "comune", "ROMA", "RM"}));
    // Index 11 is the denomination: four request fields, "trovato" and six applicant fields come
    // before it.
    EXPECT_EQ(joined[2].value(11), longName.toUtf8());
    // Twelve fields and no "comune": this company has ID_COMUNE but no seat.
    EXPECT_EQ(joined[3].size(), 12); // a company's municipality is its seat's
    // The deleted applicant's request has only its four fields, the helper's defaults.
    EXPECT_EQ(joined[6], (QByteArrayList{"01", "1", "2008-01-01", "2008-12-31"}));
    // A request with a null applicant gives the same row as one whose applicant is gone.
    EXPECT_EQ(joined[7], joined[6]);
}

// Each case must show exactly its texts and leave the earlier file, state T and the output folder
// as they were.
TEST_F(TransmissionFileFixture, RefusalsAndFailuresChangeNothing)
{
    struct Case
    {
        const char *what;
        std::function<void(TransmissionFileFixture &, qint64)> arrange;
        QStringList texts;
    };
    const QString missing = "Richiedente non trovato in archivio";
    const Case cases[] = {
        {"applicant of the second of three requests missing",
         [](TransmissionFileFixture &f, qint64 d) {
             // 9999 names no applicant; the valid request added after it shows the whole file is
             // refused, not just one record.
             addRichiesta(*f.data, d, 9999);
             addRichiesta(*f.data, d, addCompany(*f.data, "01234567897", "ALFA", roma(*f.data)));
         },
         {missing}},
        {"applicant of an unknown type",
         [](TransmissionFileFixture &f, qint64 d) {
             addRichiesta(*f.data, d, addApplicant(*f.data, "X", "01234567890", "ALFA", roma(*f.data)));
         },
         {"Tipo richiedente non riconosciuto"}},
        {"public body's data incomplete",
         [](TransmissionFileFixture &, qint64) {
             // Blank or empty settings are reported as invalid, each on its own line.
             DatiEnte.Denominazione = "   ";
             DatiEnte.Belfiore = "";
         },
         {"Sono stati rilevati i seguenti problemi:\rDenominazione Ente non valida\rCodice belfiore del Comune non "
          "valido\r",
          "Operazione annullata"}},
        {"codice fiscale of the body of 10 characters",
         [](TransmissionFileFixture &, qint64) { DatiEnte.CodiceFiscale = "0012345678"; },
         {"Sono stati rilevati i seguenti problemi:\rCodice Fiscale Ente non valido\r", "Operazione annullata"}},
        // The header is written only from data the settings dialog would accept, in the form the file needs.
        {"codice fiscale of the body with a letter",
         [](TransmissionFileFixture &, qint64) { DatiEnte.CodiceFiscale = "8001234567A"; },
         {"Sono stati rilevati i seguenti problemi:\rCodice Fiscale Ente non valido: \"8001234567A\" non è un codice "
          "di 11 cifre con la cifra di controllo esatta\r",
          "Operazione annullata"}},
        {"codice fiscale of the body in letters",
         [](TransmissionFileFixture &, qint64) { DatiEnte.CodiceFiscale = "ABCDEFGHIJK"; },
         {"Sono stati rilevati i seguenti problemi:\rCodice Fiscale Ente non valido: \"ABCDEFGHIJK\" non è un codice "
          "di 11 cifre con la cifra di controllo esatta\r",
          "Operazione annullata"}},
        {"codice fiscale of the body with a wrong check digit",
         [](TransmissionFileFixture &, qint64) { DatiEnte.CodiceFiscale = "00123456789"; },
         {"Sono stati rilevati i seguenti problemi:\rCodice Fiscale Ente non valido: \"00123456789\" non è un codice "
          "di 11 cifre con la cifra di controllo esatta\r",
          "Operazione annullata"}},
        {"empty province, address and town",
         [](TransmissionFileFixture &, qint64) {
             DatiEnte.Provincia = "";
             DatiEnte.Indirizzo = " ";
             DatiEnte.Citta = "";
         },
         {"Sono stati rilevati i seguenti problemi:\rIndirizzo Ente mancante\rCittà Ente mancante\rProvincia Ente "
          "mancante\r",
          "Operazione annullata"}},
        {"Cap with letters",
         [](TransmissionFileFixture &, qint64) { DatiEnte.Cap = "OO185"; },
         {"Sono stati rilevati i seguenti problemi:\rCAP Ente non valido: \"OO185\" non è un CAP di 5 cifre\r", "Operazione annullata"}},
        {"Cap with a sign",
         [](TransmissionFileFixture &, qint64) { DatiEnte.Cap = "+0185"; },
         {"Sono stati rilevati i seguenti problemi:\rCAP Ente non valido: \"+0185\" non è un CAP di 5 cifre\r", "Operazione annullata"}},
        {"empty Cap",
         [](TransmissionFileFixture &, qint64) { DatiEnte.Cap = ""; },
         {"Sono stati rilevati i seguenti problemi:\rCAP Ente mancante\r", "Operazione annullata"}},
        {"Cap of six digits",
         [](TransmissionFileFixture &, qint64) { DatiEnte.Cap = "123456"; },
         {"Sono stati rilevati i seguenti problemi:\rCAP Ente non valido: \"123456\" non è un CAP di 5 cifre\r", "Operazione annullata"}},
        // A text the header cannot hold is named with its field and character, before anything is written.
        {"character outside Windows-1252",
         [](TransmissionFileFixture &, qint64) { DatiEnte.Citta = "PROVA Ω"; },
         {"Sono stati rilevati i seguenti problemi:\rCittà Ente: carattere \"Ω\" (U+03A9) che Windows-1252 non rappresenta, in "
          "posizione 7\r",
          "Operazione annullata"}},
        {"NUL character",
         [](TransmissionFileFixture &, qint64) { DatiEnte.Citta = QString("PRO") + QChar(0) + "VA"; },
         {"Sono stati rilevati i seguenti problemi:\rCittà Ente: carattere di controllo \\x00 in posizione 4\r", "Operazione annullata"}},
        {"tab in the denomination and a character beyond the basic plane in the address",
         [](TransmissionFileFixture &, qint64) {
             DatiEnte.Denominazione = "COMUNE\tDI PROVA";
             DatiEnte.Indirizzo = QString("VIA ") + QString::fromUcs4(U"\U0001F600") + " 1";
         },
         {"Sono stati rilevati i seguenti problemi:\rDenominazione Ente: carattere di controllo \\x09 in posizione 7\r"
          "Indirizzo Ente: carattere \"\U0001F600\" (U+1F600) che Windows-1252 non rappresenta, in posizione 5\r",
          "Operazione annullata"}},
        // A request's record the file cannot hold names the request, the field and the character.
        {"tab in the surname of the second request's applicant",
         [](TransmissionFileFixture &f, qint64 d) {
             const qint64 p = addPerson(*f.data, "BIANCHI", "ANNA", "F", QDate(1980, 6, 1), roma(*f.data));
             db(*f.data).exec("UPDATE RICHIEDENTI SET PERS_COGNOME = ? WHERE ID_RICHIEDENTE = ?", {"BI\tANCHI", p});
             addRichiesta(*f.data, d, p, "01", "77");
         },
         {"Si è verificato un errore durante la creazione del file.\rRichiesta n. 77 di BI\tANCHI ANNA, cognome: carattere di "
          "controllo \\x09 in posizione 3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown then SetUp give each case a new folder, data module and DatiEnte, since cases
        // change the global and add rows.
        TearDown();
        SetUp();
        const qint64 d = transmitted();
        c.arrange(*this, d);
        select(*data, d);
        EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
        // Exactly these texts, in this order, and nothing else shown.
        EXPECT_EQ(sui.texts(), c.texts);
        EXPECT_EQ(sui.busyDepth, 0);
        expectUnchanged(d);
        sui.clear();
    }
}

TEST_F(TransmissionFileFixture, LimitsOfTheNumericFieldsAreRefusedBeforeWriting)
{
    // Progressivo 1000 needs four digits, one more than the record has room for.
    const qint64 d = addDenuncia(*data, 2008, 1000, "A");
    addRichiesta(*data, d, addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data)));
    select(*data, d);
    EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    EXPECT_EQ(sui.texts(), QStringList{"Impossibile creare il file: il numero della comunicazione (1000) non sta nelle "
                                       "3 cifre del tracciato."});
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "A");
    // Refused before writing: neither the file nor any temporary file exists, and the state stays
    // A.
    EXPECT_FALSE(QFile::exists(filePath("TARVIDO_2008_1000.txt")));
    EXPECT_TRUE(outputFiles().isEmpty());
}

// The register check runs and is answered yes before creation finds no requests to write.
TEST_F(TransmissionFileFixture, CommunicationWithoutRequests)
{
    // The consistency check runs first, with its question.
    addPerson(*data, "VERDI", "LUCA", "M", QDate(1980, 1, 1), roma(*data), QString("VRDLCU80A01H501A"));
    const qint64 d = addDenuncia(*data, 2008, 1);
    select(*data, d);
    sui.answers.enqueue(true);
    EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    // The consistency message, the report and the question come first; the fourth is the refusal.
    ASSERT_EQ(sui.shown.size(), 4);
    EXPECT_EQ(sui.shown[2].kind, "question");
    EXPECT_EQ(sui.shown[3].text, "Non vi sono richieste da trasmettere nella comunicazione corrente");
    EXPECT_FALSE(QDir(outputFolder()).exists());
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "A");
}

TEST_F(TransmissionFileFixture, SelectedRequestWithoutApplicant)
{
    const qint64 d = addDenuncia(*data, 2008, 1);
    // Applicant key 0 names no applicant.
    addRichiesta(*data, d, 0);
    addRichiesta(*data, d, addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data)));
    select(*data, d);
    DatiEnte.Belfiore = " H501 "; // spaces around four characters pass
    // Standing on the first request, whose applicant is missing, the checks stop creation before
    // anything is written.
    EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    EXPECT_EQ(sui.texts(), (QStringList{"Sono stati rilevati i seguenti problemi:\rDati richiedente mancanti\r", "Operazione annullata"}));

    // Standing on the second request, the checks pass and the first request's missing applicant stops writing.
    sui.clear();
    // Moves to the second request, whose applicant exists.
    data->ttRICHIESTE->next();
    EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    EXPECT_EQ(sui.texts(), QStringList{"Richiedente non trovato in archivio"});
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_TRUE(outputFiles().isEmpty());
}

TEST_F(TransmissionFileFixture, SelectedRequestDeletedMeanwhile)
{
    const qint64 d = addDenuncia(*data, 2008, 1);
    addRichiesta(*data, d, addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data)));
    addRichiesta(*data, d, addPerson(*data, "BIANCHI", "ANNA", "F", QDate(1975, 4, 6), roma(*data)));
    select(*data, d);
    data->ttRICHIESTE->next();
    // Deleted below through the connection, while the cursor still holds its key.
    const qint64 standingOn = dm->ttRICHIESTE->key();
    // Another clerk deletes the request this window stands on: the applicant's data are those of the
    // communication's first request, not "missing".
    dm->Database1.connection().exec("DELETE FROM RICHIESTE WHERE ID_RICHIESTA = ?", {standingOn});
    // The deleted request is not missing data: creation goes on and writes the file.
    EXPECT_TRUE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), standingOn, ui())) << sui.texts().join(" | ").toStdString();
    EXPECT_TRUE(QFile::exists(filePath()));
}

TEST_F(TransmissionFileFixture, FolderOrFileThatCannotBeCreated)
{
    const qint64 d = transmitted();
    select(*data, d);
    // The output folder is in the way of a file: stop without a message.
    QDir(outputFolder()).removeRecursively();
    // A plain file named Trasmissioni stands where the output folder should be.
    writeFile(outputFolder(), "x");
    EXPECT_FALSE(CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()));
    // This failure is silent: no message or question is shown.
    EXPECT_TRUE(sui.shown.isEmpty());

    // The file's name is taken by a folder: the default error display, nothing changed.
    QFile::remove(outputFolder());
    // A folder takes the output file's name, so the file itself cannot be created.
    QDir().mkpath(filePath());
    // guarded runs creation under the default error display and returns false when it ended in an
    // error.
    const bool ok = guarded([] { CreateTransmissionFile(*dm, Communication::at(*dm->ttDENUNCE), dm->ttRICHIESTE->key(), ui()); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(sui.texts("error").size(), 1);
    EXPECT_TRUE(sui.texts("error").first().startsWith("Impossibile creare il file \"" + QDir::toNativeSeparators(filePath())));
    // The failed write leaves the earlier state T.
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "T");
}

} // namespace
