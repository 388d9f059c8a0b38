/*
 * Keeps the bytes of transmission files in a register table on a server, so every program on the
 * register can read them back. Each entry point first asks `kept` (or, in `dropUnnamed`, `usable`
 * directly), which needs a server connection and a role allowed to read, insert and delete in the
 * table. `store` deletes and then streams the file in with COPY, `size` and `read` look up one
 * copy, and `dropUnnamed` deletes copies that no communication names any more.
 */
#include "data/TransmissionCopies.h"

#include "base/DataError.h"
#include "data/Database.h"
#include "data/StorageErrors.h"
#include "data/queries/TableInserter.h"

#include <QDir>
#include <QFile>

namespace TransmissionCopies {

namespace {

// The table is there and this role may use it (made by another role, it may not).
bool usable(Connection &c)
{
    // `to_regclass` gives null for a missing table, and coalesce turns the resulting null into
    // false; the name is lowercased because PostgreSQL folds unquoted identifiers to lowercase.
    return c
        .scalar(QStringLiteral("SELECT coalesce(has_table_privilege(to_regclass(?), 'SELECT, INSERT, DELETE'), false)"),
                {QString::fromLatin1(TableName).toLower()})
        .toBool();
}

} // namespace

bool kept(Database &db)
{
    return db.onServer() && usable(db.connection());
}

void store(Database &db, qint64 denuncia, const QString &nomeFile, const QString &path)
{
    if (!kept(db))
        return;
    auto unreadable = [&] {
        return DataError(QStringLiteral("Impossibile leggere il file %1 per salvarlo nell'archivio: %2.")
                             .arg(QDir::toNativeSeparators(path), StorageErrors::fileReason(path)));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    Connection &c = db.connection();
    // Deleting by communication alone, whatever the name, leaves the COPY row as its only copy.
    c.exec(QStringLiteral("DELETE FROM %1 WHERE ID_DENUNCIA = ?").arg(QLatin1String(TableName)), {denuncia});
    // Streamed: a file of many requests is never held whole, nor twice, in memory.
    bool started = false, done = false;
    // COPY text format: tab between columns, newline ending the row; the escaped backslash reaches
    // the server as the `\x` prefix of a hex bytea, then each 1 MiB read follows as hex (bytes
    // "AB" become "4142").
    c.copyIn(QStringLiteral("COPY %1 (ID_DENUNCIA, NOME_FILE, CONTENUTO) FROM STDIN").arg(QLatin1String(TableName)),
             [&](QByteArray &chunk) {
                 if (done)
                     return false;
                 if (!started) {
                     started = true;
                     chunk = QByteArray::number(denuncia) + '\t';
                     appendCopyText(chunk, nomeFile.toUtf8());
                     chunk += "\t\\\\x";
                     return true;
                 }
                 const QByteArray bytes = file.read(1 << 20);
                 if (bytes.isEmpty()) {
                     // An empty read is either end of file or a read error; the error ends the
                     // copy with an exception.
                     if (file.error() != QFileDevice::NoError)
                         throw unreadable();
                     chunk = "\n";
                     done = true;
                     return true;
                 }
                 chunk = bytes.toHex();
                 return true;
             });
}

qint64 size(Database &db, qint64 denuncia, const QString &nomeFile)
{
    if (!kept(db))
        return -1;
    const QVariant n = db.connection().scalar(
        QStringLiteral("SELECT octet_length(CONTENUTO) FROM %1 WHERE ID_DENUNCIA = ? AND NOME_FILE = ?").arg(QLatin1String(TableName)),
        {denuncia, nomeFile});
    // Both a missing row and a null column give -1.
    return n.isNull() ? -1 : n.toLongLong();
}

std::optional<QByteArray> read(Database &db, qint64 denuncia, const QString &nomeFile)
{
    if (!kept(db))
        return std::nullopt;
    Statement s(db.connection(), QStringLiteral("SELECT encode(CONTENUTO, 'hex') FROM %1 WHERE ID_DENUNCIA = ? AND NOME_FILE = ?")
                                     .arg(QLatin1String(TableName)));
    s.bind(1, denuncia).bind(2, nomeFile);
    if (!s.step())
        return std::nullopt;
    return QByteArray::fromHex(s.utf8(0).toByteArray());
}

void dropUnnamed(Connection &c)
{
    if (!c.onServer() || !usable(c))
        return;
    // Keeps only copies whose pair of ID_DENUNCIA and NOME_FILE still matches a row of DENUNCE.
    c.exec(QStringLiteral("DELETE FROM %1 f WHERE NOT EXISTS (SELECT 1 FROM DENUNCE d WHERE d.ID_DENUNCIA = f.ID_DENUNCIA "
                          "AND d.NOME_FILE = f.NOME_FILE)")
               .arg(QLatin1String(TableName)));
}

} // namespace TransmissionCopies
