#include "base/DurableFile.h"
#include "data/Database.h"
#include "data/TableFiles.h"
#include "data/Tdm.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/ZipArchive.h"
#include "tests/maintenance/BackupTestSupport.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Thrown by the observer before the step it stops at: the work ends there, as a kill would end it.
struct Stop
{};

const char *const Tables[] = {"DENUNCE", "RICHIESTE", "RICHIEDENTI", "COMUNI", "PROVVEDIMENTI"};

// The rows of each table, as the data module opens the folder (which completes a cut-off restore);
// -1 for a table that does not open.
QList<qint64> rowsAsOpened(const QString &programFolder)
{
    ScriptedUi sui;
    Tdm data(programFolder, false);
    QList<qint64> rows;
    for (TableCursor *t : data.tables())
        rows << (t->isOpen() ? TableFiles::rowCount(data.Database1, t->definition()) : -1);
    return rows;
}

// A program folder whose every table differs from a fresh one in its number of rows.
void changeEveryTable(const ProgramFolder &folder)
{
    const char *const sql[] = {
        "INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2222, 1, 'A')",
        "INSERT INTO RICHIESTE (CODICE) VALUES ('01')",
        "INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, DENOMINAZIONE) VALUES ('A', 'NUOVA S.R.L.')",
        "DELETE FROM COMUNI WHERE rowid = (SELECT min(rowid) FROM COMUNI)",
        "DELETE FROM PROVVEDIMENTI WHERE rowid = (SELECT min(rowid) FROM PROVVEDIMENTI)",
    };
    for (int i = 0; i < 5; ++i) {
        SingleFileDatabase db(folder.dataPath() + Tables[i] + ".DAT", SingleFileDatabase::Open);
        db.connection().exec(sql[i]);
    }
}

} // namespace

// A restore stopped before each step it takes on the disk (every sync, rename and removal, of the
// safety copy, of the staged tables and of the swap), then the folder opened again: the five tables
// are all the old ones or all the new ones, never a mix, never one missing.
TEST(RestoreStop, StoppedAtEveryStepTheNextOpeningShowsAllOldOrAllNew)
{
    ProgramFolder source;
    changeEveryTable(source);
    QTemporaryDir work;
    const QString archive = work.filePath("NUOVO.ZIP");
    ZipArchive::create(archive, source.dataPath(), {"*.DAT"});
    const QList<qint64> newRows = rowsAsOpened(source.path());

    auto restoreInto = [&](const ProgramFolder &folder, int stopAt, int *steps) {
        ScriptedUi sui;
        RecordingView view;
        BackupRestore br;
        br.setDataFolder(folder.dataPath());
        br.setProgramFolder(folder.path());
        int seen = 0;
        DurableFile::setObserver([&](DurableFile::Step, const QString &, const QString &) {
            if (seen++ == stopAt)
                throw Stop();
        });
        bool stopped = false;
        try {
            br.RunRestore(archive, view);
        } catch (const Stop &) {
            stopped = true;
        }
        DurableFile::setObserver({});
        if (steps)
            *steps = seen;
        return stopped;
    };

    // Once through, to count the steps.
    int steps = 0;
    {
        ProgramFolder folder;
        ASSERT_FALSE(restoreInto(folder, -1, &steps));
        EXPECT_EQ(rowsAsOpened(folder.path()), newRows);
    }
    // The safety copy, the staged files, the record, ten renames, the record's removal: many steps.
    ASSERT_GE(steps, 15);

    int sawOld = 0, sawNew = 0;
    for (int stopAt = 0; stopAt < steps; ++stopAt) {
        SCOPED_TRACE(stopAt);
        ProgramFolder folder;
        const QList<qint64> oldRows = rowsAsOpened(folder.path());
        ASSERT_NE(oldRows, newRows);
        ASSERT_TRUE(restoreInto(folder, stopAt, nullptr));
        const QList<qint64> rows = rowsAsOpened(folder.path());
        EXPECT_TRUE(rows == oldRows || rows == newRows) << ::testing::PrintToString(rows);
        sawOld += rows == oldRows;
        sawNew += rows == newRows;
        // The record of the step is gone once the opening completed it.
        EXPECT_FALSE(QFileInfo::exists(folder.dataPath() + TableFiles::RestoreIntentName));
        // A restore afterwards clears whatever the stop left and works.
        ScriptedUi sui;
        RecordingView view;
        BackupRestore br;
        br.setDataFolder(folder.dataPath());
        br.setProgramFolder(folder.path());
        EXPECT_TRUE(br.RunRestore(archive, view));
        EXPECT_EQ(rowsAsOpened(folder.path()), newRows);
        EXPECT_EQ(QDir(folder.dataPath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    // Stops before the record was written leave the old tables, stops after it the new ones.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

// The system refuses a rename in the middle of the swap (on Windows, a file held open elsewhere):
// the files already moved go back, and the folder is as before.
TEST(RestoreStop, ARenameRefusedMidwayPutsTheOldTablesBack)
{
    ProgramFolder source, folder;
    changeEveryTable(source);
    QTemporaryDir work;
    const QString archive = work.filePath("NUOVO.ZIP");
    ZipArchive::create(archive, source.dataPath(), {"*.DAT"});
    const auto before = snapshot(folder.dataPath());
    // The staged RICHIEDENTI.DAT cannot be moved in (here: it vanished), after DENUNCE.DAT and
    // RICHIESTE.DAT were.
    const QString target = folder.dataPath() + "RICHIEDENTI.DAT";
    DurableFile::setObserver([&](DurableFile::Step step, const QString &from, const QString &to) {
        if (step == DurableFile::Step::Rename && to == target && from.contains("/.ripristino-") && !from.contains(".sostituiti"))
            QFile::remove(from);
    });
    ScriptedUi sui;
    RecordingView view;
    BackupRestore br;
    br.setDataFolder(folder.dataPath());
    br.setProgramFolder(folder.path());
    EXPECT_THROW(br.RunRestore(archive, view), std::exception);
    DurableFile::setObserver({});
    EXPECT_EQ(snapshot(folder.dataPath()), before);
    EXPECT_FALSE(QFileInfo::exists(folder.dataPath() + TableFiles::RestoreIntentName));
}
