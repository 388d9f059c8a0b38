/*
 * Tests the import of earlier transmission files, through the importa-trasmissioni command and
 * directly through TransmissionImport. The fixture builds files from a header record, one detail
 * record per applicant and a trailer, and reads the register back with plain SQL. Applicants are
 * matched by codice fiscale and only the unknown ones are created. Communications already present
 * with the same requests are skipped, and differing applicant data is listed as a conflict while
 * the first data is kept. An error, a clash of year and number, or a file changed between check
 * and write refuses the whole import. Paths that are empty, missing or not regular files are named
 * for what they are.
 */
#include "applicants/CodiceFiscale.h"
#include "cli/Cli.h"
#include "communications/TransmissionFormat.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/CliRun.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include "communications/TransmissionFileCheck.h"
#include "communications/TransmissionImport.h"

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace TransmissionData;

namespace {

// The codice fiscale is computed from the same surname, name, sex "M", two-digit-year birth date
// and Belfiore code, so it is one the register can hold.
TransmissionApplicant person(const QString &cognome, const QString &nome, const QDate &nascita, const QString &belfiore,
                             const QString &comune, const QString &prov)
{
    TransmissionApplicant p;
    p.tipo = "P";
    p.cognome = cognome;
    p.nome = nome;
    p.sesso = "M";
    p.dnascita = nascita;
    p.cf = ComputeCodiceFiscale(cognome, nome, "M", nascita.toString("dd/MM/yy"), belfiore);
    p.comune = TransmissionComune{comune, prov};
    return p;
}

const TransmissionApplicant rossi = person("ROSSI", "MARIO", QDate(1971, 3, 5), "H501", "ROMA", "RM");
const TransmissionApplicant verdi = person("VERDI", "LUCA", QDate(1980, 1, 2), "C277", "CASTELVECCHIO DI SANTA MARIA MAGGIORE", "IM");

// A company: type "A" with an 11-digit code and a denominazione, no personal fields.
TransmissionApplicant company()
{
    TransmissionApplicant a;
    a.tipo = "A";
    a.cf = "02438750586";
    a.denominazione = "ALFA S.R.L.";
    a.comune = TransmissionComune{"ROMA", "RM"};
    return a;
}

struct ImportaTrasmissioni : ::testing::Test
{
    ScriptedUi sui;
    ProgramFolder folder;

    CliRun run(const QStringList &args) { return runToolIn(folder.path(), args); }

    // A file of communication `progressivo` of 2008 with one request per applicant given.
    QString save(const QString &name, int progressivo, const QList<TransmissionApplicant> &who)
    {
        TDatiEnte ente;
        ente.CodiceFiscale = "02438750586";
        ente.Denominazione = "COMUNE DI PROVA";
        ente.Citta = "ROMA";
        ente.Provincia = "RM";
        ente.Indirizzo = "PIAZZA DEL CAMPIDOGLIO 1";
        ente.Cap = "00186";
        // Year 2008, the given number, the count of detail records, and the creation date stored
        // as DATA_CREAZIONE.
        const TransmissionHeader h{2008, progressivo, int(who.size()), QDate(2008, 2, 29)};
        // Header and trailer share the same body and differ only in the leading record type, '0'
        // or '9'; each line ends with CRLF.
        QByteArray bytes = HeaderTrailerRecord('0', ente, h).toLatin1() + "\r\n";
        for (int i = 0; i < who.size(); ++i) {
            QString problem;
            // Request code "01" with number 120 + i, so the first request is 120 and the second
            // 121; any problem text is ignored.
            bytes += DetailRecord(&who[i], {"01", QString::number(120 + i), QDate(2008, 1, 15), QDate(2009, 1, 14)}, progressivo, i,
                                  &problem)
                         .toLatin1()
                     + "\r\n";
        }
        bytes += HeaderTrailerRecord('9', ente, h).toLatin1() + "\r\n";
        // All files go under vecchi/, so passing that folder imports every one of them.
        const QString path = folder.file("vecchi/" + name);
        writeFile(path, bytes);
        return path;
    }
    QString rows(const QString &sql)
    {
        // Opens the archive afresh on each call, so it reads what the CLI process committed.
        Tdm data(folder.path(), false);
        QStringList out;
        Statement s(db(data), sql);
        while (s.step()) {
            QStringList cols;
            for (int i = 0; i < s.columnCount(); ++i)
                cols << s.value(i).toString();
            out << cols.join('|');
        }
        return out.join('\n');
    }
};

// Each applicant with the comune given as name, province and code, taken from ID_COMUNE or,
// failing that, ID_COMUNE_SEDE.
const QString Applicants = "SELECT TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO, PERS_DNASCITA, "
                           "DENOMINAZIONE, (SELECT NOME || ' ' || PROV || ' ' || CODICE FROM COMUNI WHERE ID = "
                           "coalesce(ID_COMUNE, ID_COMUNE_SEDE)) FROM RICHIEDENTI ORDER BY ID_RICHIEDENTE";
const QString Requests = "SELECT D.ANNO, D.PROGRESSIVO, D.STATO, D.DATA_CREAZIONE, R.CODICE, R.NUMERO, R.DATA_INIZIO, "
                         "R.DATA_FINE, P.PERS_CF FROM RICHIESTE R JOIN DENUNCE D ON D.ID_DENUNCIA = R.ID_DENUNCIA "
                         "JOIN RICHIEDENTI P ON P.ID_RICHIEDENTE = R.ID_RICHIEDENTE ORDER BY R.ID_RICHIESTA";

TEST_F(ImportaTrasmissioni, MatchesByCodeCreatesTheRestAndSkipsWhatIsAlreadyThere)
{
    {
        Tdm data(folder.path(), false);
        // ROSSI is already in the register with the same code the files carry.
        addPerson(data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(data), rossi.cf);
    }
    save("TARVIDO_2008_1.txt", 1, {rossi, company()});
    save("TARVIDO_2008_2.txt", 2, {verdi, rossi});
    const QString before = rows(Applicants);

    const CliRun prova = run({"importa-trasmissioni", "--prova", folder.file("vecchi")});
    EXPECT_EQ(prova.rc, 0) << prova.err.toStdString();
    // Two files, four requests, two new applicants (the company and VERDI), and ROSSI counted once
    // as already there although he is in both files.
    const QString summary = "Comunicazioni importate: 2\nRichieste importate: 4\nRichiedenti nuovi: 2\n"
                            "Richiedenti già in archivio: 1\nConflitti: 0\n";
    EXPECT_EQ(prova.out, summary);
    EXPECT_EQ(rows(Applicants), before); // --prova writes nothing
    EXPECT_EQ(rows("SELECT count(*) FROM DENUNCE"), "0");

    const CliRun r = run({"importa-trasmissioni", folder.file("vecchi")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, summary);
    // New applicants are added in the order met: the company from the first file, then VERDI;
    // ROSSI is not added again.
    EXPECT_EQ(rows(Applicants), before
                                    + "\nA|02438750586|||||ALFA S.R.L.|ROMA RM H501\n"
                                      "P|"
                                    + verdi.cf + "|VERDI|LUCA|M|1980-01-02||CASTELVECCHIO DI SANTA MARIA MAGGIORE IM C277");
    // Without --stato the communications take state T.
    EXPECT_EQ(rows(Requests), "2008|1|T|2008-02-29|01|120|2008-01-15|2009-01-14|" + rossi.cf
                                  + "\n"
                                    "2008|1|T|2008-02-29|01|121|2008-01-15|2009-01-14|02438750586\n"
                                    "2008|2|T|2008-02-29|01|120|2008-01-15|2009-01-14|"
                                  + verdi.cf
                                  + "\n"
                                    "2008|2|T|2008-02-29|01|121|2008-01-15|2009-01-14|"
                                  + rossi.cf);
    // The source path is stored with native separators.
    EXPECT_EQ(rows("SELECT NOME_FILE FROM DENUNCE ORDER BY PROGRESSIVO LIMIT 1"),
              QDir::toNativeSeparators(folder.file("vecchi/TARVIDO_2008_1.txt")));

    // Twice: nothing added.
    const CliRun again = run({"importa-trasmissioni", "--stato", "C", folder.file("vecchi")});
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(again.out, "Comunicazioni importate: 0\nRichieste importate: 0\nRichiedenti nuovi: 0\n"
                         "Richiedenti già in archivio: 0\nConflitti: 0\n");
    EXPECT_TRUE(again.err.contains("saltato")) << again.err.toStdString();
    EXPECT_EQ(rows("SELECT count(*) FROM RICHIESTE"), "4");
}

TEST_F(ImportaTrasmissioni, ConflictsAreListedAndTheFirstDataKept)
{
    {
        Tdm data(folder.path(), false);
        // The register knows ROSSI with another name than the files carry.
        addPerson(data, "ROSSI", "MARIA", "M", QDate(1971, 3, 5), roma(data), rossi.cf);
    }
    // Same code as VERDI LUCA but a different name in another file: a conflict between files of
    // one import.
    TransmissionApplicant other = verdi;
    other.nome = "LUCIO";
    save("a.txt", 1, {rossi, verdi});
    save("b.txt", 2, {other});
    const CliRun r = run({"importa-trasmissioni", "--stato", "C", folder.file("vecchi/a.txt"), folder.file("vecchi/b.txt")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("Conflitti: 2\n")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("Codice " + rossi.cf + ": dati diversi da quelli in archivio")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Codice " + verdi.cf + ": dati diversi da quelli di ")) << r.err.toStdString();
    // The first data seen wins: the register's MARIA, and LUCA from a.txt over LUCIO from b.txt.
    EXPECT_EQ(rows("SELECT PERS_NOME FROM RICHIEDENTI ORDER BY ID_RICHIEDENTE"), "MARIA\nLUCA");
    EXPECT_EQ(rows("SELECT DISTINCT STATO FROM DENUNCE"), "C");

    // The same files again, with a new one: the register kept other applicant data than the files carry,
    // yet their requests are the same, so they are left out and the new one goes in.
    save("c.txt", 3, {verdi});
    const CliRun again = run({"importa-trasmissioni", folder.file("vecchi")});
    EXPECT_EQ(again.rc, 0) << again.err.toStdString();
    EXPECT_TRUE(
        again.err.contains("Già in archivio con le stesse richieste, saltato: " + QDir::toNativeSeparators(folder.file("vecchi/a.txt"))))
        << again.err.toStdString();
    EXPECT_TRUE(
        again.err.contains("Già in archivio con le stesse richieste, saltato: " + QDir::toNativeSeparators(folder.file("vecchi/b.txt"))))
        << again.err.toStdString();
    // Only c.txt goes in, with its single request.
    EXPECT_TRUE(again.out.startsWith("Comunicazioni importate: 1\nRichieste importate: 1\n")) << again.out.toStdString();
}

TEST_F(ImportaTrasmissioni, RefusesWholeImportForAnErrorOrAnotherCommunication)
{
    save("a.txt", 1, {rossi});
    QString bad = save("b.txt", 2, {verdi});
    QByteArray bytes = readFile(bad);
    // The expected position :2:141-148 puts these 8 bytes at columns 141 to 148 of the second
    // line, so that line starts at byte 202.
    bytes.replace(202 + 140, 8, "14012001"); // end before start
    writeFile(bad, bytes);

    const CliRun r = run({"importa-trasmissioni", folder.file("vecchi")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.contains(bad + ":2:141-148: errore:")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Importazione annullata")) << r.err.toStdString();
    // Both counts are zero, so the concatenation is "00": the valid a.txt was not imported either.
    EXPECT_EQ(rows("SELECT count(*) FROM RICHIEDENTI") + rows("SELECT count(*) FROM DENUNCE"), "00");

    QFile::remove(bad);
    // Without the damaged file the import goes through, storing communication 1 / 2008.
    ASSERT_EQ(run({"importa-trasmissioni", folder.file("vecchi")}).rc, 0);
    // The same year and number with other records: refused, naming it.
    save("c.txt", 1, {verdi});
    // c.txt carries 1 / 2008 with a different applicant, so it clashes with the stored
    // communication.
    const CliRun other = run({"importa-trasmissioni", folder.file("vecchi/c.txt")});
    EXPECT_EQ(other.rc, 1);
    EXPECT_TRUE(other.err.contains("La comunicazione n. 1 / 2008 è già in archivio con altre richieste")) << other.err.toStdString();
    EXPECT_EQ(rows("SELECT count(*) FROM RICHIESTE"), "1");

    // Two files of this import with one year and number: they clash with each other, whatever the register holds.
    save("d.txt", 5, {rossi});
    save("e.txt", 5, {verdi});
    const CliRun clash = run({"importa-trasmissioni", folder.file("vecchi/d.txt"), folder.file("vecchi/e.txt")});
    EXPECT_EQ(clash.rc, 1);
    EXPECT_TRUE(clash.err.contains("I file \"" + QDir::toNativeSeparators(folder.file("vecchi/d.txt")) + "\" e \""
                                   + QDir::toNativeSeparators(folder.file("vecchi/e.txt"))
                                   + "\" contengono la stessa comunicazione n. 5 / 2008 con richieste diverse."))
        << clash.err.toStdString();
    // The clash is between the two files themselves, not with the register.
    EXPECT_FALSE(clash.err.contains("già in archivio")) << clash.err.toStdString();
    // The same file under two names: the second one is left out.
    ASSERT_TRUE(writeFile(folder.file("copia/d.txt"), readFile(folder.file("vecchi/d.txt"))));
    // d.txt was never stored, since the clashing import was refused, so it goes in now and its
    // identical copy is skipped.
    const CliRun twice = run({"importa-trasmissioni", folder.file("vecchi/d.txt"), folder.file("copia/d.txt")});
    EXPECT_EQ(twice.rc, 0) << twice.err.toStdString();
    EXPECT_TRUE(twice.err.contains("Uguale al file \"" + QDir::toNativeSeparators(folder.file("vecchi/d.txt")) + "\", saltato: "))
        << twice.err.toStdString();
    EXPECT_EQ(rows("SELECT count(*) FROM RICHIESTE WHERE ID_DENUNCIA = (SELECT ID_DENUNCIA FROM DENUNCE WHERE PROGRESSIVO = 5)"), "1");

    // Exit code 2 for no path and for a state value that is refused; 1 for a path that does not
    // exist.
    EXPECT_EQ(run({"importa-trasmissioni"}).rc, 2);
    EXPECT_EQ(run({"importa-trasmissioni", "--stato", "A", folder.file("vecchi")}).rc, 2);
    EXPECT_EQ(run({"importa-trasmissioni", folder.file("manca")}).rc, 1);
}

// The file is read a second time to be written: whatever lies at its path by then, only the bytes the
// check read are written, or nothing at all.
TEST_F(ImportaTrasmissioni, WritesExactlyWhatWasChecked)
{
    TransmissionApplicant bianchi = person("BIANCHI", "ANNA", QDate(1990, 6, 1), "H501", "ROMA", "RM");
    const QString path = save("a.txt", 1, {rossi, verdi, company()});
    const QByteArray checked = readFile(path);
    // A file that is valid on its own, of the same communication, with a single request.
    const QByteArray smaller = readFile(save("b.txt", 1, {verdi}));
    // The same records, the first one of an applicant the check never met.
    QByteArray unchecked = checked;
    // Puts BIANCHI's code into the 16 bytes starting one past the start of the second line, the
    // first detail record.
    unchecked.replace(203, 16, bianchi.cf.toLatin1());
    QByteArray sameSize = checked;
    // Changes one byte in place, so the size is unchanged.
    sameSize[202 + 130] = '9'; // another request number
    struct Case
    {
        const char *what;
        QByteArray replacement;
        bool imported;
    };
    const Case cases[] = {
        {"a smaller sound file", smaller, false},         {"garbage", "garbage\r\n", false},
        {"a code the check never met", unchecked, false}, {"a request number changed in place", sameSize, false},
        {"the same bytes written again", checked, true},
    };
    // The only case that imports comes last, so each refused case starts from empty tables.
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(path, checked));
        Tdm data(folder.path(), false);
        const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(data.Database1);
        TransmissionImport import(data.Database1, *reference);
        TransmissionImport::Options options;
        bool replaced = false;
        // Swaps the file once when the write step starts, after the check has read it; returning
        // true lets the import go on.
        options.progress = [&](const QString &step, qint64, qint64) {
            if (step == TransmissionImport::writeStep() && !replaced)
                replaced = writeFile(path, c.replacement);
            return true;
        };
        // Problems are ignored here; only the outcome and the tables are checked.
        const TransmissionImport::Outcome out = import.run({path}, options, [](const QString &, const TransmissionProblem &) {});
        EXPECT_TRUE(replaced) << c.what;
        const auto count = [&](const char *table) { return db(data).scalar(QString("SELECT count(*) FROM %1").arg(table)).toInt(); };
        if (c.imported) {
            EXPECT_FALSE(out.refused()) << c.what << ": " << out.refusals.join('\n').toStdString();
            EXPECT_EQ(out.richieste, 3) << c.what;
            EXPECT_EQ(count("RICHIESTE"), 3) << c.what;
            // The stored request numbers are those of the checked bytes: 120, 121 and 122.
            EXPECT_EQ(db(data).scalar("SELECT count(*) FROM RICHIESTE WHERE NUMERO IN ('120', '121', '122')").toInt(), 3) << c.what;
        } else {
            EXPECT_EQ(out.refusals, QStringList{"Il file \"" + QDir::toNativeSeparators(path) + "\" è cambiato dopo la verifica."})
                << c.what;
            // Nothing was written, and all three tables stay empty.
            EXPECT_FALSE(out.written) << c.what;
            for (const char *table : {"DENUNCE", "RICHIESTE", "RICHIEDENTI"})
                EXPECT_EQ(count(table), 0) << c.what << ": " << table;
        }
    }
}

// What is not a file, or not there, is named for what it is; nothing is opened that could wait for ever.
TEST_F(ImportaTrasmissioni, PathsThatAreNotFilesAreToldForWhatTheyAre)
{
    QList<QString> paths{"", folder.file("manca.txt")};
    QStringList expected{"Percorso vuoto.", "Percorso non trovato: \"" + QDir::toNativeSeparators(folder.file("manca.txt")) + "\"."};
#ifdef Q_OS_UNIX
    // Character devices exist but are not regular files.
    paths << "/dev/null"
          << "/dev/zero";
    expected << "\"/dev/null\" non è un file."
             << "\"/dev/zero\" non è un file.";
    const QString fifo = folder.file("coda");
    // Opening a FIFO for reading would block until a writer appears, so it must be refused without
    // being opened.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    paths << fifo;
    expected << "\"" + fifo + "\" non è un file.";
#endif
    // Static because a handler passed as a plain function pointer cannot capture.
    static QStringList qtMessages;
    qtMessages.clear();
    // Every Qt message logged in this process during the runs is collected; the test expects none.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { qtMessages << m; });
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const CliRun imp = run({"importa-trasmissioni", paths[i]});
        EXPECT_EQ(imp.rc, 1) << paths[i].toStdString();
        EXPECT_EQ(imp.err, expected[i] + "\n") << paths[i].toStdString();
        const CliRun check = run({"verifica-file", paths[i]});
        EXPECT_EQ(check.rc, 2) << paths[i].toStdString();
        // verifica-file exits with 2 and says it cannot read an empty or missing path, but names
        // the other paths as not files, like the import does.
        const QString checkExpected = i == 0   ? QString("Impossibile leggere il file \"\".")
                                      : i == 1 ? "Impossibile leggere il file \"" + QDir::toNativeSeparators(paths[i]) + "\"."
                                               : expected[i];
        EXPECT_EQ(check.err, checkExpected + "\n") << paths[i].toStdString();
    }
    // Restores the previous handler before the check, so later tests log normally.
    qInstallMessageHandler(previous);
    EXPECT_EQ(qtMessages, QStringList{});
}

} // namespace
