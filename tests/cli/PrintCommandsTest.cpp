/*
 * Runs the print commands of the command-line tool in a scratch program folder and checks the PDFs
 * they write by pulling out their text with pdftotext. The fixture seeds the folder with the
 * delivered HTML templates and an INI naming the office. Through Tdm it also adds two requesters,
 * two communications of 2008 and one request tying the first requester to communication 1. Each
 * test runs the tool in that folder and compares the exit code, standard error and extracted text
 * with expected fragments. Exit code 0 means a written PDF, 1 a refusal at run time (missing
 * record, template or font), and 2 a malformed command line.
 */
#include "cli/Cli.h"
#include "data/Tdm.h"
#include "tests/support/CliRun.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct PrintCommands : ::testing::Test
{
    ScriptedUi sui;
    ProgramFolder folder;
    // DatiEnte is a global the commands may change; the copy taken when the fixture is built is
    // written back in TearDown, so later tests see it unchanged.
    TDatiEnte savedEnte = DatiEnte;

    void SetUp() override
    {
        folder.addDelivered("delivered/denuncia.html");
        folder.addDelivered("delivered/richiedenti.html");
        // The INI uses CRLF line ends and holds only the office name, which every printout test
        // expects to find in the PDF text.
        QFile ini(folder.file("TARVIDO.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\n");
        ini.close();
        // The Tdm goes out of scope at the end of SetUp, before any test runs the tool on the same
        // folder.
        Tdm data(folder.path(), false);
        Connection &c = data.Database1.connection();
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME) "
               "VALUES ('P', 'RSSMRA71C05H501Z', 'ROSSI', 'MARIO')");
        // The first requester's id is kept to link the request below; the second requester gets no
        // request, so it shows up only in the register printout.
        const qint64 rossi = c.lastInsertId();
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', '01234567890', "
               "'ACME SRL')");
        // Number 1 is stored with STATO 'T' and number 2 with 'A'; the first test expects these
        // two states to print as two different words.
        for (int p = 1; p <= 2; ++p)
            c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (2008, ?, ?, ?)",
                   {p, QString("Comunicazione n. %1 / 2008").arg(p), p == 1 ? "T" : "A"});
        // INSERT ... SELECT picks communication 1 by its number, so the request lands there and
        // communication 2 stays empty; NUMERO '0042' and DATA_INIZIO '2008-04-01' are expected
        // back as '0042' and '01/04/2008'.
        c.exec("INSERT INTO RICHIESTE (ID_DENUNCIA, ID_RICHIEDENTE, CODICE, NUMERO, DATA_INIZIO) "
               "SELECT ID_DENUNCIA, ?, '05', '0042', '2008-04-01' FROM DENUNCE WHERE PROGRESSIVO = 1",
               {rossi});
    }
    void TearDown() override { DatiEnte = savedEnte; }

    CliRun run(const QStringList &args) { return runToolIn(folder.path(), args); }
    // Extracts the PDF's text in layout mode to standard output; the compatibility normalization
    // lets plain ASCII fragments match text that was drawn with ligatures.
    QString pdfText(const QString &pdf)
    {
        QProcess p;
        p.start("pdftotext", {"-layout", pdf, "-"});
        // If pdftotext cannot start or takes more than 30 seconds, the empty result makes every
        // later contains check fail instead of hanging the test.
        if (!p.waitForFinished(30000))
            return QString();
        // Compatibility forms undo the typographic ligatures ("ﬁ").
        return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
};

} // namespace

// Covers a printed communication, an empty one, an unknown number, five malformed command lines
// and a missing template, all writing to the same output path.
TEST_F(PrintCommands, StampaComunicazioneRendersTheCommunication)
{
    const QString pdf = folder.file("comunicazione.pdf");
    const CliRun r = run({"stampa-comunicazione", "2008", "1", "--pdf", pdf});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QString text = pdfText(pdf);
    // The fragments cover the office heading, the title and state, the requester's name and code,
    // the request number, its start date turned day-first, and the page count.
    for (const char *expected : {"COMUNE DI PROVA", "Comunicazione n. 1 / 2008", "Stato: Trasmessa", "ROSSI MARIO", "RSSMRA71C05H501Z",
                                 "0042", "01/04/2008", "Pagina 1 di 1"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

    // An empty communication still prints.
    ASSERT_EQ(run({"stampa-comunicazione", "2008", "2", "--pdf", pdf}).rc, 0);
    // The second run overwrote the same path, so this reads communication 2, whose STATO 'A'
    // prints as Aperta.
    EXPECT_TRUE(pdfText(pdf).contains("Stato: Aperta"));

    // Number 3 does not exist: exit 1 with a message naming both the number and the year.
    const CliRun missing = run({"stampa-comunicazione", "2008", "3", "--pdf", pdf});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_EQ(missing.err.trimmed(), "Comunicazione 3 dell'anno 2008 non trovata.");

    // Each list breaks the syntax in one way: no --pdf, a missing number, a number that is not
    // numeric, --pdf without a path, and an extra option.
    for (const QStringList &bad :
         {QStringList{"stampa-comunicazione", "2008", "1"}, QStringList{"stampa-comunicazione", "2008", "--pdf", pdf},
          QStringList{"stampa-comunicazione", "2008", "x", "--pdf", pdf}, QStringList{"stampa-comunicazione", "2008", "1", "--pdf"},
          QStringList{"stampa-comunicazione", "2008", "1", "--pdf", pdf, "--altro"}})
        EXPECT_EQ(run(bad).rc, 2) << bad.join(' ').toStdString();

    // The template is looked up in the program folder at run time, so removing it after SetUp
    // turns the next print into a failure with exit 1.
    QFile::remove(folder.file("denuncia.html"));
    const CliRun noTemplate = run({"stampa-comunicazione", "2008", "1", "--pdf", pdf});
    EXPECT_EQ(noTemplate.rc, 1);
    EXPECT_TRUE(noTemplate.err.contains("denuncia.html\" non è stato trovato.")) << noTemplate.err.toStdString();
}

// The register lists both requesters, including the one with no request, together with the
// company's code.
TEST_F(PrintCommands, StampaRichiedentiRendersTheRegister)
{
    const QString pdf = folder.file("richiedenti.pdf");
    const CliRun r = run({"stampa-richiedenti", "--pdf", pdf});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QString text = pdfText(pdf);
    for (const char *expected : {"COMUNE DI PROVA", "Anagrafica Richiedenti", "ROSSI MARIO", "ACME SRL", "01234567890", "Pagina 1 di 1"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

    // A missing --pdf and a trailing extra argument are both usage errors.
    EXPECT_EQ(run({"stampa-richiedenti"}).rc, 2);
    EXPECT_EQ(run({"stampa-richiedenti", "--pdf", pdf, "in-piu"}).rc, 2);
    // The folder 'manca' is never created, so the PDF cannot be written; only a non-empty error is
    // required, not its wording.
    const CliRun unwritable = run({"stampa-richiedenti", "--pdf", folder.file("manca/r.pdf")});
    EXPECT_EQ(unwritable.rc, 1);
    EXPECT_FALSE(unwritable.err.isEmpty());
}

// On a machine without fonts a printout refuses instead of drawing boxes, and the type faces the program
// folder carries in "fonts" are enough on their own: the page has its letters.
TEST_F(PrintCommands, StampaWithoutSystemFontsNeedsTheProgramFonts)
{
    // A font configuration that names no folder: the system has no fonts at all.
    QFile conf(folder.file("nessun-carattere.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The configuration lists no font directory and only points fontconfig's cache into the
    // scratch folder.
    conf.write(QString("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>%1</cachedir></fontconfig>\n")
                   .arg(folder.file("cache-caratteri"))
                   .toUtf8());
    conf.close();
    // The tool runs as a child process so FONTCONFIG_FILE is already set when it starts; the
    // offscreen platform lets it render without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FONTCONFIG_FILE", conf.fileName());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    // Order matters: the first pass has no fonts and must refuse, while the second copies fonts
    // into the folder, and those copies would make a first pass succeed.
    for (const bool programFonts : {false, true}) {
        if (programFonts) {
            ASSERT_TRUE(QDir().mkpath(folder.file("fonts")));
            // The fonts come from the system font directory, which the test machine must have; a
            // failed copy stops the test.
            for (const char *f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
                ASSERT_TRUE(QFile::copy(QString("/usr/share/fonts/truetype/dejavu/") + f, folder.file("fonts/") + f)) << f;
        }
        const QString pdf = folder.file(programFonts ? "con-caratteri.pdf" : "senza-caratteri.pdf");
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(TARVIDO_CLI, {"--root", folder.path(), "stampa-richiedenti", "--pdf", pdf});
        // A run longer than 60 seconds fails the test here, before any exit code is read.
        ASSERT_TRUE(cli.waitForFinished(60000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        if (programFonts) {
            EXPECT_EQ(cli.exitCode(), 0) << err.toStdString();
            EXPECT_TRUE(pdfText(pdf).contains("ROSSI MARIO")) << pdfText(pdf).toStdString();
        } else {
            EXPECT_EQ(cli.exitCode(), 1);
            EXPECT_TRUE(err.contains("Stampa impossibile: il tipo di carattere \"DejaVu Sans\" non è disponibile")) << err.toStdString();
            // A refused printout leaves no partial file behind.
            EXPECT_FALSE(QFile::exists(pdf));
        }
    }
}
