#include "maintenance/BackupRestore.h"

#include "base/DataError.h"
#include "base/StoredPaths.h"
#include "base/Ui.h"
#include "data/Clerks.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"
#include "data/TableFiles.h"
#include "data/Tdm.h"
#include "maintenance/BackupRestoreView.h"
#include "maintenance/ZipArchive.h"
#include "maintenance/ZipError.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Puts the page back however an operation ends: enabled, bar at 0 and hidden, normal cursor.
class PageGuard
{
public:
    explicit PageGuard(BackupRestoreView &view) : m_view(view)
    {
        ui().setBusy(true);
        m_view.setRunning(true);
        m_view.clearLog();
    }
    ~PageGuard()
    {
        m_view.setRunning(false);
        ui().setBusy(false);
    }
    PageGuard(const PageGuard &) = delete;
    PageGuard &operator=(const PageGuard &) = delete;

private:
    BackupRestoreView &m_view;
};

ZipArchive::Callbacks callbacksFor(BackupRestoreView &view, const QString &filePrefix, const TableFiles::Store &store)
{
    ZipArchive::Callbacks c;
    c.fileStarted = [&view, filePrefix, &store](const QString &path) {
        view.appendLog(filePrefix + store.shown(QDir::fromNativeSeparators(path)));
        ui().processEvents();
    };
    c.totalPercent = [&view](int percent) {
        view.setProgress(percent);
        ui().processEvents();
    };
    return c;
}

// The folder part of a path, with its trailing separator ("" when it has none).
QString folderPart(const QString &path)
{
    int cut = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = qMax(cut, path.lastIndexOf(QLatin1Char(':'))); // "C:ARCHIVIO.ZIP"
#endif
    return path.left(cut + 1);
}

// The largest table file a restore accepts. One million applicants take 148 MB (genera-demo): this
// holds over three million, more than any municipality's register, and stops an archive entry that
// would fill the disk before its contents could be checked.
constexpr qint64 MaxTableFileSize = qint64(512) << 20;

} // namespace

bool BackupRestore::IsFloppyPath(const QString &path)
{
    const QString drive = path.left(2).toUpper();
    return drive == QLatin1String("A:") || drive == QLatin1String("B:");
}

bool BackupRestore::floppyOffered()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString BackupRestore::proposedName(bool floppy, bool includeDate, const QDate &today) const
{
    QString name = floppy ? QStringLiteral("A:\\") : QDir::toNativeSeparators(m_backupFolder);
    name += m_archiveBaseName;
    if (includeDate)
        name += QLatin1Char('_') + today.toString(QStringLiteral("ddMMyy"));
    return name + QLatin1Char('.') + m_archiveExtension;
}

QString BackupRestore::fileFilter() const
{
    return QStringLiteral("Backup files (*.%1)").arg(m_archiveExtension);
}

QString BackupRestore::restoreBrowseFolder() const
{
    const QString backups = m_programFolder + QStringLiteral("Salvataggi");
    return QFileInfo(backups).isDir() ? backups : m_programFolder;
}

bool BackupRestore::RunBackup(const QString &archiveName, BackupRestoreView &view) const
{
    PageGuard guard(view);
    if (archiveName.trimmed().isEmpty()) {
        ui().messageBox(QStringLiteral("Errore"), QStringLiteral("Attenzione la directory di destinazione non non è valida."),
                        Ui::Icon::Error);
        return false;
    }
    const QString path = QDir::fromNativeSeparators(archiveName);
    const QString folder = folderPart(path);
    if (!IsFloppyPath(archiveName) && StoredPaths::liesInside(path, m_dataFolder)) {
        ui().messageBox(QStringLiteral("Errore"),
                        QStringLiteral("Attenzione l'archivio non può essere salvato nella cartella dei dati ")
                            + QDir::toNativeSeparators(m_dataFolder) + QStringLiteral(": scegliere un'altra cartella."),
                        Ui::Icon::Error);
        return false;
    }
    // A name without a folder lies in the current folder, which exists.
    if (!IsFloppyPath(archiveName) && !folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString shown = QDir::toNativeSeparators(folder);
        if (!ui().askYesNo(QStringLiteral("Attenzione"),
                           QStringLiteral("Attenzione la directory ") + shown + QStringLiteral(" non esiste. Creare la directory?"),
                           Ui::Icon::Warning, true))
            return false;
        // One level only: the parent must exist already.
        if (!QDir().mkdir(folder)) {
            ui().messageBox(QStringLiteral("Errore"), QStringLiteral("Errore durante la creazione della directory ") + shown,
                            Ui::Icon::Error);
            return false;
        }
    }
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isDir()) {
        if (!ui().askYesNo(QStringLiteral("Attenzione"),
                           QStringLiteral("Attenzione il file ") + archiveName + QStringLiteral(" già esiste. Sovrascrivere il file?"),
                           Ui::Icon::Warning, true))
            return false;
        // The old archive is replaced only once the new one is complete.
    }
    if (!m_backupFolder.isEmpty())
        ZipArchive::removePartialArchives(m_backupFolder);
    // The archive holds the tables as last committed, each one a table the restore accepts.
    TableFiles::Store store(m_programFolder, m_dataFolder);
    QString tables;
    try {
        tables = store.tableFiles(true);
    } catch (const DataError &e) {
        ui().messageBox(QStringLiteral("Errore"), QStringLiteral("Salvataggio non eseguito.\r") + e.message(), Ui::Icon::Error);
        return false;
    }
    const int n = ZipArchive::create(path, tables, m_filetypes, callbacksFor(view, QStringLiteral("Inserimento file..."), store));
    ui().messageBox(QStringLiteral("Salvataggio Archivio"),
                    QStringLiteral("Salvataggio archivio eseguito con successo.\rTotale files archiviati: ") + QString::number(n)
                        + QStringLiteral("\r\rArchivio di salvataggio scaricato in:\r") + archiveName,
                    Ui::Icon::Information);
    view.appendLog(QStringLiteral("Archivio di salvataggio salvato in:"));
    view.appendLog(archiveName);
    view.appendLog(QStringLiteral("Salvataggio terminato con successo."));
    return true;
}

bool BackupRestore::confirmRestore()
{
    return ui().askYesNo(QStringLiteral("Ripristino archivio di Backup"),
                         QStringLiteral("Attenzione tutti i dati dell'archivio\rcorrente saranno sostituiti con i dati di "
                                        "backup.\rContinuare con l'operazione di ripristino?"),
                         Ui::Icon::Warning, true);
}

QString BackupRestore::SafetyCopyFolder() const
{
    if (!m_programFolder.isEmpty())
        return m_programFolder + QStringLiteral("Salvataggi/");
    // Without a program folder, the one that holds the data folder.
    return QFileInfo(QDir::cleanPath(m_dataFolder)).absolutePath() + QStringLiteral("/Salvataggi/");
}

QString BackupRestore::saveCurrentTables(TableFiles::Store &store, const QDateTime &now) const
{
    // The tables as last committed: a transaction cut off by a crash is rolled back first.
    QString tables;
    try {
        tables = store.tableFiles(false);
    } catch (const DataError &e) {
        throw ZipError(e.message() + QStringLiteral(" Ripristino non eseguito: nessun file è stato modificato."));
    }
    if (!store.holdsTables())
        return QString(); // nothing to keep
    const QString folder = SafetyCopyFolder();
    if (!QDir().mkpath(folder))
        throw ZipError(QStringLiteral("Impossibile creare la cartella %1 per la copia dei dati attuali. Ripristino non "
                                      "eseguito: nessun file è stato modificato.")
                           .arg(QDir::toNativeSeparators(folder)));
    const QString base = QStringLiteral("PRIMA_DEL_RIPRISTINO_") + now.toString(QStringLiteral("yyyyMMdd_HHmm"));
    QString name = folder + base + QStringLiteral(".ZIP");
    for (int i = 2; QFileInfo::exists(name); ++i)
        name = folder + base + QStringLiteral("_%1.ZIP").arg(i);
    ui().processEvents();
    try {
        // Stored, not compressed: the copy is a safety net taken at every restore, and compressing it
        // would more than double the restore's time.
        ZipArchive::create(name, tables, {QStringLiteral("*.dat"), QStringLiteral("*.idx")}, {}, 0);
    } catch (const ZipError &e) {
        throw ZipError(QStringLiteral("Impossibile salvare i dati attuali prima del ripristino: ") + e.message()
                       + QStringLiteral(" Ripristino non eseguito: nessun file è stato modificato."));
    }
    return name;
}

bool BackupRestore::RunRestore(const QString &archiveName, BackupRestoreView &view) const
{
    PageGuard guard(view);
    const QString path = QDir::fromNativeSeparators(archiveName);
    if (!QFileInfo(path).isFile()) {
        ui().messageBox(QStringLiteral("Attenzione"), QStringLiteral("Attenzione il file ") + archiveName + QStringLiteral(" non esiste."),
                        Ui::Icon::Error);
        return false;
    }
    // On a server, not while other clerks work on the register.
    if (const QString refused = Clerks::restoreRefusal(m_programFolder, Tdm::serverPassword); !refused.isEmpty()) {
        ui().messageBox(QStringLiteral("Errore"), refused, Ui::Icon::Error);
        return false;
    }
    // The tables are replaced only when nobody else has them open and they can be written.
    TableFiles::Store store(m_programFolder, m_dataFolder);
    const QString blocked = store.whyNotReplaceable();
    if (!blocked.isEmpty()) {
        ui().messageBox(QStringLiteral("Errore"), QStringLiteral("Ripristino non eseguito: ") + blocked, Ui::Icon::Error);
        return false;
    }
    // On a server the register is the restore's alone until it ends: connected clerks keep it from
    // starting, and nobody connects while it runs. Its own connection holds the claim (the program's
    // other connections are closed before a restore), and the claim goes with that connection.
    if (Connection *server = store.serverConnection()) {
        try {
            Clerks::takeWholeClaim(*server);
        } catch (const DataError &e) {
            ui().messageBox(QStringLiteral("Errore"), e.message(), Ui::Icon::Error);
            return false;
        }
    }
    // Only the program's tables are restored, each one checked before any is replaced.
    ZipArchive::ExtractRules rules;
    rules.targetName = [&view](const QString &name) {
        const TableDef *t = Schema::find(name);
        if (t && t->fileName.compare(name, Qt::CaseInsensitive) == 0)
            return t->fileName;
        view.appendLog(QStringLiteral("File ignorato, non è una tabella del programma: ") + name);
        return QString();
    };
    rules.check = [](const QString &name, const QString &staged) { return TableFiles::restoreProblem(staged, *Schema::find(name)); };
    rules.maxEntrySize = MaxTableFileSize;
    // Tables of two moments would not fit together: all five or none.
    for (const TableDef *t : Schema::all())
        rules.required << t->fileName;
    // The tables about to be replaced are kept in an ordinary backup archive first.
    QString safetyCopy;
    rules.beforeReplace = [&] { safetyCopy = saveCurrentTables(store); };
    const int n = ZipArchive::extract(path, store.restoreFolder(), callbacksFor(view, QString(), store), rules);
    try {
        store.completeRestore();
    } catch (const DataError &e) {
        ui().messageBox(QStringLiteral("Errore"),
                        QStringLiteral("Ripristino non eseguito: ") + e.message()
                            + QStringLiteral("\rNessun dato è stato modificato: i dati restano quelli di prima del ripristino."),
                        Ui::Icon::Error);
        return false;
    }
    const QString shownCopy = QDir::toNativeSeparators(safetyCopy);
    ui().messageBox(QStringLiteral("Ripristino Archivio"),
                    QStringLiteral("Riristino archivio eseguito con successo.\rTotale files ripristinati: ") + QString::number(n)
                        + (safetyCopy.isEmpty() ? QString()
                                                : QStringLiteral("\r\rI dati sostituiti sono stati salvati nell'archivio:\r") + shownCopy),
                    Ui::Icon::Information);
    view.appendLog(QStringLiteral("Archivio ripristinato :") + archiveName);
    view.appendLog(QStringLiteral("Ripristino avvenuto con successo."));
    if (!safetyCopy.isEmpty())
        view.appendLog(QStringLiteral("Copia di sicurezza dei dati sostituiti: ") + shownCopy);
    return true;
}
