/*
 * Defines the five table files (columns, indexes and lookup expressions) and builds their SQL,
 * checks existing files against them and upgrades older layouts. Each TableDef is built once and
 * handed out by reference, so code elsewhere in this file recognises a table by its address. A
 * field's `since` version decides whether its column belongs to a given layout version.
 * layoutSteps and formerIndexes record what changed between versions, and foreignObject compares a
 * file's sqlite_master, word by word, with what the program would create at the file's version.
 * layOutDataFolder creates the missing files under a temporary name, fills the reference lists and
 * renames each file into place.
 */
#include "data/Schema.h"
#include "data/sqlite/PageChecksum.h"

#include "base/DataError.h"
#include "data/Database.h"
#include "data/ReferenceTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

// The match ignores letter case; the pointer refers into `fields` and is nullptr when no field has
// that name.
const FieldDef *TableDef::field(const QString &fieldName) const
{
    for (const FieldDef &f : fields) {
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

// Counts only the leading fields with since 0 and stops at the first later one; for COMUNI that is
// 5, because ATTIVO came with version 3.
int TableDef::originalFieldCount() const
{
    int n = 0;
    while (n < fields.size() && fields.at(n).since == 0)
        ++n;
    return n;
}

// Columns newer than `version` are left out, so COMUNI at version 2 has no ATTIVO; text lengths
// never reach the SQL, which keeps only the storage class.
QString TableDef::createSql(int version) const
{
    QStringList cols;
    for (const FieldDef &f : fields) {
        if (f.since > version)
            continue;
        QString type;
        switch (f.type) {
        case FieldType::AutoInc: type = QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); break;
        case FieldType::Integer:
        case FieldType::SmallInt: type = QStringLiteral("INTEGER"); break;
        case FieldType::Text:
        case FieldType::Date: type = QStringLiteral("TEXT"); break;
        }
        cols << QStringLiteral("  %1 %2").arg(f.name, type);
    }
    return QStringLiteral("CREATE TABLE %1 (\n%2\n)").arg(name, cols.join(QStringLiteral(",\n")));
}

namespace {

// With a schema the statement is "IF NOT EXISTS schema.name", so it can run again during an
// upgrade; without one it is the plain text that foreignObject compares with sqlite_master. For
// example, DENUNCE_ANNO_IDX in schema f gives "CREATE INDEX IF NOT EXISTS f.DENUNCE_ANNO_IDX ON
// DENUNCE (ANNO, STATO)".
QString indexStatement(const IndexDef &i, const QString &table, const QString &schema)
{
    return QStringLiteral("CREATE %1INDEX %2%3 ON %4 (%5)")
               .arg(i.unique ? QStringLiteral("UNIQUE ") : QString(),
                    schema.isEmpty() ? QString() : QStringLiteral("IF NOT EXISTS %1.").arg(schema), i.name, table, i.columns)
           + (i.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + i.where);
}

} // namespace

QStringList TableDef::indexSql(const QString &schema) const
{
    QStringList out;
    for (const IndexDef &i : indexes)
        out << indexStatement(i, name, schema);
    return out;
}

namespace {

TableDef makeDenunce()
{
    TableDef t;
    t.name = QStringLiteral("DENUNCE");
    t.fileName = QStringLiteral("DENUNCE.DAT");
    t.key = QStringLiteral("ID_DENUNCIA");
    t.fields = {{"ID_DENUNCIA", FieldType::AutoInc},  {"ANNO", FieldType::Integer},        {"PROGRESSIVO", FieldType::Integer},
                {"DESCRIZIONE", FieldType::Text, 40}, {"DATA_CREAZIONE", FieldType::Date}, {"STATO", FieldType::Text, 1},
                {"NOME_FILE", FieldType::Text, 1024}};
    t.indexes = {{"DENUNCE_ANNO_IDX", "ANNO, STATO"}};
    return t;
}

TableDef makeRichieste()
{
    TableDef t;
    t.name = QStringLiteral("RICHIESTE");
    t.fileName = QStringLiteral("RICHIESTE.DAT");
    t.key = QStringLiteral("ID_RICHIESTA");
    t.fields = {{"ID_RICHIESTA", FieldType::AutoInc}, {"ID_RICHIEDENTE", FieldType::Integer}, {"DATA_INIZIO", FieldType::Date},
                {"DATA_FINE", FieldType::Date},       {"DATA_CREAZIONE", FieldType::Date},    {"NUM_TRASM", FieldType::SmallInt},
                {"ID_DENUNCIA", FieldType::Integer},  {"CODICE", FieldType::Text, 2},         {"NUMERO", FieldType::Text, 16},
                {"PADRE", FieldType::Integer}};
    t.indexes = {{"DENUNCIA_IDX", "ID_DENUNCIA"}, {"RICHIESTE_RICHIEDENTE_IDX", "ID_RICHIEDENTE"}};
    // Correlated subqueries on the alias R, where %1 is the applicant's column; each lookup's last
    // item is the column of R that the subquery reads through.
    const QString person = QStringLiteral("(SELECT P.%1 FROM RICHIEDENTI P WHERE P.ID_RICHIEDENTE = R.ID_RICHIEDENTE)");
    const QString town = QStringLiteral("(SELECT C.NOME FROM RICHIEDENTI P JOIN COMUNI C ON C.ID = P.%1 "
                                        "WHERE P.ID_RICHIEDENTE = R.ID_RICHIEDENTE)");
    const QString k = QStringLiteral("ID_RICHIEDENTE");
    t.lookups = {{"lkCodFisRich", FieldType::Text, person.arg("PERS_CF"), k},
                 {"lkCognomeRich", FieldType::Text, person.arg("PERS_COGNOME"), k},
                 {"lkNomeRich", FieldType::Text, person.arg("PERS_NOME"), k},
                 {"lkSessoRich", FieldType::Text, person.arg("PERS_SESSO"), k},
                 {"lkDnascitaRich", FieldType::Date, person.arg("PERS_DNASCITA"), k},
                 {"lkCOMUNE", FieldType::Text, town.arg("ID_COMUNE"), k},
                 {"lkDenominazione", FieldType::Text, person.arg("DENOMINAZIONE"), k},
                 {"lkComune_Sede", FieldType::Text, town.arg("ID_COMUNE_SEDE"), k}};
    return t;
}

TableDef makeRichiedenti()
{
    TableDef t;
    t.name = QStringLiteral("RICHIEDENTI");
    t.fileName = QStringLiteral("RICHIEDENTI.DAT");
    t.key = QStringLiteral("ID_RICHIEDENTE");
    t.fields = {{"ID_RICHIEDENTE", FieldType::AutoInc}, {"TIPO_RICHIEDENTE", FieldType::Text, 1}, {"PERS_CF", FieldType::Text, 16},
                {"PERS_COGNOME", FieldType::Text, 26},  {"PERS_NOME", FieldType::Text, 25},       {"PERS_SESSO", FieldType::Text, 1},
                {"PERS_DNASCITA", FieldType::Date},     {"ID_COMUNE", FieldType::Integer},        {"DENOMINAZIONE", FieldType::Text, 50},
                {"ID_COMUNE_SEDE", FieldType::Integer}, {"BELFIORE", FieldType::Text, 5},         {"PROV", FieldType::Text, 2},
                {"PROV_SEDE", FieldType::Text, 2}};
    t.indexes = {{"RICHIEDENTI_COGNOME_IDX", "PERS_COGNOME"},
                 {"RICHIEDENTI_DENOM_IDX", "DENOMINAZIONE"},
                 // Searches by codice fiscale or partita IVA, and the find box: the rows whose code starts
                 // with the typed text are read from this index alone, the name they are sorted by
                 // (ApplicantQueries::nameExpression) included, and so are those whose surname or
                 // denomination does not start with it.
                 {"RICHIEDENTI_CF_NOMI_IDX", "PERS_CF, PERS_COGNOME, DENOMINAZIONE, TIPO_RICHIEDENTE, PERS_NOME"},
                 // The applicant lists' "Cognome / Denominazione" (ApplicantQueries::nameExpression).
                 {"RICHIEDENTI_NOME_IDX", "CASE WHEN TIPO_RICHIEDENTE = 'P' THEN COALESCE(PERS_COGNOME, '') || ' ' || "
                                          "COALESCE(PERS_NOME, '') ELSE COALESCE(DENOMINAZIONE, '') END"},
                 // Applicants holding a field of the other kind (ApplicantQueries::mixedCondition): normally none.
                 {"RICHIEDENTI_MISTI_IDX", "ID_RICHIEDENTE", false,
                  "(TIPO_RICHIEDENTE = 'P' AND COALESCE(DENOMINAZIONE, '') <> '') OR "
                  "(TIPO_RICHIEDENTE IS NOT 'P' AND COALESCE(PERS_COGNOME, '') <> '')"}};
    // Same pattern as RICHIESTE's lookups: a municipality name read through an ID column of R.
    t.lookups = {{"lkCOMUNE", FieldType::Text, "(SELECT C.NOME FROM COMUNI C WHERE C.ID = R.ID_COMUNE)", "ID_COMUNE"},
                 {"lkComune_sede", FieldType::Text, "(SELECT C.NOME FROM COMUNI C WHERE C.ID = R.ID_COMUNE_SEDE)", "ID_COMUNE_SEDE"}};
    return t;
}

TableDef makeComuni()
{
    TableDef t;
    t.name = QStringLiteral("COMUNI");
    t.fileName = QStringLiteral("COMUNI.DAT");
    t.key = QStringLiteral("ID");
    // Column order matters: sameColumns compares positions, and ALTER TABLE appends columns, so
    // ATTIVO must stay last.
    t.fields = {{"CODICE", FieldType::Text, 4},
                {"NOME", FieldType::Text, 50},
                {"PROV", FieldType::Text, 2},
                {"CAP", FieldType::Text, 5},
                {"ID", FieldType::AutoInc},
                // 1 for a municipality or state that exists today, 0 for a former name.
                {"ATTIVO", FieldType::Integer, 0, 3}};
    t.indexes = {{"ttCOMUNIIndex1", "ID", true}, {"idx_nome", "NOME"}, {"COMUNI_CODICE_IDX", "CODICE"}};
    return t;
}

TableDef makeProvvedimenti()
{
    TableDef t;
    t.name = QStringLiteral("PROVVEDIMENTI");
    t.fileName = QStringLiteral("PROVVEDIMENTI.DAT");
    // PROVVEDIMENTI declares no key column of its own and uses SQLite's implicit rowid.
    t.key = QStringLiteral("rowid");
    t.fields = {{"CODICE", FieldType::Text, 2}, {"DESCRIZIONE", FieldType::Text, 200}};
    t.indexes = {{"PROVVEDIMENTI_CODICE_IDX", "CODICE"}};
    return t;
}

// What a later version changes in a table besides adding indexes, %1 the schema.
struct LayoutStep
{
    // The layout version that brings the change; the SQL runs only for files older than this.
    int version;
    const char *table;
    // SQL text in which %1 is replaced by the schema name, so it always needs a qualified schema.
    const char *sql;
};

// In the order of their versions. Version 1 added no column, only indexes; version 2 none either, only
// the reserved bytes of the page checksums (Database::upgradeTable). Version 3 adds COMUNI's ATTIVO,
// which fillAddedColumns then fills from the delivered list. Version 4 drops an index another covers.
// Version 5 lays RICHIEDENTI_CF_NOMI_IDX out again with the columns of the name: dropped here, it is
// made anew with the indexes a file lacks. Version 6 changes no layout, only COMUNI's rows
// (updateDeliveredRows).
const LayoutStep layoutSteps[] = {{3, "COMUNI", "ALTER TABLE %1.COMUNI ADD COLUMN ATTIVO INTEGER"},
                                  {4, "RICHIEDENTI", "DROP INDEX IF EXISTS %1.RICHIEDENTI_CF_IDX"},
                                  {5, "RICHIEDENTI", "DROP INDEX IF EXISTS %1.RICHIEDENTI_CF_NOMI_IDX"}};

// Indexes that earlier layouts made and the steps above drop: a file of a layout before `until` may
// still hold them, exactly so.
struct FormerIndex
{
    int until;
    const char *table;
    IndexDef index;
};
// Exact earlier definitions, so that foreignObject accepts them in a file whose version is below
// `until` and rejects them from then on.
const FormerIndex formerIndexes[] = {{4, "RICHIEDENTI", {"RICHIEDENTI_CF_IDX", "PERS_CF"}},
                                     {5, "RICHIEDENTI", {"RICHIEDENTI_CF_NOMI_IDX", "PERS_CF, PERS_COGNOME, DENOMINAZIONE"}}};

// The words of an SQL text as the engine reads them: blanks and comments dropped, names and keywords in
// upper case whatever their quoting, literals kept as written. Two texts with the same words define
// the same object.
QStringList sqlWords(const QString &sql)
{
    QStringList out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Past the end this returns a null QChar, so a lookahead needs no bounds check.
    auto at = [&](qsizetype k) { return k < n ? sql.at(k) : QChar(); };
    // A quoted run from i (the opening quote) to its closing one, a doubled quote standing for itself.
    auto quoted = [&](QChar close) {
        QString text;
        for (++i; i < n; ++i) {
            if (sql.at(i) == close) {
                // A doubled closing quote stands for one quote, so 'it''s' reads as it's; "]]" has
                // no such escape and ends at the first bracket. An unclosed quote runs to the end
                // of the text.
                if (at(i + 1) != close || close == QLatin1Char(']')) {
                    ++i;
                    break;
                }
                ++i;
            }
            text += sql.at(i);
        }
        return text;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            // A line comment runs to the newline, and the newline itself is skipped as a blank.
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment swallows the rest of the text.
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'')) {
            // The leading quote keeps a string literal from equalling a name with the same
            // letters; its case is kept.
            out << QLatin1Char('\'') + quoted(c);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // Quoted names are upper-cased like bare ones, so "Nome" and NOME give the same word.
            out << quoted(c).toUpper();
        } else if (c == QLatin1Char('[')) {
            out << quoted(QLatin1Char(']')).toUpper();
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            const qsizetype start = i;
            while (i < n && (sql.at(i).isLetterOrNumber() || sql.at(i) == QLatin1Char('_') || sql.at(i) == QLatin1Char('$')))
                ++i;
            out << sql.mid(start, i - start).toUpper();
        } else {
            // Two-character operators count as one word, so "a<=b" gives A, <=, B; any other
            // symbol is a word of its own.
            static const QStringList pairs{"||", "<>", "!=", "<=", ">=", "==", "<<", ">>"};
            const QString two = sql.mid(i, 2);
            const qsizetype len = pairs.contains(two) ? 2 : 1;
            out << sql.mid(i, len);
            i += len;
        }
    }
    return out;
}

// The Italian article and noun used in foreignObject's message, for example "l'indice".
QString kindWord(const QString &type)
{
    if (type == QLatin1String("table"))
        return QStringLiteral("la tabella");
    if (type == QLatin1String("index"))
        return QStringLiteral("l'indice");
    if (type == QLatin1String("view"))
        return QStringLiteral("la vista");
    if (type == QLatin1String("trigger"))
        return QStringLiteral("il trigger");
    return QStringLiteral("l'oggetto");
}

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

// True when the columns of the table in `schema` are the program's for the file's layout version, in order.
bool sameColumns(Connection &c, const QString &schema, const TableDef &table, int version)
{
    Statement columns(c, QStringLiteral("SELECT name, upper(type), pk FROM pragma_table_xinfo(?, ?)"));
    columns.bind(1, table.name);
    columns.bind(2, schema);
    int i = 0;
    while (columns.step()) {
        // Program fields newer than the file's version are skipped, because opening the file adds
        // them later.
        while (i < table.fields.size() && table.fields.at(i).since > version)
            ++i; // a column a later layout added, which opening the file adds
        // The file has more columns than the program defines.
        if (i >= table.fields.size())
            return false;
        const FieldDef &f = table.fields.at(i++);
        // Each column must match by name (ignoring case), by type word, and by being the primary
        // key exactly when the field is AutoInc.
        if (columns.value(0).toString().compare(f.name, Qt::CaseInsensitive) != 0 || columns.value(1).toString() != declaredType(f.type)
            || (columns.value(2).toInt() != 0) != (f.type == FieldType::AutoInc))
            return false;
    }
    // Trailing newer fields are skipped too; any older field still left means the file is missing
    // that column. A version-2 COMUNI file with five columns passes.
    while (i < table.fields.size() && table.fields.at(i).since > version)
        ++i;
    return i == table.fields.size();
}

} // namespace

namespace Schema {

const TableDef &denunce()
{
    // Built on first call and kept for the whole run, so its address identifies the table.
    static const TableDef t = makeDenunce();
    return t;
}
const TableDef &richieste()
{
    static const TableDef t = makeRichieste();
    return t;
}
const TableDef &richiedenti()
{
    static const TableDef t = makeRichiedenti();
    return t;
}
const TableDef &comuni()
{
    static const TableDef t = makeComuni();
    return t;
}
const TableDef &provvedimenti()
{
    static const TableDef t = makeProvvedimenti();
    return t;
}

QList<const TableDef *> all()
{
    // layOutDataFolder creates missing files in this order.
    return {&denunce(), &richieste(), &richiedenti(), &comuni(), &provvedimenti()};
}

const TableDef *find(const QString &fileOrTableName)
{
    // Only the last path part is compared, ignoring case, against both the file name and the table
    // name, so "C:/dati/comuni.dat" and "Comuni" both find COMUNI.
    const QString base = QFileInfo(fileOrTableName).fileName();
    for (const TableDef *t : all()) {
        if (t->fileName.compare(base, Qt::CaseInsensitive) == 0 || t->name.compare(base, Qt::CaseInsensitive) == 0)
            return t;
    }
    return nullptr;
}

QStringList layoutStepSql(const TableDef &table, const QString &schema, int from)
{
    QStringList out;
    for (const LayoutStep &step : layoutSteps) {
        // Takes the steps after `from` and up to the current Version that belong to this table, in
        // the order of layoutSteps.
        if (step.table && step.version > from && step.version <= Version
            && table.name.compare(QLatin1String(step.table), Qt::CaseInsensitive) == 0)
            out << QString::fromLatin1(step.sql).arg(schema);
    }
    return out;
}

QStringList upgradeSql(const TableDef &table, const QString &schema, int from)
{
    // Layout steps come before the indexes: for RICHIEDENTI from version 4, the old
    // RICHIEDENTI_CF_NOMI_IDX is dropped and then created again with its new columns. `schema`
    // must not be empty, because the steps write "%1." before names.
    return layoutStepSql(table, schema, from) + table.indexSql(schema);
}

void fillAddedColumns(Connection &c, const TableDef &table, const QString &schema, int from)
{
    // Needs the ATTIVO column that upgradeSql added, so it runs after that SQL.
    if (from < 3 && &table == &comuni())
        ReferenceTables::fillAttivo(c, schema);
}

QString foreignObject(Connection &c, const QString &schema, const TableDef &table)
{
    // The file's own user_version decides which columns and former indexes count as expected.
    const int version = c.scalar(QStringLiteral("PRAGMA %1.user_version").arg(schema)).toInt();
    struct Object
    {
        QString type, name, table, sql;
    };
    QList<Object> objects;
    {
        Statement s(c, QStringLiteral("SELECT type, name, tbl_name, sql FROM %1.sqlite_master").arg(schema));
        while (s.step())
            objects.append({s.value(0).toString(), s.value(1).toString(), s.value(2).toString(), s.value(3).toString()});
    }
    auto named = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    const Object *own = nullptr;
    for (const Object &o : std::as_const(objects)) {
        if (o.type == QLatin1String("table") && named(o.name, table.name)) {
            // A second table under this name gets the same answer as none at all.
            if (own)
                return QStringLiteral("non contiene la tabella %1").arg(table.name);
            own = &o;
        }
    }
    if (!own)
        return QStringLiteral("non contiene la tabella %1").arg(table.name);
    if (!sameColumns(c, schema, table, version))
        return QStringLiteral("non ha le colonne previste della tabella %1").arg(table.name);
    // Checks, defaults, collations, keys of another's would act on every row written.
    if (sqlWords(own->sql) != sqlWords(table.createSql(version)))
        return QStringLiteral("contiene la tabella %1 con vincoli o clausole che il programma non crea").arg(table.name);
    // Every other object must be an index of this table with a definition the program makes at
    // this version; sqlite_sequence is skipped because AUTOINCREMENT creates it.
    for (const Object &o : std::as_const(objects)) {
        if (&o == own || (o.type == QLatin1String("table") && named(o.name, QStringLiteral("sqlite_sequence"))))
            continue;
        if (o.type == QLatin1String("index") && named(o.table, table.name)) {
            QStringList expected;
            for (const IndexDef &i : table.indexes) {
                if (named(i.name, o.name))
                    expected << indexStatement(i, table.name, QString());
            }
            for (const FormerIndex &f : formerIndexes) {
                if (version < f.until && named(QLatin1String(f.table), table.name) && named(f.index.name, o.name))
                    expected << indexStatement(f.index, table.name, QString());
            }
            if (std::any_of(expected.cbegin(), expected.cend(), [&](const QString &sql) { return sqlWords(sql) == sqlWords(o.sql); }))
                continue;
            // A known index name with a different definition gets its own message; an index of
            // another table or with an unknown name falls through to the general message.
            if (!expected.isEmpty())
                return QStringLiteral("contiene l'indice %1 definito diversamente da come lo crea il programma").arg(o.name);
        }
        return QStringLiteral("contiene %1 %2, che il programma non crea").arg(kindWord(o.type), o.name);
    }
    // An empty string means the file holds nothing but the program's own objects.
    return QString();
}

void updateDeliveredRows(Connection &c, const TableDef &table, const QString &schema, int from, const QString &richiedentiSchema)
{
    // Only COMUNI files below version 6 are updated; every other case is left alone.
    if (from >= 6 || &table != &comuni())
        return;
    if (richiedentiSchema.isEmpty())
        throw DataError(QStringLiteral("L'elenco dei comuni si aggiorna con la tabella RICHIEDENTI aperta"));
    ReferenceTables::updateComuni(c, schema, richiedentiSchema);
}

void createTableFile(const QString &path, const TableDef &table)
{
    // Refuses an existing path, so an existing file is never overwritten.
    if (QFileInfo::exists(path))
        throw DataError(QStringLiteral("Il file %1 esiste già").arg(QDir::toNativeSeparators(path)));
    SingleFileDatabase db(path, SingleFileDatabase::Create);
    // The page size must be set while the database is still empty, before any table exists.
    db.connection().exec(QStringLiteral("PRAGMA page_size = %1").arg(PageSize));
    PageChecksum::reserve(db.connection().handle(), "main");
    Transaction tr(db.connection());
    db.connection().exec(table.createSql());
    for (const QString &sql : table.indexSql())
        db.connection().exec(sql);
    // The new file gets the current version, so opening it later runs no upgrade step.
    db.connection().exec(QStringLiteral("PRAGMA user_version = %1").arg(Version));
    tr.commit();
}

QStringList layOutDataFolder(const QString &dataDir, const QString &resourcesDir)
{
    // Only missing files are created; an existing file is left untouched.
    QDir().mkpath(dataDir);
    QStringList created;
    for (const TableDef *t : all()) {
        const QString path = QDir(dataDir).filePath(t->fileName);
        if (QFileInfo::exists(path))
            continue;
        const QString tmp = path + QStringLiteral(".nuovo");
        // Clears a temporary file left by an earlier attempt, because createTableFile refuses an
        // existing path.
        QFile::remove(tmp);
        createTableFile(tmp, *t);
        if (t == &comuni())
            ReferenceTables::importCsv(tmp, *t, QDir(resourcesDir).filePath(QStringLiteral("comuni.csv")));
        else if (t == &provvedimenti())
            ReferenceTables::importCsv(tmp, *t, QDir(resourcesDir).filePath(QStringLiteral("provvedimenti.csv")));
        // The file takes its real name only after creation and import have succeeded; an exception
        // from either step leaves only the ".nuovo" file behind.
        if (!QFile::rename(tmp, path))
            throw DataError(QStringLiteral("Impossibile creare il file %1").arg(QDir::toNativeSeparators(path)));
        created << t->fileName;
    }
    // The names of the files created, in the order of Schema::all.
    return created;
}

} // namespace Schema
