#include "data/TableFiles.h"

#include "data/Database.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace TableFiles {

namespace {

QString declaredType(FieldType type)
{
    switch (type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::SmallInt: return QStringLiteral("INTEGER");
    case FieldType::Text:
    case FieldType::Date: break;
    }
    return QStringLiteral("TEXT");
}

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

} // namespace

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
        const int tables = c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? "
                                                   "COLLATE NOCASE"),
                                    {table.name})
                               .toInt();
        if (tables != 1)
            return QStringLiteral("non contiene la tabella %1").arg(table.name);
        if (c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')")).toInt() > 0)
            return QStringLiteral("contiene oggetti che il programma non crea");
        Statement columns(c, QStringLiteral("SELECT name, upper(type), pk FROM pragma_table_info(?)"));
        columns.bind(1, table.name);
        int i = 0;
        bool same = true;
        while (columns.step()) {
            if (i >= table.fields.size()) {
                same = false;
                break;
            }
            const FieldDef &f = table.fields.at(i++);
            same = same && columns.value(0).toString().compare(f.name, Qt::CaseInsensitive) == 0
                   && columns.value(1).toString() == declaredType(f.type)
                   && (columns.value(2).toInt() != 0) == (f.type == FieldType::AutoInc);
        }
        if (!same || i != table.fields.size())
            return QStringLiteral("non ha le colonne previste della tabella %1").arg(table.name);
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
