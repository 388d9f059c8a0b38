#include "data/ServerLayout.h"

#include "base/CsvReader.h"
#include "base/DataError.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"
#include "data/TransmissionCopies.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <optional>

namespace {

// Each table's comment says whose it is and which layout it carries.
const QString Mark = QStringLiteral("Tarvido, versione %1 degli archivi");

int versionOf(const QString &comment)
{
    static const QString prefix = Mark.section(QLatin1Char('%'), 0, 0);
    if (!comment.startsWith(prefix))
        return -1;
    bool ok = false;
    const int v = comment.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toInt(&ok);
    return ok ? v : -1;
}

// Rows of the delivered list into the table, several hundred to a statement.
void fill(Connection &c, const TableDef &table, const QString &csvPath)
{
    const QList<CsvReader::Record> records = CsvReader::readFile(csvPath);
    if (records.isEmpty())
        throw DataError(QStringLiteral("Il file %1 è vuoto.").arg(QDir::toNativeSeparators(csvPath)));
    const QStringList header = records.first().fields;
    QStringList names;
    QList<int> columns;
    for (const FieldDef &f : table.fields) {
        if (f.type == FieldType::AutoInc)
            continue;
        int found = -1;
        for (int i = 0; i < header.size(); ++i) {
            if (header.at(i).trimmed().compare(f.name, Qt::CaseInsensitive) == 0)
                found = i;
        }
        names << f.name;
        columns << found;
    }
    constexpr int RowsPerStatement = 500;
    for (qsizetype first = 1; first < records.size(); first += RowsPerStatement) {
        const qsizetype last = std::min<qsizetype>(records.size(), first + RowsPerStatement);
        QStringList rows;
        QVariantList params;
        for (qsizetype r = first; r < last; ++r) {
            const QStringList fields = records.at(r).fields;
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i) {
                const int col = columns.at(i);
                const QString v = col >= 0 && col < fields.size() ? fields.at(col).trimmed() : QString();
                const FieldDef *f = table.field(names.at(i));
                if (f->type == FieldType::Integer)
                    params << (col < 0 ? QVariant(1) : v.isEmpty() ? QVariant() : QVariant(v.toLongLong()));
                else
                    params << v;
                marks << QStringLiteral("?");
            }
            rows << QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        c.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(table.name, names.join(QLatin1Char(',')), rows.join(QLatin1Char(','))),
               params);
    }
}

// The bytes of the transmission files created (data/TransmissionCopies), beside the five tables and
// none of them: the backup's table files leave it out. Made with the five on a new database and added
// to one made before it; a role that may not create it works without (every PC then judges its own
// file), and two programs adding it at once are both content.
void prepareFileCopies(Connection &c)
{
    const QString name = QString::fromLatin1(TransmissionCopies::TableName);
    if (c.scalar(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {name.toLower()}).toBool()
        || !c.scalar(QStringLiteral("SELECT has_schema_privilege(current_schema(), 'CREATE')")).toBool())
        return;
    // In a transaction of its own unless the caller's (a new database's): the table comes whole or not at all.
    const bool own = !c.inTransaction();
    try {
        std::optional<Transaction> tr;
        if (own)
            tr.emplace(c);
        c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n  ID_DENUNCIA INTEGER PRIMARY KEY,\n  NOME_FILE TEXT COLLATE \"C\" "
                              "NOT NULL,\n  CONTENUTO BYTEA NOT NULL,\n  CREATO TIMESTAMPTZ NOT NULL DEFAULT now()\n)")
                   .arg(name));
        c.exec(QStringLiteral("COMMENT ON TABLE %1 IS 'Tarvido, file di trasmissione creati'").arg(name));
        try {
            // lz4 packs a file's records about as tightly as the default and stores them several times
            // faster; a server without it (older, or built without) keeps the default.
            Savepoint lz4(c);
            c.exec(QStringLiteral("ALTER TABLE %1 ALTER CONTENUTO SET COMPRESSION lz4").arg(name));
            lz4.release();
        } catch (const DataError &) {
        }
        if (tr)
            tr->commit();
    } catch (const DataError &) {
        // Another program added it meanwhile: it is there all the same.
        if (!own)
            throw;
    }
}

// An index of the table files in PostgreSQL's words: an expression stands in parentheses, and SQLite's
// "IS NOT" of a value is PostgreSQL's "IS DISTINCT FROM".
QString indexStatement(const TableDef &table, const IndexDef &i)
{
    const bool expression = i.columns.contains(QLatin1Char('('));
    QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                      .arg(i.unique ? QStringLiteral("UNIQUE ") : QString(), i.name, table.name,
                           expression ? QLatin1Char('(') + i.columns + QLatin1Char(')') : i.columns);
    if (!i.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + QString(i.where).replace(QLatin1String("IS NOT '"), QLatin1String("IS DISTINCT FROM '"));
    return sql;
}

// The program's tables of the current schema (name in upper case) with their comments.
QHash<QString, QString> marks(Connection &c)
{
    QHash<QString, QString> found;
    Statement s(c, QStringLiteral("SELECT upper(c.relname), coalesce(obj_description(c.oid, 'pg_class'), '') FROM pg_class c "
                                  "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                                  "AND c.relkind IN ('r', 'p', 'v', 'm', 'f') AND upper(c.relname) IN "
                                  "('DENUNCE', 'RICHIESTE', 'RICHIEDENTI', 'COMUNI', 'PROVVEDIMENTI')"));
    while (s.step())
        found.insert(s.value(0).toString(), s.value(1).toString());
    return found;
}

using Older = QList<std::pair<const TableDef *, int>>; // tables of an earlier layout, with theirs

// The tables among `found` (marks()) laid out by an earlier version.
Older olderTables(const QHash<QString, QString> &found)
{
    Older older;
    for (const TableDef *t : Schema::all()) {
        const int v = versionOf(found.value(t->name));
        if (v >= 0 && v < Schema::Version)
            older.append({t, v});
    }
    return older;
}

// Only the tables' owner (or a member of its role) may alter them.
void refuseUnlessOwner(Connection &c, const Older &older)
{
    QStringList notOwned, owners;
    for (const auto &[t, from] : std::as_const(older)) {
        Statement s(c, QStringLiteral("SELECT pg_get_userbyid(c.relowner), pg_has_role(c.relowner, 'USAGE') FROM pg_class c "
                                      "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                                      "AND upper(c.relname) = ?"));
        s.bind(1, t->name);
        if (s.step() && !s.value(1).toBool()) {
            notOwned << t->name;
            if (!owners.contains(s.value(0).toString()))
                owners << s.value(0).toString();
        }
    }
    if (!notOwned.isEmpty()) {
        const QString role = c.scalar(QStringLiteral("SELECT current_user")).toString();
        const QString database = c.scalar(QStringLiteral("SELECT current_database()")).toString();
        throw DataError(
            QStringLiteral("Il database %1 contiene le tabelle di una versione precedente del programma (versione %2) "
                           "che vanno aggiornate alla versione %3, e l'utente %4 non può modificare %5: solo il "
                           "proprietario delle tabelle (%6) può farlo.\rAvviare una volta il programma, o il comando "
                           "tarvido-cli info, con l'utente %6 nella CONNESSIONE di TARVIDO.INI: le tabelle vengono "
                           "aggiornate e i diritti degli altri utenti restano quelli di prima.")
                .arg(database)
                .arg(std::min_element(older.cbegin(), older.cend(), [](const auto &a, const auto &b) { return a.second < b.second; })
                         ->second)
                .arg(Schema::Version)
                .arg(role, notOwned.join(QStringLiteral(", ")), owners.join(QStringLiteral(", "))));
    }
}

// Any number: the key of the advisory lock that lets one program at a time lay the tables out anew.
constexpr qint64 UpgradeLock = 0x54415256494430; // "TARVID0"

// Brings tables of an earlier layout to the current one, in one transaction: the steps of each later
// version, the indexes the table lacks, the columns a version added filled, the new mark. Programs
// starting together queue on an advisory lock, and the one that comes second finds the work done.
// Only the tables' owner may alter them: another role is told whom it needs, and nothing changes.
// Returns the layout version now in force.
int upgrade(Connection &c)
{
    Transaction tr(c);
    // Laying out a large register takes longer than a clerk's usual wait for a lock.
    c.exec(QStringLiteral("SET LOCAL lock_timeout = '120s'"));
    c.exec(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {UpgradeLock});
    const Older older = olderTables(marks(c));
    if (older.isEmpty()) {
        tr.commit();
        return Schema::Version;
    }

    refuseUnlessOwner(c, older);

    const QString schema = c.scalar(QStringLiteral("SELECT quote_ident(current_schema())")).toString();
    for (const auto &[t, from] : std::as_const(older)) {
        for (const QString &sql : Schema::layoutStepSql(*t, schema, from))
            c.exec(sql);
        QStringList indexes;
        {
            Statement s(c, QStringLiteral("SELECT upper(indexname) FROM pg_indexes WHERE schemaname = current_schema() "
                                          "AND upper(tablename) = ?"));
            s.bind(1, t->name);
            while (s.step())
                indexes << s.value(0).toString();
        }
        for (const IndexDef &i : t->indexes) {
            if (!indexes.contains(i.name.toUpper()) && !(i.unique && i.columns == t->key))
                c.exec(indexStatement(*t, i));
        }
        // The rows of COMUNI need no step of their own: the first layout laid out on a server (6)
        // already carries the corrected list.
        Schema::fillAddedColumns(c, *t, schema, from);
        c.exec(QStringLiteral("COMMENT ON TABLE %1 IS '%2'").arg(t->name, Mark.arg(Schema::Version)));
    }
    tr.commit();
    return Schema::Version;
}

} // namespace

namespace ServerLayout {

QString createSql(const TableDef &table)
{
    QStringList cols;
    for (const FieldDef &f : table.fields) {
        QString type;
        switch (f.type) {
        case FieldType::AutoInc: type = QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"); break;
        case FieldType::Integer:
        case FieldType::SmallInt: type = QStringLiteral("INTEGER"); break;
        case FieldType::Text:
        case FieldType::Date: type = QStringLiteral("TEXT COLLATE \"C\""); break;
        }
        cols << QStringLiteral("  %1 %2").arg(f.name, type);
    }
    if (&table == &Schema::denunce())
        cols << QStringLiteral("  UNIQUE (ANNO, PROGRESSIVO)");
    return QStringLiteral("CREATE TABLE %1 (\n%2\n)").arg(table.name, cols.join(QStringLiteral(",\n")));
}

QStringList indexSql(const TableDef &table)
{
    // The indexes of the table files, the primary key's own aside.
    QStringList out;
    for (const IndexDef &i : table.indexes) {
        if (!(i.unique && i.columns == table.key))
            out << indexStatement(table, i);
    }
    return out;
}

Inspection inspect(Connection &c)
{
    const QHash<QString, QString> found = marks(c);
    const QString role = c.scalar(QStringLiteral("SELECT current_user")).toString();
    const QString database = c.scalar(QStringLiteral("SELECT current_database()")).toString();
    if (found.isEmpty()) {
        const QString schema = c.scalar(QStringLiteral("SELECT current_schema()")).toString();
        if (schema.isEmpty() || !c.scalar(QStringLiteral("SELECT has_schema_privilege(current_schema(), 'CREATE')")).toBool())
            throw DataError(QStringLiteral("Il database %1 è vuoto e l'utente %2 non ha il diritto di creare le tabelle del "
                                           "programma (CREATE sullo schema %3).\rFar creare le tabelle con tarvido-cli da un "
                                           "utente proprietario del database e dare all'utente %2 i diritti SELECT, INSERT, "
                                           "UPDATE e DELETE sulle tabelle.")
                                .arg(database, role, schema.isEmpty() ? QStringLiteral("public") : schema));
        return {Inspection::Empty, Schema::Version, database, role};
    }
    QStringList missing, foreign, newer;
    int version = Schema::Version;
    for (const TableDef *t : Schema::all()) {
        if (!found.contains(t->name)) {
            missing << t->name;
            continue;
        }
        const int v = versionOf(found.value(t->name));
        if (v < 0)
            foreign << t->name;
        else if (v > Schema::Version)
            newer << t->name;
        else
            version = std::min(version, v);
    }
    const QString where = QStringLiteral("Il database %1").arg(database);
    if (!foreign.isEmpty())
        throw DataError(QStringLiteral("%1 contiene tabelle che non sono di questo programma: %2.\rIndicare un database vuoto "
                                       "o un database di Tarvido.")
                            .arg(where, foreign.join(QStringLiteral(", "))));
    if (!newer.isEmpty())
        throw DataError(QStringLiteral("%1 contiene tabelle di una versione più recente del programma (%2): non vengono "
                                       "aperte.\rAggiornare il programma con la funzione Ricerca aggiornamenti.")
                            .arg(where, newer.join(QStringLiteral(", "))));
    if (!missing.isEmpty())
        throw DataError(QStringLiteral("%1 contiene solo una parte delle tabelle del programma: mancano %2.")
                            .arg(where, missing.join(QStringLiteral(", "))));
    if (version < Schema::Version)
        refuseUnlessOwner(c, olderTables(found));
    QStringList lacking;
    for (const TableDef *t : Schema::all()) {
        QStringList rights;
        for (const char *right : {"SELECT", "INSERT", "UPDATE", "DELETE"}) {
            if (!c.scalar(QStringLiteral("SELECT has_table_privilege(?, ?)"), {t->name.toLower(), QLatin1String(right)}).toBool())
                rights << QLatin1String(right);
        }
        if (!rights.isEmpty())
            lacking << QStringLiteral("%1 su %2").arg(rights.join(QLatin1Char('/')), t->name);
    }
    if (!lacking.isEmpty())
        throw DataError(QStringLiteral("L'utente %1 non ha tutti i diritti sulle tabelle del database %2: mancano %3.")
                            .arg(role, database, lacking.join(QStringLiteral(", "))));
    return {version < Schema::Version ? Inspection::Older : Inspection::Current, version, database, role};
}

int prepare(Connection &c)
{
    const Inspection found = inspect(c);
    if (found.kind != Inspection::Empty) {
        const int version = found.kind == Inspection::Older ? upgrade(c) : found.version;
        prepareFileCopies(c);
        return version;
    }
    Transaction tr(c);
    for (const TableDef *t : Schema::all()) {
        c.exec(createSql(*t));
        for (const QString &sql : indexSql(*t))
            c.exec(sql);
        c.exec(QStringLiteral("COMMENT ON TABLE %1 IS '%2'").arg(t->name, Mark.arg(Schema::Version)));
    }
    fill(c, Schema::comuni(), QStringLiteral(":/riferimenti/comuni.csv"));
    fill(c, Schema::provvedimenti(), QStringLiteral(":/riferimenti/provvedimenti.csv"));
    prepareFileCopies(c);
    tr.commit();
    return Schema::Version;
}

Probe probe(const QString &conninfo, const QString &password)
{
    Connection c;
    try {
        c.connectServer(conninfo, password);
    } catch (const DataError &e) {
        return {e.code() == StorageErrors::NeedsPassword ? Probe::NeedsPassword : Probe::Failed,
                QStringLiteral("Collegamento non riuscito.\r") + e.message()};
    }
    try {
        const Inspection found = inspect(c);
        const QString reached = QStringLiteral("Collegamento riuscito al database %1 con l'utente %2.\r").arg(found.database, found.role);
        switch (found.kind) {
        case Inspection::Empty:
            return {Probe::Empty, reached
                                      + QStringLiteral("Il database è vuoto: le tabelle del programma vengono create alla "
                                                       "prima apertura.")};
        case Inspection::Older:
            return {Probe::Older, reached
                                      + QStringLiteral("Il database contiene gli archivi di Tarvido nella versione %1: "
                                                       "vengono aggiornati alla versione %2 alla prima apertura.")
                                            .arg(found.version)
                                            .arg(Schema::Version)};
        case Inspection::Current: break;
        }
        return {Probe::Current, reached + QStringLiteral("Il database contiene gli archivi di Tarvido (versione %1).").arg(found.version)};
    } catch (const DataError &e) {
        return {Probe::Refused, QStringLiteral("Collegamento riuscito, ma il database non può essere usato.\r") + e.message()};
    }
}

} // namespace ServerLayout
