#include "data/Tdm.h"

#include "base/Settings.h"
#include "base/Ui.h"
#include "data/ServerPassword.h"
#include "data/StorageErrors.h"
#include "data/TableFiles.h"
#include "data/repair/TableRepair.h"
#include "data/sqlite/DataFolderLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>

Tdm *dm = nullptr;

std::function<std::unique_ptr<RepairObserver>()> Tdm::repairObserverFactory;

Tdm::Tdm(const QString &appPath, bool writesSettings, QObject *parent) : QObject(parent), m_writesSettings(writesSettings)
{
    AppPath = QDir::cleanPath(appPath) + QLatin1Char('/');
    ttDENUNCE = new TableCursor(Database1, Schema::denunce(), this);
    ttRICHIESTE = new TableCursor(Database1, Schema::richieste(), this);
    ttRICHIEDENTI = new TableCursor(Database1, Schema::richiedenti(), this);
    ttCOMUNI = new TableCursor(Database1, Schema::comuni(), this);
    ttPROVVEDIMENTI = new TableCursor(Database1, Schema::provvedimenti(), this);
    ttRICHIESTE->setMasterLink(ttDENUNCE, QStringLiteral("ID_DENUNCIA"));
    ttRICHIESTE->afterInsert = &Tdm::ttRICHIESTEAfterInsert;
    ttRICHIEDENTI->addCalculatedField(QStringLiteral("CDENOM"));
    ttRICHIEDENTI->calcFields = &Tdm::ttRICHIEDENTICalcFields;
    ttCOMUNI->setOrderField(QStringLiteral("NOME"));

    m_changesSignal.setSingleShot(true);
    connect(&m_changesSignal, &QTimer::timeout, this, &Tdm::changesArrived);
    m_changesPoll.setInterval(1000);
    connect(&m_changesPoll, &QTimer::timeout, this, &Tdm::readChanges);

    LoadSettings();
    try {
        openDatabase();
        OpenTables();
    } catch (const std::exception &e) {
        m_openFailure = QString::fromUtf8(e.what());
        if (showsOpenFailure)
            ui().showError(m_openFailure);
    }
}

bool Tdm::showsOpenFailure = true;

QString Tdm::reopenArchive()
{
    CloseTables();
    closeDatabase();
    m_openFailure.clear();
    try {
        // One program per data folder: the tables of dati/ only once this program holds it; on a server
        // the folder taken here is left to the commands again.
        if (Settings::archive(AppPath).server) {
            m_folderLock.reset();
        } else if (!DataFolderLock::isHeldHere(dataFolder())) {
            auto lock = std::make_unique<DataFolderLock>(dataFolder());
            if (lock->tryLock() == DataFolderLock::Result::Held)
                throw DataError(lock->heldMessage());
            m_folderLock = std::move(lock);
        }
        openDatabase();
        OpenTables();
    } catch (const std::exception &e) {
        m_openFailure = QString::fromUtf8(e.what());
    }
    return m_openFailure;
}

Tdm::~Tdm()
{
    CloseTables();
    closeDatabase();
    if (m_writesSettings)
        SaveSettings();
}

QString Tdm::dataFolder() const
{
    return AppPath + QStringLiteral("dati/");
}

QList<TableCursor *> Tdm::tables() const
{
    return {ttDENUNCE, ttRICHIESTE, ttRICHIEDENTI, ttCOMUNI, ttPROVVEDIMENTI};
}

QString Tdm::serverPassword;
std::function<QString(const QString &)> ServerPassword::prompt;

void Tdm::openDatabase()
{
    Database1.close();
    const Settings::Archive archive = Settings::archive(AppPath);
    if (archive.server) {
        try {
            Database1.openServer(archive.connection, serverPassword, dataFolder());
        } catch (const DataError &e) {
            // The program asks the clerk and keeps the answer in memory; a command has no one to ask.
            if (e.code() != StorageErrors::NeedsPassword || !ServerPassword::prompt)
                throw;
            const QString typed = ServerPassword::prompt(e.message());
            if (typed.isEmpty())
                throw;
            Database1.openServer(archive.connection, typed, dataFolder());
            serverPassword = typed;
        }
        watchChanges();
        return;
    }
    // A restore cut off by a stop is completed before any table is read.
    TableFiles::finishInterruptedRestore(dataFolder());
    Database1.open(dataFolder());
}

void Tdm::closeDatabase()
{
    delete m_changesNotifier;
    m_changesPoll.stop();
    Database1.close();
}

void Tdm::watchChanges()
{
    delete m_changesNotifier;
    m_changesPoll.stop();
    Connection &c = Database1.connection();
    c.listenForChanges();
    const qintptr socket = c.changesSocket();
    if (socket < 0)
        return;
    m_changesNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_changesNotifier, &QSocketNotifier::activated, this, &Tdm::readChanges);
    c.onChangesRead([this] { announceChanges(); });
    m_changesPoll.start();
}

void Tdm::readChanges()
{
    Connection &c = Database1.connection();
    if (m_changesNotifier) {
        // A connection gone, reopened under another socket, or a new session under the old socket's
        // number that has not listened yet (takeChanges then fails): the old notifier is dropped.
        const int changes = m_changesNotifier->socket() == c.changesSocket() ? c.takeChanges() : -1;
        if (changes >= 0) {
            if (changes > 0)
                announceChanges();
            return;
        }
        delete m_changesNotifier;
    }
    // The connection has been opened again by the clerk's next action: a new session listens anew
    // (outside a transaction, where nothing it does can spoil the clerk's work). What the others
    // committed while this program had no session was never announced to it: the lists read again.
    if (c.isOpen() && !c.impl()->lost() && !c.inTransaction()) {
        try {
            watchChanges();
            announceChanges();
        } catch (const DataError &) {
        }
    }
}

namespace {
// How often a batch of notices that met a dialog's transaction looks whether it has ended.
constexpr int TransactionLookMs = 40;
} // namespace

void Tdm::announceChanges()
{
    // The first notice of a batch sets the time; those after it join it.
    if (!m_changesSignal.isActive())
        m_changesSignal.start(ChangeDelayMs);
}

void Tdm::changesArrived()
{
    // A dialog's transaction under way: its lists are read soon after it ends.
    if (Database1.inTransaction()) {
        m_changesSignal.start(TransactionLookMs);
        return;
    }
    // Each cursor reads its row again (one another clerk removed leaves it on the first), except the
    // one being edited.
    for (TableCursor *t : tables()) {
        if (!t->isOpen() || t->isEditing())
            continue;
        try {
            t->refresh();
        } catch (const DataError &) {
            // The next action of the clerk meets the fault and tells it.
            return;
        }
    }
    emit registerChanged();
}

void Tdm::OpenTables()
{
    for (TableCursor *t : tables())
        OpenTableWithRepair(t);
    emit tablesReopened();
}

void Tdm::CloseTables()
{
    for (TableCursor *t : tables()) {
        t->close();
        if (Database1.isOpen())
            Database1.detachTable(t->definition());
    }
    emit tablesReopened();
}

void Tdm::OpenTableWithRepair(TableCursor *table)
{
    const TableDef &def = table->definition();
    m_closedReasons.remove(def.fileName);
    QString why;
    const Database::OpenResult first = Database1.attachTable(def, &why);
    if (first == Database::OpenResult::Unavailable)
        return;
    if (first == Database::OpenResult::Busy) {
        // Held by another program beyond the wait: sound as far as anyone knows, so never repaired.
        m_closedReasons.insert(def.fileName, StorageErrors::inUse());
        return;
    }
    if (first == Database::OpenResult::TooNew || first == Database::OpenResult::Foreign) {
        m_closedReasons.insert(def.fileName, QString(why).replace(QLatin1Char('\r'), QLatin1Char(' ')));
        ShowMsg(why);
        return;
    }
    if (first == Database::OpenResult::Damaged) {
        // The repair replaces the file: only with the folder taken (a reading command takes it for the
        // repair) and the table in nobody else's hands.
        DataFolderLock forRepair(dataFolder());
        if (!DataFolderLock::isHeldHere(dataFolder()) && forRepair.tryLock() == DataFolderLock::Result::Held) {
            m_closedReasons.insert(def.fileName,
                                   QStringLiteral("la tabella è danneggiata e non può essere riparata ora. ") + forRepair.heldMessage());
            return;
        }
        // A folder that cannot be written (or a table another program holds) cannot be repaired now: the
        // table stays closed with the reason, and the sound tables still open.
        const QString blocked = StorageErrors::whyNotReplaceable(Database1.tablePath(def));
        if (!blocked.isEmpty()) {
            m_closedReasons.insert(def.fileName, QStringLiteral("la tabella è danneggiata e non può essere riparata ora: ") + blocked);
            ShowMsg(QStringLiteral("Attenzione la Tabella \"%1\" risulta danneggiata e non può essere riparata ora:\r%2.\r"
                                   "Quando il problema sarà risolto, utilizzare il menu Utilità e la funzione\r"
                                   "Riparazione archivi per ripristinarla.")
                        .arg(def.fileName, blocked));
            return;
        }
        std::unique_ptr<RepairObserver> observer = repairObserverFactory ? repairObserverFactory() : nullptr;
        ui().processEvents();
        const auto result = TableRepair::repair(Database1.tablePath(def), [&](int percent) {
            if (observer)
                observer->progress(def.fileName, percent);
        });
        if (!result.ok) {
            ShowMsg(QStringLiteral("Attenzione la Tabella \"%1\" risulta danneggiata\rin modo irreversibile oppure é in uso "
                                   "da un altro\rUtente. Utilizzare il menu Utilità e la funzione\rRiparazione archivi "
                                   "per ripristinarla.")
                        .arg(def.fileName));
        } else if (!result.complete()) {
            // Rows were lost: the clerk is told how many were recovered and what to do.
            ShowMsg((QStringList{TableRepair::repairedLine(def.fileName)} + TableRepair::outcomeLines(result)).join(QLatin1Char('\r')));
        }
        observer.reset();
        QString error;
        if (Database1.attachTable(def, &error) != Database::OpenResult::Opened)
            throw DataError(QStringLiteral("Impossibile aprire la tabella %1: %2").arg(def.fileName, error));
    }
    if (Database1.schemaVersion(def) < Schema::Version) {
        // A file laid out by an earlier version: the indexes it lacks take a while on a large table.
        constexpr qint64 LargeFile = 8 * 1024 * 1024;
        std::unique_ptr<RepairObserver> observer;
        if (repairObserverFactory && QFileInfo(Database1.tablePath(def)).size() > LargeFile)
            observer = repairObserverFactory();
        const int from = Database1.schemaVersion(def);
        try {
            Database1.upgradeTable(def, [&](int percent) {
                if (observer) {
                    observer->progress(def.fileName, percent);
                    ui().processEvents();
                }
            });
        } catch (const DataError &e) {
            // The steps run in one transaction, so the file is still whole at its earlier layout. One that
            // has every column the program reads works as it is (only slower, or with the rows it had)
            // and the next opening tries again: a folder that cannot be written, the register not at
            // hand. One that lacks a column is not used by statements written for the new layout. (Past
            // the commit only the room for the page checksums is made: a failure there leaves the file
            // laid out anew.)
            const bool hasEveryColumn = std::none_of(def.fields.cbegin(), def.fields.cend(),
                                                     [&](const FieldDef &f) { return f.since > from; });
            const bool laidOut = Database1.schemaVersion(def) >= Schema::Version;
            if (!laidOut && !hasEveryColumn) {
                Database1.detachTable(def);
                const QString reason = QStringLiteral("la struttura della tabella (versione %1) non può essere aggiornata alla "
                                                      "versione %2: %3")
                                           .arg(from)
                                           .arg(Schema::Version)
                                           .arg(TableFiles::reason(e));
                m_closedReasons.insert(def.fileName, reason);
                ShowMsg(QStringLiteral("Il file %1 non viene aperto: %2.\rUtilizzare il menu Utilità e la funzione Riparazione "
                                       "archivi per ricostruire la tabella.")
                            .arg(def.fileName, reason));
                return;
            }
        }
    }
    table->open();
}

QString Tdm::closedReason(const TableCursor *table) const
{
    return m_closedReasons.value(table->definition().fileName);
}

void Tdm::LoadSettings()
{
    Settings::load(AppPath);
}

void Tdm::SaveSettings()
{
    try {
        Settings::save(AppPath);
    } catch (const std::exception &e) {
        ui().showError(QString::fromUtf8(e.what()));
    }
}

void Tdm::ShowMsg(const QString &text)
{
    ui().showMessage(text);
}

void Tdm::Delay(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 wait = qint64(seconds * 1000);
    while (timer.elapsed() < wait) {
        ui().processEvents();
        QThread::msleep(ulong(std::clamp<qint64>(wait - timer.elapsed(), 1, 15)));
    }
}

void Tdm::ttRICHIESTEAfterInsert(TableCursor &richieste)
{
    richieste.setFieldValue(QStringLiteral("NUM_TRASM"), 1);
    richieste.setFieldValue(QStringLiteral("PADRE"), 0);
    richieste.setFieldValue(QStringLiteral("DATA_CREAZIONE"), QDate::currentDate());
}

void Tdm::ttRICHIEDENTICalcFields(Record &r)
{
    if (r.text(QStringLiteral("TIPO_RICHIEDENTE")) == QLatin1String("P"))
        r.setValue(QStringLiteral("CDENOM"),
                   r.text(QStringLiteral("PERS_COGNOME")) + QLatin1Char(' ') + r.text(QStringLiteral("PERS_NOME")));
    else
        r.setValue(QStringLiteral("CDENOM"), r.text(QStringLiteral("DENOMINAZIONE")));
}
