#pragma once

#include "base/ProgramState.h"
#include "data/Database.h"
#include "data/TableCursor.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

// Shown while a damaged table is repaired at start-up (the GUI installs a progress window).
class RepairObserver
{
public:
    virtual ~RepairObserver() = default;
    virtual void progress(const QString &tableFileName, int percent) = 0;
};

// The data module: the program folder, the settings, the database "TARVIDO" and a cursor on each of
// its five tables. One instance, `dm`, lives from before the first window until after the last.
class QSocketNotifier;
class DataFolderLock;

class Tdm : public QObject
{
    Q_OBJECT
public:
    // Finds nothing by itself: appPath is the program folder (the executable's, in the program).
    // Loads the settings, opens the database in appPath/dati and its tables with the automatic repair.
    // A failure on the way is shown as an error and the remaining steps are skipped.
    // The administration tool passes writesSettings false: it never writes the settings file.
    explicit Tdm(const QString &appPath, bool writesSettings = true, QObject *parent = nullptr);
    // Closes the tables and the database, then writes the settings.
    ~Tdm() override;

    // The program folder, with a trailing separator.
    QString AppPath;
    QString dataFolder() const; // AppPath + "dati/"
    QString path(const QString &relative) const { return AppPath + relative; }

    Database Database1;
    TableCursor *ttDENUNCE = nullptr;
    TableCursor *ttRICHIESTE = nullptr;
    TableCursor *ttRICHIEDENTI = nullptr;
    TableCursor *ttCOMUNI = nullptr;
    TableCursor *ttPROVVEDIMENTI = nullptr;
    QList<TableCursor *> tables() const;

    void openDatabase();
    void closeDatabase();
    // Closes the tables and the database and opens them as the settings file now says (the tables of
    // dati/ or another server): after a change of the settings, or to try a server again. Returns the
    // failure, which it does not show, empty when the tables are open.
    QString reopenArchive();
    // Why the archive stayed closed at the last opening; empty when it opened.
    QString openFailure() const { return m_openFailure; }
    // At the first opening a failure is shown (the administration tool, the tests); the program clears
    // it and lets the main window offer to try again or to change the settings.
    static bool showsOpenFailure;
    void OpenTables();
    void CloseTables();
    void OpenTableWithRepair(TableCursor *table);

    void LoadSettings();
    void SaveSettings();

    static void ShowMsg(const QString &text);
    static void Delay(double seconds);
    static void ttRICHIESTEAfterInsert(TableCursor &richieste);
    static void ttRICHIEDENTICalcFields(Record &richiedente);

    // The server's password when the clerk typed one (kept in memory only); empty: libpq's own places.
    static QString serverPassword;

    // Installed by the GUI before the data module is created; null shows no progress.
    static std::function<std::unique_ptr<RepairObserver>()> repairObserverFactory;

    // Why a table stayed closed when it is neither missing nor opened: in use by another program, or
    // damaged while another program holds the folder. Empty otherwise.
    QString closedReason(const TableCursor *table) const;

    // How soon after another program's commit registerChanged() is raised: notices that come close
    // together make one.
    static constexpr int ChangeDelayMs = 250;

private:
    // On a server: hears of the other programs' commits (registerChanged()).
    void watchChanges();
    void readChanges();
    void announceChanges();
    void changesArrived();

    bool m_writesSettings = true;
    QString m_openFailure;
    // dati/ taken when the settings turn from a server to the tables of the folder while the program runs.
    std::unique_ptr<DataFolderLock> m_folderLock;
    QHash<QString, QString> m_closedReasons; // file name -> reason
    QPointer<QSocketNotifier> m_changesNotifier;
    QTimer m_changesPoll;   // a look now and then: notices read outside a statement wake no socket either
    QTimer m_changesSignal; // the delay before registerChanged()

signals:
    // The tables were closed or opened again (maintenance): views reload.
    void tablesReopened();
    // Another program (another clerk, on a server) committed changes to the register: lists read their
    // rows again, keeping their current row.
    void registerChanged();
};

// The program's data module, set by whoever creates it (the program at start, a test).
extern Tdm *dm;
