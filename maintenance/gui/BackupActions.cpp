/*
 * Runs the backup, restore and table-repair dialogs with the data closed around them. The backup
 * and restore actions create a Reopen guard first; repair creates its dialog and then the guard.
 * Inside guarded, each action closes the tables and the database, then configures and runs its
 * dialog. Leaving the function destroys the guard, which opens both again. Before closing
 * anything, repair asks TableFiles whether repair applies, and it returns at once when it does
 * not.
 */
#include "maintenance/gui/BackupActions.h"

#include "base/ProgramState.h"
#include "base/Ui.h"
#include "data/TableFiles.h"
#include "data/Tdm.h"
#include "maintenance/gui/TdlgBckRstBox.h"
#include "maintenance/gui/TdlgRepairBox.h"

#include <QDir>

namespace {

// Opens the database and the tables again (with the automatic repair) however the action ends.
class Reopen
{
public:
    Reopen() = default;
    ~Reopen()
    {
        guarded([] {
            dm->openDatabase();
            dm->OpenTables();
        });
    }
    Reopen(const Reopen &) = delete;
    Reopen &operator=(const Reopen &) = delete;
};

// Tables close before the database, the reverse of the order in which Reopen opens them.
void closeData()
{
    dm->CloseTables();
    dm->closeDatabase();
}

} // namespace

namespace BackupActions {

void salvataggio(QWidget *parent)
{
    Reopen reopen;
    guarded([parent] {
        closeData();
        // The backup folder is created under the program folder before the dialog proposes it. A
        // folder that already exists is left as it is.
        QDir().mkpath(dm->AppPath + QStringLiteral("Salvataggi"));
        TdlgBckRstBox dialog(parent);
        BackupRestore &p = dialog.params();
        p.setStartPage(BackupRestore::BackupPage);
        p.setArchiveBaseName(QStringLiteral("TARVIDO"));
        p.setArchiveExtension(QStringLiteral("ZIP"));
        p.setBackupFolder(dm->AppPath + QStringLiteral("Salvataggi/"));
        p.setDataFolder(dm->dataFolder());
        p.setFiletypes({QStringLiteral("*.dat"), QStringLiteral("*.idx")});
        p.setProgramFolder(dm->AppPath);
        dialog.exec();
    });
}

void ripristino(QWidget *parent)
{
    Reopen reopen;
    guarded([parent] {
        closeData();
        TdlgBckRstBox dialog(parent);
        BackupRestore &p = dialog.params();
        p.setStartPage(BackupRestore::RestorePage);
        p.setArchiveExtension(QStringLiteral("zip"));
        p.setDataFolder(dm->dataFolder());
        p.setProgramFolder(dm->AppPath);
        dialog.setRestoreName(QString());
        dialog.exec();
    });
}

void riparazione(QWidget *parent)
{
    // The server keeps its own data: nothing to close, nothing to repair.
    if (const QString notHere = TableFiles::repairNotApplicable(dm->AppPath); !notHere.isEmpty()) {
        // On this path the data was never closed and no Reopen guard exists yet, so returning
        // reopens nothing.
        ui().messageBox(QStringLiteral("Riparazione archivi"), notHere, Ui::Icon::Information);
        return;
    }
    TdlgRepairBox dialog(parent);
    Reopen reopen; // before the dialog goes
    guarded([&dialog] {
        closeData();
        dialog.ShowForFolder(dm->dataFolder());
    });
}

} // namespace BackupActions
