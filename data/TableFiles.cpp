#include "data/TableFiles.h"

#include "base/DurableFile.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace TableFiles {

namespace {

QString journalOf(const QString &tableFile)
{
    return tableFile + QStringLiteral("-journal");
}

// A journal that the engine would play back: one whose header was written. A journal begins with
// zeros until the engine has synced it; such a one was never applied to the table and is ignored.
bool hasHotJournal(const QString &tableFile)
{
    QFile journal(journalOf(tableFile));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    char first = 0;
    return journal.getChar(&first) && first != 0;
}

const QString AsideFolder = QStringLiteral(".sostituiti");
const QByteArray IntentHeader = "TARVIDO-RIPRISTINO 1";

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

DataError cannotReplace(const QString &path)
{
    return DataError(QStringLiteral("Impossibile sostituire il file %1: il file è forse in uso da un altro programma o la "
                                    "cartella è in sola lettura.")
                         .arg(native(path)));
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Moves one staged file in: the file it replaces and that file's journal (which belongs to the old
// contents and would spoil the new ones) go aside first. Each step is skipped when already done,
// so a stop anywhere is completed by running it again.
bool placeOne(const QDir &dest, const QDir &stage, const QDir &aside, const QString &name)
{
    const QString target = dest.filePath(name);
    const QString journal = journalOf(target);
    if (exists(target) && !DurableFile::renameOnly(target, aside.filePath(name)))
        return false;
    if (exists(journal) && !DurableFile::renameOnly(journal, aside.filePath(name + QStringLiteral("-journal"))))
        return false;
    return DurableFile::renameOnly(stage.filePath(name), target);
}

} // namespace

void replaceFiles(const QString &folder, const QString &stagingFolder, const QStringList &names)
{
    const QDir dest(folder);
    const QDir stage(stagingFolder);
    const QDir aside(stage.filePath(AsideFolder));
    const QString intent = dest.filePath(QLatin1String(RestoreIntentName));

    // The new files and their names are on the disk before anything refers to them.
    for (const QString &name : names) {
        if (!DurableFile::syncFile(stage.filePath(name)))
            throw DataError(QStringLiteral("Impossibile scrivere sul disco il file %1.").arg(native(stage.filePath(name))));
    }
    if (!QDir().mkpath(aside.path()) || !DurableFile::syncFolder(stage.path()) || !DurableFile::syncFolder(dest.path()))
        throw DataError(QStringLiteral("Impossibile scrivere sul disco nella cartella %1.").arg(native(folder)));

    QByteArray record = IntentHeader + '\n' + dest.relativeFilePath(stage.path()).toUtf8() + '\n';
    for (const QString &name : names)
        record += name.toUtf8() + '\n';
    if (!DurableFile::writeWhole(intent, record))
        throw DataError(QStringLiteral("Impossibile scrivere il file %1.").arg(native(intent)));

    // From here a stop is completed by the next opening.
    QStringList placed;
    for (const QString &name : names) {
        if (placeOne(dest, stage, aside, name)) {
            placed << name;
            continue;
        }
        // Not a stop but a refusal of the system: the old files go back, and the record with them.
        const QString failed = dest.filePath(name);
        placed << name;
        for (auto it = placed.crbegin(); it != placed.crend(); ++it) {
            const QString target = dest.filePath(*it);
            if (!exists(stage.filePath(*it)) && exists(target))
                DurableFile::renameOnly(target, stage.filePath(*it));
            if (exists(aside.filePath(*it)))
                DurableFile::renameOnly(aside.filePath(*it), target);
            if (exists(aside.filePath(*it + QStringLiteral("-journal"))))
                DurableFile::renameOnly(aside.filePath(*it + QStringLiteral("-journal")), journalOf(target));
        }
        DurableFile::syncFolder(dest.path());
        DurableFile::remove(intent);
        QDir(stage.path()).removeRecursively();
        throw cannotReplace(failed);
    }
    if (!DurableFile::syncFolder(dest.path()))
        throw DataError(QStringLiteral("Impossibile scrivere sul disco nella cartella %1.").arg(native(folder)));
    DurableFile::remove(intent);
    QDir(stage.path()).removeRecursively();
}

void finishInterruptedRestore(const QString &folder)
{
    const QDir dest(folder);
    const QString intent = dest.filePath(QLatin1String(RestoreIntentName));
    QFile f(intent);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    // The record is written whole or not at all; one that is not ours is left to the person.
    if (lines.size() < 3 || lines.at(0) != IntentHeader)
        return;
    const QString stagingName = QString::fromUtf8(lines.at(1));
    if (stagingName.isEmpty() || stagingName.contains(QLatin1Char('/')) || stagingName.contains(QLatin1Char('\\'))
        || stagingName.startsWith(QLatin1String("..")))
        return;
    const QDir stage(dest.filePath(stagingName));
    const QDir aside(stage.filePath(AsideFolder));
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QString name = QString::fromUtf8(lines.at(i));
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            continue;
        if (!exists(stage.filePath(name)))
            continue; // already in place
        if (!QDir().mkpath(aside.path()) || !placeOne(dest, stage, aside, name))
            throw DataError(QStringLiteral("Il ripristino interrotto nella cartella %1 non può essere completato: %2")
                                .arg(native(folder), cannotReplace(dest.filePath(name)).message()));
    }
    if (!DurableFile::syncFolder(dest.path()) || !DurableFile::remove(intent))
        throw DataError(QStringLiteral("Il ripristino interrotto nella cartella %1 non può essere completato: impossibile "
                                       "scrivere nella cartella.")
                            .arg(native(folder)));
    QDir(stage.path()).removeRecursively();
}

QString problem(const QString &path, const TableDef &table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("non può essere letto");
    const QByteArray header = file.read(100);
    file.close();
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QStringLiteral("non è un file di database");
    // Bytes 18 and 19: the file format versions, 1 for a rollback journal, 2 for a write-ahead log.
    if (header.at(18) != 1 || header.at(19) != 1)
        return QStringLiteral("non è un file di database del programma");
    try {
        Connection c;
        c.open(path, SQLITE_OPEN_READONLY);
        const QString foreign = Schema::foreignObject(c, QStringLiteral("main"), table);
        if (!foreign.isEmpty())
            return foreign;
        if (c.scalar(QStringLiteral("PRAGMA quick_check(1)")).toString() != QLatin1String("ok"))
            return QStringLiteral("è danneggiato");
    } catch (const DataError &e) {
        if (StorageErrors::isBusy(e.code()))
            return QStringLiteral("è in uso da un altro programma");
        return e.isDamage() ? QStringLiteral("è danneggiato") : QStringLiteral("non è un file di database valido");
    }
    return QString();
}

void settle(const QString &folder)
{
    finishInterruptedRestore(folder);
    const QDir dir(folder);
    bool interrupted = false;
    for (const TableDef *t : Schema::all())
        interrupted = interrupted || hasHotJournal(dir.filePath(t->fileName));
    if (!interrupted)
        return;
    try {
        // Reading a table whose journal is hot makes the engine roll the transaction back.
        Database db;
        db.open(folder);
        for (const TableDef *t : Schema::all())
            db.attachTable(*t);
        db.close();
    } catch (const DataError &) {
        // What matters is whether the journals are gone: checked below.
    }
    for (const TableDef *t : Schema::all()) {
        if (hasHotJournal(dir.filePath(t->fileName)))
            throw DataError(QStringLiteral("La tabella %1 ha una modifica interrotta che non è stato possibile annullare: "
                                           "la cartella %2 è forse in sola lettura o in uso da un altro programma.")
                                .arg(t->fileName, QDir::toNativeSeparators(folder)));
    }
}

qint64 rowCount(Database &db, const TableDef &table)
{
    return db.connection().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table.name)).toLongLong();
}

QString reason(const DataError &error)
{
    if (error.code() == 0)
        return error.message(); // the program's own text
    const QString text = StorageErrors::reason(error.code());
    return text.isEmpty() ? QStringLiteral("errore del database (codice %1)").arg(error.code()) : text;
}

} // namespace TableFiles
