#include "data/TableFiles.h"

#include "base/DurableFile.h"
#include "base/Settings.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"
#include "data/Tdm.h"
#include "data/postgresql/PgEngine.h"
#include "data/queries/TableInserter.h"
#include "data/sqlite/PageChecksum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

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

QString restoreProblem(const QString &path, const TableDef &table)
{
    // A table this program would refuse to open is refused now, not after it replaced a good one.
    const int version = Database::fileSchemaVersion(path);
    if (version > Schema::Version)
        return Database::newerLayoutText(version)
               + QStringLiteral(": aggiornare il programma con la funzione Ricerca aggiornamenti, poi ripetere il ripristino");
    return problem(path, table);
}

QString serverOf(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return QString();
    const Settings::Archive archive = Settings::archive(programFolder);
    if (!archive.server)
        return QString();
    const QString described = PgEngine::describe(archive.connection);
    return QStringLiteral("server PostgreSQL (%1)").arg(described.isEmpty() ? archive.connection : described);
}

QString repairNotApplicable(const QString &programFolder)
{
    const QString server = serverOf(programFolder);
    if (server.isEmpty())
        return QString();
    return QStringLiteral("Gli archivi sono sul %1: la riparazione riguarda solo le tabelle della cartella dati e non si applica al "
                          "server, che custodisce da sé i propri dati. Nessuna modifica è stata fatta.")
        .arg(server);
}

namespace {

// Whether the table has a key column of its own, numbered by the engine (PROVVEDIMENTI has none).
bool hasKey(const TableDef &table)
{
    const FieldDef *key = table.field(table.key);
    return key && key->type == FieldType::AutoInc;
}

QString columnList(const TableDef &table)
{
    QStringList names;
    for (const FieldDef &f : table.fields)
        names << f.name;
    return names.join(QStringLiteral(", "));
}

// The engine's failure on a table file being written, raised as the data module raises it.
[[noreturn]] void failOn(Connection &file, int rc)
{
    file.fail(rc);
}

// One table of the server into a new table file: the rows in key order, then the indexes (built once
// over all the rows, not row by row) and the key sequence as the server has it.
void exportTable(Connection &server, const TableDef &table, const QString &path)
{
    QFile::remove(path);
    QFile::remove(journalOf(path));
    SingleFileDatabase file(path, SingleFileDatabase::Create);
    Connection &f = file.connection();
    f.exec(QStringLiteral("PRAGMA page_size = %1").arg(Schema::PageSize));
    PageChecksum::reserve(f.handle(), "main");
    // A file of a snapshot: when anything fails it is written again from the start.
    f.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    Transaction tr(f);
    f.exec(table.createSql());
    const int columns = int(table.fields.size());
    QString marks = QStringLiteral("?");
    for (int i = 1; i < columns; ++i)
        marks += QStringLiteral(",?");
    sqlite3_stmt *insert = nullptr;
    const QByteArray insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.name, columnList(table), marks).toUtf8();
    if (const int rc = sqlite3_prepare_v2(f.handle(), insertSql.constData(), -1, &insert, nullptr); rc != SQLITE_OK)
        failOn(f, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(insert, sqlite3_finalize);
    // The rows travel in batches through a cursor of the snapshot: never all of them in memory.
    // A table without a key of its own (PROVVEDIMENTI) in the order the program delivers it.
    const bool keyed = hasKey(table);
    server.exec(QStringLiteral("DECLARE tarvido_copia NO SCROLL CURSOR FOR SELECT %1 FROM %2 ORDER BY %3")
                    .arg(columnList(table), table.name, keyed ? table.key : Dialect::deliveryOrder(server, table.fields.first().name)));
    Statement fetch(server, QStringLiteral("FETCH 10000 FROM tarvido_copia"));
    for (bool more = true; more;) {
        more = false;
        fetch.reset();
        while (fetch.step()) {
            more = true;
            for (int i = 0; i < columns; ++i) {
                // Text into every column: an INTEGER column stores the number, as the data module does.
                const QByteArrayView v = fetch.utf8(i);
                const int rc = fetch.isNull(i) ? sqlite3_bind_null(insert, i + 1)
                                               : sqlite3_bind_text(insert, i + 1, v.data(), int(v.size()), SQLITE_STATIC);
                if (rc != SQLITE_OK)
                    failOn(f, rc);
            }
            if (const int rc = sqlite3_step(insert); rc != SQLITE_DONE)
                failOn(f, rc);
            sqlite3_reset(insert);
        }
    }
    server.exec(QStringLiteral("CLOSE tarvido_copia"));
    // The next key the server would give, so that a key deleted there is not given again here.
    const qint64 last = !keyed ? 0
                               : server
                                     .scalar(QStringLiteral(
                                                 "SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass), 0)"),
                                             {table.name.toLower(), table.key.toLower()})
                                     .toLongLong();
    if (last > 0) {
        f.exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table.name});
        f.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, max(?, coalesce((SELECT max(%1) FROM %2), 0)))")
                   .arg(table.key, table.name),
               {table.name, last});
    }
    for (const QString &sql : table.indexSql())
        f.exec(sql);
    f.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version));
    tr.commit();
}

// One table file's rows into the server's table of that name, through COPY, then the key sequence set
// after the highest key the file used.
void importTable(Connection &server, const TableDef &table, const QString &path)
{
    SingleFileDatabase file(path, SingleFileDatabase::ReadOnly);
    Connection &f = file.connection();
    const int columns = int(table.fields.size());
    sqlite3_stmt *select = nullptr;
    const QByteArray selectSql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columnList(table), table.name, table.key).toUtf8();
    if (const int rc = sqlite3_prepare_v2(f.handle(), selectSql.constData(), -1, &select, nullptr); rc != SQLITE_OK)
        failOn(f, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(select, sqlite3_finalize);
    constexpr qsizetype ChunkSize = 1 << 20;
    bool done = false;
    server.copyIn(QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table.name, columnList(table)), [&](QByteArray &chunk) {
        chunk.reserve(ChunkSize + 4096);
        while (!done && chunk.size() < ChunkSize) {
            const int rc = sqlite3_step(select);
            if (rc == SQLITE_DONE) {
                done = true; // a further step would start the query again
                break;
            }
            if (rc != SQLITE_ROW)
                failOn(f, rc);
            for (int i = 0; i < columns; ++i) {
                if (i > 0)
                    chunk += '\t';
                if (sqlite3_column_type(select, i) == SQLITE_NULL) {
                    chunk += "\\N";
                    continue;
                }
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(select, i));
                appendCopyText(chunk, QByteArrayView(text, sqlite3_column_bytes(select, i)));
            }
            chunk += '\n';
        }
        return !chunk.isEmpty();
    });
    if (!hasKey(table))
        return;
    // The file's own sequence counts keys of rows deleted since: none of them is given again.
    qint64 sequence = 0;
    {
        Statement s(f, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
        s.bind(1, table.name);
        if (s.step())
            sequence = s.value(0).toLongLong();
    }
    Dialect::followKeys(server, table.name, table.key, sequence);
}

// Brings the table files of `folder` written by an older version of the program to this version's layout,
// as the data module does at opening.
void upgradeFiles(const QString &folder)
{
    bool older = false;
    for (const TableDef *t : Schema::all())
        older = older || Database::fileSchemaVersion(QDir(folder).filePath(t->fileName)) < Schema::Version;
    if (!older)
        return;
    Database db;
    db.open(folder);
    for (const TableDef *t : Schema::all()) {
        QString why;
        if (db.attachTable(*t, &why) != Database::OpenResult::Opened)
            throw DataError(QStringLiteral("Il file %1 non può essere aperto: %2").arg(t->fileName, why));
    }
    for (const TableDef *t : Schema::all()) {
        if (db.schemaVersion(*t) < Schema::Version)
            db.upgradeTable(*t);
    }
    db.close();
}

} // namespace

void exportServer(Connection &server, const QString &folder)
{
    server.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    try {
        for (const TableDef *t : Schema::all())
            exportTable(server, *t, QDir(folder).filePath(t->fileName));
        server.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            server.rollback();
        } catch (const DataError &) {
            // The connection is gone: so is the transaction.
        }
        throw;
    }
}

void importServer(Connection &server, const QString &folder)
{
    upgradeFiles(folder);
    Transaction tr(server);
    QStringList names;
    bool truncate = true;
    for (const TableDef *t : Schema::all()) {
        names << t->name;
        truncate = truncate && server.scalar(QStringLiteral("SELECT has_table_privilege(?, 'TRUNCATE')"), {t->name.toLower()}).toBool();
    }
    // TRUNCATE is quick whatever the size; a role that may only write rows deletes them.
    if (truncate) {
        server.exec(QStringLiteral("TRUNCATE %1").arg(names.join(QStringLiteral(", "))));
    } else {
        server.exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(names.join(QStringLiteral(", "))));
        for (const QString &name : std::as_const(names))
            server.exec(QStringLiteral("DELETE FROM %1").arg(name));
    }
    for (const TableDef *t : Schema::all())
        importTable(server, *t, QDir(folder).filePath(t->fileName));
    tr.commit();
}

struct Store::Server
{
    QString conninfo;
    Database db;
    std::optional<QTemporaryDir> snapshot;
    std::optional<QTemporaryDir> staging;

    Connection &connection()
    {
        if (!db.isOpen())
            db.openServer(conninfo, Tdm::serverPassword);
        return db.connection();
    }
    static QString folderOf(std::optional<QTemporaryDir> &dir)
    {
        if (!dir)
            dir.emplace();
        if (!dir->isValid())
            throw DataError(QStringLiteral("Impossibile creare una cartella temporanea: %1").arg(dir->errorString()));
        return QDir(dir->path()).absolutePath() + QLatin1Char('/');
    }
};

Store::Store(const QString &programFolder, const QString &dataFolder) : m_dataFolder(dataFolder)
{
    if (programFolder.isEmpty())
        return;
    const Settings::Archive archive = Settings::archive(programFolder);
    if (!archive.server)
        return;
    m_server = std::make_unique<Server>();
    m_server->conninfo = archive.connection;
}

Store::~Store() = default;

QString Store::tableFiles(bool checked)
{
    if (m_server) {
        const QString folder = Server::folderOf(m_server->snapshot);
        exportServer(m_server->connection(), folder);
        return folder;
    }
    settle(m_dataFolder);
    if (checked) {
        for (const TableDef *t : Schema::all()) {
            const QString file = QDir(m_dataFolder).filePath(t->fileName);
            const QString why = QFileInfo::exists(file) ? problem(file, *t) : QString();
            if (!why.isEmpty())
                throw DataError(QStringLiteral("Il file %1 %2: utilizzare la funzione Riparazione archivi, poi ripetere il salvataggio.")
                                    .arg(t->fileName, why));
        }
    }
    return m_dataFolder;
}

bool Store::holdsTables() const
{
    if (m_server)
        return true;
    const QStringList masks{QStringLiteral("*.dat"), QStringLiteral("*.idx")};
    return !QDir(m_dataFolder).entryList(masks, QDir::Files | QDir::Hidden).isEmpty();
}

QString Store::whyNotReplaceable()
{
    if (m_server) {
        try {
            m_server->connection();
        } catch (const DataError &e) {
            return e.message() + QStringLiteral(" Nessun dato è stato modificato.");
        }
        return QString();
    }
    for (const TableDef *t : Schema::all()) {
        const QString table = QDir(m_dataFolder).filePath(t->fileName);
        const QString blocked = QFileInfo::exists(table) ? StorageErrors::whyNotReplaceable(table) : QString();
        if (!blocked.isEmpty())
            return QStringLiteral("la tabella %1 non può essere sostituita ora (%2). Nessun file è stato modificato.")
                .arg(t->fileName, blocked);
    }
    return QString();
}

Connection &Store::serverConnectionOpened()
{
    return m_server->connection();
}

QString Store::restoreFolder()
{
    return m_server ? Server::folderOf(m_server->staging) : m_dataFolder;
}

void Store::completeRestore()
{
    if (m_server)
        importServer(m_server->connection(), Server::folderOf(m_server->staging));
}

QString Store::shown(const QString &path) const
{
    return m_server ? QFileInfo(path).fileName() : QDir::toNativeSeparators(path);
}

QString reason(const DataError &error)
{
    if (error.code() == 0)
        return error.message(); // the program's own text
    const QString text = StorageErrors::reason(error.code());
    return text.isEmpty() ? QStringLiteral("errore del database (codice %1)").arg(error.code()) : text;
}

} // namespace TableFiles
