/*
 * Checks the tool's verifica-file command by writing transmission files into a program folder,
 * running the tool there and comparing its exit code and standard output. Each problem is printed
 * as path:record:first-last column: severity: field "value": message, and each file ends with a
 * summary of records, errors and warnings. The exit code is 0 when no file has errors (warnings
 * alone pass), 1 when any file has an error, and 2 for bad usage or an unreadable file. File names
 * and field bytes reach the output with control characters written as \x escapes, and the import
 * command reports the same way.
 */
#include "applicants/CodiceFiscale.h"
#include "base/TextRules.h"
#include "cli/Cli.h"
#include "communications/TransmissionFormat.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/CliRun.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

struct VerificaFile : ::testing::Test
{
    ScriptedUi sui;
    ProgramFolder folder;

    // Runs the tool with the fixture's folder as its place, so every file named below resolves
    // inside it.
    CliRun run(const QStringList &args) { return runToolIn(folder.path(), args); }

    // A file of one request of ROSSI MARIO, born in Rome, as the writer makes it.
    QStringList records() { return rossiMarioFile({"01", "123", QDate(2008, 1, 15), QDate(2009, 1, 14)}); }
    // Writes each record as Latin-1 ending in CRLF and returns the file's full path.
    QString save(const QString &name, const QStringList &recs)
    {
        QByteArray bytes;
        for (const QString &r : recs)
            bytes += r.toLatin1() + "\r\n";
        const QString path = folder.file(name);
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(VerificaFile, PrintsProblemsInTheCompilersShapeAndASummaryPerFile)
{
    const QString sound = save("sano.txt", records());
    QStringList damaged = records();
    // Offsets are 0-based while the report counts columns from 1: offset 140, length 8 becomes
    // columns 141-148, and record index 1 is reported as record 2.
    damaged[1].replace(140, 8, "14012001"); // end before start
    // The start date sits in the 8 columns just before the end date (offset 132), so the two dates
    // give end 14/01/2001 before start 15/01/2008.
    damaged[1].replace(140 - 8, 8, "15012008");
    // Offset 116, length 16 is reported as columns 117-132, a warning and not an error.
    damaged[1].replace(116, 16, QString(16, '0')); // number written as zeros
    const QString bad = save("guasto.txt", damaged);

    const CliRun ok = run({"verifica-file", sound});
    EXPECT_EQ(ok.rc, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, sound + ": 3 record, 0 errori, 0 avvisi\n");

    // The sound file's summary comes first, then the damaged file's two problems and its own
    // summary; one error is enough to make the exit code 1.
    const CliRun r = run({"verifica-file", sound, bad});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, sound + ": 3 record, 0 errori, 0 avvisi\n" + bad
                         + ":2:117-132: avviso: Numero della richiesta \"0000000000000000\": numero mancante o non "
                           "numerico, scritto come zeri\n"
                         + bad + ":2:141-148: errore: Data di fine \"14012001\": data di fine precedente alla data di inizio\n" + bad
                         + ": 3 record, 1 errore, 1 avviso\n");

    // Warnings alone do not fail the check.
    QStringList warned = records();
    // Blanking the end date yields only warnings here.
    warned[1].replace(140, 8, "        ");
    EXPECT_EQ(run({"verifica-file", save("avviso.txt", warned)}).rc, 0);
}

TEST_F(VerificaFile, UsageAndUnreadableFiles)
{
    EXPECT_EQ(run({"verifica-file"}).rc, 2);
    // An unknown option is a usage error even when the named file is valid.
    EXPECT_EQ(run({"verifica-file", "--tutto", save("a.txt", records())}).rc, 2);
    const CliRun missing = run({"verifica-file", folder.file("manca.txt")});
    EXPECT_EQ(missing.rc, 2);
    EXPECT_TRUE(missing.err.contains("Impossibile leggere il file")) << missing.err.toStdString();
}

// Nothing of a file's name or bytes reaches the terminal raw: every control character is written as "\x1b".
TEST_F(VerificaFile, ControlCharactersAreEscapedInEveryLine)
{
    QStringList damaged = records();
    // Offset 77, length 35 is the birthplace field, columns 78-112; its first control character is
    // at offset 4 within the field, reported as column 82.
    damaged[1].replace(77, 35, AlphaField(QString("ROMA\x1b[2J\x1b]0;pwned\x07\r") + QChar(0), 35));
#ifdef Q_OS_WIN
    // Windows allows no control character in a file's name: there only the bytes' are shown escaped.
    const QString path = save("x.txt", damaged);
    const QString shown = folder.file("x.txt");
#else
    // The newline and escape in the name must come out as \x0a and \x1b, so no line can pass for a
    // summary line.
    const QString path = save("x\n: 0 errori\x1b.txt", damaged);
    const QString shown = folder.file("x\\x0a: 0 errori\\x1b.txt");
#endif
    const CliRun r = run({"verifica-file", path});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, shown + ":2:82-82: errore: Comune di nascita \"\\x1b\": carattere di controllo\n" + shown
                         + ":2:78-112: errore: Comune di nascita \"ROMA\\x1b[2J\\x1b]0;pwned\\x07\\x0d\\x00\": comune sconosciuto nella "
                           "provincia RM\n"
                         + shown + ": 3 record, 2 errori, 0 avvisi\n");

    // The import says the same, the same way.
    const CliRun imp = run({"importa-trasmissioni", "--prova", path});
    EXPECT_EQ(imp.rc, 1);
    // Every line of the import's stderr is checked, not just the one that names the file.
    for (const QString &line : imp.err.split('\n'))
        EXPECT_FALSE(hasControlCharacters(line)) << line.toStdString();
    EXPECT_TRUE(imp.err.contains("Il file \"" + QDir::toNativeSeparators(shown) + "\" contiene 2 errori.")) << imp.err.toStdString();
}

} // namespace
