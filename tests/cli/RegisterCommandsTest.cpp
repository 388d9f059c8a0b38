/*
 * Runs the codice-fiscale and genera-demo commands through runTool and checks their standard
 * output, their exit codes and the data they leave. Code computation is compared with fixed
 * expected strings, including a surname with an apostrophe and a surname too short to give a code,
 * which prints an empty line with exit 0. genera-demo is run in a scratch program folder, where it
 * prints the year and number of the communication it creates. A second run for a year whose
 * communication is still open is refused.
 */
#include "cli/Cli.h"
#include "data/Database.h"
#include "tests/support/CliRun.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

// runTool is given no folder, so tests that need one pass --root themselves.
CliRun run(const QStringList &args)
{
    return runTool(args);
}

} // namespace

TEST(RegisterCommands, CodiceFiscalePrintsTheCodeAsComputed)
{
    EXPECT_EQ(run({"codice-fiscale", "ESEMPIO", "PROVA", "F", "05/03/71", "H501"}).out, "SMPPRV71C45H501B\n");
    EXPECT_EQ(run({"codice-fiscale", "D'ESEMPIO", "PROVA", "M", "05/03/71", "H501"}).out, "DSMPRV71C05H501N\n");
    const CliRun empty = run({"codice-fiscale", "O", "PROVA", "M", "05/03/71", "H501"});
    EXPECT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.out, "\n");
    // Dropping the last argument is a usage error.
    EXPECT_EQ(run({"codice-fiscale", "ESEMPIO", "PROVA", "M", "05/03/71"}).rc, 2);
}

TEST(RegisterCommands, GeneraDemoAddsARegisterAndPrintsTheCommunication)
{
    ProgramFolder folder;
    // 300 requesters and 120 requests for 2012; the output is the year and the number of the new
    // communication, here the first.
    const CliRun r = run({"--root", folder.path(), "genera-demo", "--richiedenti", "300", "--richieste", "120", "--anno", "2012"});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "2012 1\n");
    // The communication is open: the same year again is refused and changes nothing.
    const CliRun again = run({"--root", folder.path(), "genera-demo", "--richiedenti", "10", "--richieste", "1", "--anno", "2012"});
    EXPECT_EQ(again.rc, 1);
    EXPECT_EQ(again.err, "Operazione annullata. E' probabile che esiste una comunicazione ancora aperta per l'anno 2012\n");
    EXPECT_EQ(again.out, "");
    // info reports row counts per data file, which shows the refused run added neither requesters
    // nor requests.
    const CliRun info = run({"--root", folder.path(), "info"});
    EXPECT_TRUE(info.out.contains("RICHIESTE.DAT 120\nRICHIEDENTI.DAT 300\n")) << info.out.toStdString();
    // Default year: the current one.
    const CliRun now = run({"--root", folder.path(), "genera-demo", "--richiedenti", "1", "--richieste", "0"});
    EXPECT_EQ(now.out, QString("%1 1\n").arg(QDate::currentDate().year()));
}

TEST(RegisterCommands, GeneraDemoUsageErrors)
{
    ProgramFolder folder;
    // Each entry breaks one rule: no counts, no --richieste, a negative or non-numeric count,
    // requests with no requesters, a non-numeric year, an unknown option, and --richieste without
    // a value.
    const QStringList bad[] = {{"genera-demo"},
                               {"genera-demo", "--richiedenti", "10"},
                               {"genera-demo", "--richiedenti", "-1", "--richieste", "0"},
                               {"genera-demo", "--richiedenti", "x", "--richieste", "0"},
                               {"genera-demo", "--richiedenti", "0", "--richieste", "5"},
                               {"genera-demo", "--richiedenti", "1", "--richieste", "1", "--anno", "duemila"},
                               {"genera-demo", "--richiedenti", "1", "--richieste", "1", "--altro", "2"},
                               {"genera-demo", "--richiedenti", "1", "--richieste"}};
    for (const QStringList &args : bad) {
        const CliRun r = run(QStringList({"--root", folder.path()}) + args);
        EXPECT_EQ(r.rc, 2) << args.join(' ').toStdString();
    }
    // Opened read-only after all the refused runs, the requester table must still be empty.
    SingleFileDatabase db(folder.dataPath() + "RICHIEDENTI.DAT", SingleFileDatabase::ReadOnly);
    EXPECT_EQ(db.connection().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 0);
}
