/*
 * Holds the named SQL reads and writes of the data layer. Callers pass plain values and get plain
 * values or lists back, while each function prepares, binds and steps its own statement.
 * TableInserter gives every inserter one prepared INSERT that is reused row after row. The
 * namespaces cover communications and their requests, the register of applicants with its
 * searches, the COMUNI and PROVVEDIMENTI tables, index dropping and printout rows. Register
 * searches and request listings are returned as PagedListing values: a select list and segments,
 * each with its tables, condition, parameters and ordering.
 */
#include "data/queries/Queries.h"

#include "data/Database.h"
#include "report/ReportData.h"
#include "data/Schema.h"
#include "base/Ui.h"

#include <QDate>
#include <QPair>

TableInserter::TableInserter(Database &db, const QString &insert)
    : m_db(db), m_insert(std::make_unique<Statement>(db.connection(), insert))
{
}

TableInserter::~TableInserter() = default;

// Values bind to placeholders 1, 2, … in list order, so each caller's list must follow its
// INSERT's columns; constants written in the SQL take no value. After the step the statement is
// reset for the next row, and the connection's last inserted key is returned.
qint64 TableInserter::insertValues(std::initializer_list<QVariant> values)
{
    int column = 0;
    for (const QVariant &value : values)
        m_insert->bind(++column, value);
    m_insert->step();
    m_insert->reset();
    return m_db.connection().lastInsertId();
}

namespace CommunicationQueries {

int lastProgressivo(Database &db, int anno)
{
    const QVariant max =
        db.connection().scalar(QStringLiteral("select MAX(PROGRESSIVO) from DENUNCE WHERE (ANNO = :anno)"), {anno});
    // MAX over no rows gives NULL, so a year with no communications reads as 0.
    return max.isNull() ? 0 : max.toInt();
}

qint64 openCount(Database &db, int anno)
{
    // Only STATO 'A' counts; any other state, NULL included, is not open.
    return db.connection()
        .scalar(QStringLiteral("SELECT count(*) FROM DENUNCE WHERE ANNO = ? AND STATO = 'A'"), {anno})
        .toLongLong();
}

qint64 requestCount(Database &db, qint64 denuncia)
{
    return db.connection().scalar(QStringLiteral("SELECT count(*) FROM RICHIESTE WHERE ID_DENUNCIA = ?"), {denuncia}).toLongLong();
}

QList<Communication> listAfter(Database &db, qint64 after, int limit)
{
    QList<Communication> out;
    // Keyset paging: pass 0 for the first page and the last ID_DENUNCIA read for each next one.
    // For example, limit 100 after 0 gives up to 100 keys above 0, and a page shorter than limit
    // is the last.
    Statement s(db.connection(), QStringLiteral("SELECT ID_DENUNCIA, ANNO, DESCRIZIONE, STATO FROM DENUNCE WHERE ID_DENUNCIA > ? "
                                                "ORDER BY ID_DENUNCIA LIMIT ?"));
    s.bind(1, after).bind(2, limit);
    while (s.step())
        out.append({s.value(0).toLongLong(), s.value(1).toInt(), s.value(2).toString(), s.value(3).toString()});
    return out;
}

Listing requestsBySurname(Database &db, qint64 denuncia, int fewRows)
{
    Listing l;
    l.select = QStringList{QStringLiteral("R.ID_RICHIESTA"), QStringLiteral("R.CODICE"), QStringLiteral("R.NUMERO"),
                           QStringLiteral("P.PERS_COGNOME"), QStringLiteral("P.PERS_NOME"), QStringLiteral("P.DENOMINAZIONE")};
    const QString key = QStringLiteral("R.ID_RICHIESTA");
    // The count both chooses the plan below and becomes the listing's total.
    l.total = int(requestCount(db, denuncia));
    const QString joined = QStringLiteral("RICHIESTE R LEFT JOIN RICHIEDENTI P ON P.ID_RICHIEDENTE = R.ID_RICHIEDENTE");
    // For example, with fewRows 500 a communication of 300 requests takes one sorted segment, and
    // one of 20000 takes the two segments below.
    if (l.total <= fewRows) {
        // Few rows: sorting them is cheaper than walking every surname of the register.
        l.segments = {PagedSegment{joined, QStringLiteral("R.ID_DENUNCIA = ?"), {denuncia},
                                   {QStringLiteral("COALESCE(P.PERS_COGNOME, '')"), key}, true, key}};
    } else {
        // Many rows: walk the surnames down their index and pick this communication's requests.
        PagedSegment named{QStringLiteral("RICHIEDENTI P CROSS JOIN RICHIESTE R ON R.ID_RICHIEDENTE = P.ID_RICHIEDENTE"),
                           QStringLiteral("R.ID_DENUNCIA = ? AND P.PERS_COGNOME > ''"),
                           {denuncia},
                           {QStringLiteral("P.PERS_COGNOME"), QStringLiteral("P.ID_RICHIEDENTE"), key},
                           true,
                           key,
                           false};
        // Requests with a NULL or empty surname, including those whose applicant is missing, fail
        // P.PERS_COGNOME > '' and land here by key alone, so the two conditions split the requests
        // with none counted twice or lost. In SQLite the CROSS JOIN above keeps RICHIEDENTI as the
        // outer table, letting its surname order drive the walk.
        PagedSegment unnamed{joined, QStringLiteral("R.ID_DENUNCIA = ? AND COALESCE(P.PERS_COGNOME, '') = ''"),
                             {denuncia}, {key}, true, key};
        l.segments = {named, unnamed};
    }
    return l;
}

QList<CopyDestination> copyDestinations(Database &db, int anno, qint64 excluded)
{
    Statement q(db.connection(), QStringLiteral("select ID_DENUNCIA,ANNO,DESCRIZIONE,PROGRESSIVO from DENUNCE\n"
                                           "where (ANNO = :anno) and (ID_DENUNCIA <> :id)\n"
                                           "order by PROGRESSIVO"));
    // The excluded key is left out even when it is of that year; with no other communication of
    // the year the list is empty.
    q.bind(QStringLiteral(":anno"), anno);
    q.bind(QStringLiteral(":id"), excluded);
    QList<CopyDestination> out;
    while (q.step())
        out.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toInt()});
    return out;
}

// One LEFT JOIN pass: a request without an applicant still yields a row with found false. The
// municipality comes from the seat for type 'A' and from ID_COMUNE for any other type.
void forEachTransmissionRow(Database &db, qint64 denuncia, const std::function<bool(const TransmissionRow &)> &visit)
{
    Statement q(db.connection(),
                QStringLiteral("SELECT Q.CODICE, Q.NUMERO, Q.DATA_INIZIO, Q.DATA_FINE, "
                               "R.ID_RICHIEDENTE, R.TIPO_RICHIEDENTE, R.PERS_CF, R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, "
                               "R.PERS_DNASCITA, R.DENOMINAZIONE, C.ID, C.NOME, C.PROV "
                               "FROM RICHIESTE Q "
                               "LEFT JOIN RICHIEDENTI R ON R.ID_RICHIEDENTE = Q.ID_RICHIEDENTE "
                               "LEFT JOIN COMUNI C ON C.ID = CASE WHEN R.TIPO_RICHIEDENTE = 'A' THEN R.ID_COMUNE_SEDE "
                               "ELSE R.ID_COMUNE END "
                               "WHERE Q.ID_DENUNCIA = ? "
                               "ORDER BY Q.ID_RICHIESTA"));
    q.bind(1, denuncia);
    // The row is reused across steps: when found or comune is false, the fields they guard keep
    // the previous row's views, so visitors read them only behind those flags.
    TransmissionRow row;
    while (q.step()) {
        row.codice = q.utf8(0);
        row.numero = q.utf8(1);
        row.dataInizio = q.utf8(2);
        row.dataFine = q.utf8(3);
        row.found = !q.isNull(4);
        if (row.found) {
            row.tipo = q.utf8(5);
            row.cf = q.utf8(6);
            row.cognome = q.utf8(7);
            row.nome = q.utf8(8);
            row.sesso = q.utf8(9);
            row.dnascita = q.utf8(10);
            row.denominazione = q.utf8(11);
            row.comune = !q.isNull(12);
            if (row.comune) {
                row.comuneNome = q.utf8(13);
                row.comuneProv = q.utf8(14);
            }
        }
        // A false from visit ends the stream at once, and the statement goes out of scope.
        if (!visit(row))
            return;
    }
}

RequestInserter::RequestInserter(Database &db)
    : TableInserter(db, QStringLiteral("INSERT INTO RICHIESTE (ID_RICHIEDENTE, DATA_INIZIO, DATA_FINE, DATA_CREAZIONE, "
                                       "NUM_TRASM, ID_DENUNCIA, CODICE, NUMERO, PADRE) VALUES (?,?,?,?,1,?,?,?,0)"))
{
}

void RequestInserter::insert(const Row &row)
{
    // Seven values for the seven placeholders, in column order; NUM_TRASM 1 and PADRE 0 are fixed
    // in the SQL, and the new key is dropped.
    insertValues({row.richiedente, row.dataInizio, row.dataFine, row.dataCreazione, row.denuncia, row.codice, row.numero});
}

} // namespace CommunicationQueries

namespace ApplicantQueries {

// Two segments over the register split on PERS_CF IS NULL: applicants without a code, ordered by
// key, and those with one, by code then key.
PagedListing registerByCode()
{
    const QString from = QStringLiteral("RICHIEDENTI R");
    const QString key = QStringLiteral("R.ID_RICHIEDENTE");
    PagedSegment noCode{from, QStringLiteral("R.PERS_CF IS NULL"), {}, {key}, false, key};
    PagedSegment byCode{from, QStringLiteral("R.PERS_CF IS NOT NULL"), {}, {QStringLiteral("R.PERS_CF"), key}, false, key};
    return {{key, QStringLiteral("R.PERS_CF"), QStringLiteral("R.PERS_COGNOME"), QStringLiteral("R.PERS_NOME"),
             QStringLiteral("R.DENOMINAZIONE")},
            {noCode, byCode}};
}

QString nameExpression()
{
    // For example, type "P" with surname "ROSSI" and no name gives "ROSSI " rather than NULL; any
    // other type gives the denomination or an empty text.
    return QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN COALESCE(R.PERS_COGNOME, '') || ' ' || "
                          "COALESCE(R.PERS_NOME, '') ELSE COALESCE(R.DENOMINAZIONE, '') END");
}

PagedListing registerByName()
{
    const QString name = nameExpression();
    // One segment over the whole register, by that name then key, so equal names keep a fixed
    // order.
    PagedSegment all{QStringLiteral("RICHIEDENTI R"), QString(), {}, {name, QStringLiteral("R.ID_RICHIEDENTE")}, false,
                     QStringLiteral("R.ID_RICHIEDENTE")};
    return {{QStringLiteral("R.ID_RICHIEDENTE"), QStringLiteral("R.PERS_CF"), name}, {all}};
}

namespace {

bool wildcard(QChar c)
{
    // The two LIKE wildcards: % matches any run of characters, _ exactly one.
    return c == QLatin1Char('%') || c == QLatin1Char('_');
}

} // namespace

QString mixedCondition()
{
    // Mixed rows are those whose searched column is not their name: a person with a denomination,
    // or any other type with a surname. A search could find such a row by a text its name does not
    // start with.
    return QStringLiteral("(TIPO_RICHIEDENTE = 'P' AND COALESCE(DENOMINAZIONE, '') <> '') OR "
                          "(TIPO_RICHIEDENTE IS NOT 'P' AND COALESCE(PERS_COGNOME, '') <> '')");
}

QString literalPrefix(const QString &box)
{
    qsizetype n = 0;
    while (n < box.size() && !wildcard(box.at(n)))
        ++n;
    // The typed text up to its first wildcard; for example "ROS_I" gives "ROS" and "%ROSSI" gives
    // an empty text.
    return box.left(n);
}

QString prefixEnd(const QString &literal)
{
    // Texts compare by code point (UTF-8 bytes); edits hold Windows-1252 only, so the last character
    // can always be raised by one.
    if (literal.isEmpty())
        return QString();
    QString end = literal;
    // For example "ROSS" gives "ROST": every text starting with "ROSS" sorts at or above "ROSS"
    // and below "ROST".
    end[end.size() - 1] = QChar(char16_t(end.at(end.size() - 1).unicode() + 1));
    return end;
}

bool nameOrderFollowsPrefix(Database &db)
{
    Connection &c = db.connection();
    // Both named indexes must be in the attached RICHIEDENTI file; any count other than 2 turns
    // the ordered path off.
    const int indexes = c.scalar(QStringLiteral("SELECT count(*) FROM RICHIEDENTI.sqlite_master WHERE type = 'index' AND "
                                                "name IN ('RICHIEDENTI_NOME_IDX', 'RICHIEDENTI_MISTI_IDX')"))
                            .toInt();
    if (indexes != 2)
        return false;
    // With no mixed rows, each surname or denomination a search finds is also that row's name.
    return c.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM RICHIEDENTI WHERE %1)").arg(mixedCondition())).toInt() == 0;
}

SearchCondition searchCondition(const QString &nameBox, const QString &codeBox)
{
    SearchCondition c;
    // ID_RICHIEDENTE > 0 is always in the condition, so keys of 0 or below are never found.
    c.where = QStringLiteral("(R.ID_RICHIEDENTE > 0)");
    if (!nameBox.trimmed().isEmpty()) {
        // The name box matches surname or denomination from its start, and wildcards typed in it
        // stay active; "ROS" binds "ROS%" twice. The box is bound as typed, and trimming only
        // decides whether it counts.
        const QString cogn = nameBox + QLatin1Char('%');
        c.where += QStringLiteral(" AND ((R.PERS_COGNOME LIKE ?) OR (R.DENOMINAZIONE LIKE ?))");
        c.params << cogn << cogn;
    }
    if (!codeBox.trimmed().isEmpty()) {
        // The code box is also a prefix, bound once and appended after any name parameters, in the
        // order of the condition.
        c.where += QStringLiteral(" AND (R.PERS_CF LIKE ?)");
        c.params << codeBox + QLatin1Char('%');
    }
    return c;
}

PagedListing search(Database &db, const QString &nameBox, const QString &codeBox)
{
    const SearchCondition c = searchCondition(nameBox, codeBox);
    const QString name = nameExpression();
    const QString key = QStringLiteral("R.ID_RICHIEDENTE");
    const QStringList select{key, QStringLiteral("R.PERS_CF"), name};
    const QString literal = literalPrefix(nameBox);

    // The ordered path needs an empty code box, a literal name prefix that is not just spaces, and
    // nameOrderFollowsPrefix; every other case sorts the found rows.
    if (codeBox.trimmed().isEmpty() && !literal.trimmed().isEmpty() && nameOrderFollowsPrefix(db)) {
        // Every surname or denomination found starts with the typed text, so does its name: the
        // rows come in order from the name index, from the prefix on, a page at a time. The count
        // reads the prefix indexes alone.
        const int total =
            db.connection().scalar(QStringLiteral("SELECT count(*) FROM RICHIEDENTI R WHERE ") + c.where, c.params).toInt();
        // The range on the name expression lets the name index start at the prefix and stop at
        // prefixEnd. Its two values come before the condition's parameters because the range comes
        // first in the WHERE.
        PagedSegment s{QStringLiteral("RICHIEDENTI R INDEXED BY RICHIEDENTI_NOME_IDX"),
                       QStringLiteral("(%1 >= ? AND %1 < ?) AND ").arg(name) + c.where,
                       QVariantList{literal, prefixEnd(literal)} + c.params, {name, key}, false, key};
        return {select, {s}, total};
    }
    // Otherwise the prefix indexes find the rows and only those are sorted; the unary + keeps the
    // planner from walking the whole register in name order looking for them.
    PagedSegment s{QStringLiteral("RICHIEDENTI R"), c.where, c.params,
                   {QStringLiteral("+(") + name + QLatin1Char(')'), QStringLiteral("+R.ID_RICHIEDENTE")}, false, key};
    return {select, {s}};
}

qint64 requestCount(Database &db, qint64 richiedente)
{
    // Counts the requests naming the applicant; 0 when none do.
    return db.connection()
        .scalar(QStringLiteral("Select COUNT(ID_RICHIEDENTE) From RICHIESTE Where (ID_RICHIEDENTE=?)"), {richiedente})
        .toLongLong();
}

void forEachPersonCf(Database &db, const std::function<void(const PersonCf &)> &visit)
{
    // The inner JOIN skips persons without a municipality or with one missing from COMUNI; only
    // type 'P' rows are read, and each is handed to visit as UTF-8 during its step.
    Statement q(db.connection(), QStringLiteral("SELECT R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, "
                                                "R.PERS_CF, C.CODICE "
                                                "FROM RICHIEDENTI R JOIN COMUNI C ON (R.ID_COMUNE = C.ID) "
                                                "WHERE (R.TIPO_RICHIEDENTE = 'P')"));
    while (q.step())
        visit({q.utf8(0), q.utf8(1), q.utf8(2), q.utf8(3), q.utf8(4), q.utf8(5)});
}

ApplicantInserter::ApplicantInserter(Database &db)
    : TableInserter(db, QStringLiteral("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, "
                                       "PERS_SESSO, PERS_DNASCITA, ID_COMUNE, DENOMINAZIONE, ID_COMUNE_SEDE, BELFIORE, "
                                       "PROV, PROV_SEDE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"))
{
}

qint64 ApplicantInserter::insert(const Row &row)
{
    // Twelve values for the twelve placeholders, in column order; the new applicant's key comes
    // back from insertValues.
    return insertValues({row.tipo, row.cf, row.cognome, row.nome, row.sesso, row.dnascita, row.idComune,
                         row.denominazione, row.idComuneSede, row.belfiore, row.prov, row.provSede});
}

} // namespace ApplicantQueries

namespace ReferenceQueries {

QList<Comune> comuniByName(Database &db)
{
    QList<Comune> out;
    // Ordered by name, then province, then key, so municipalities of the same name keep a fixed
    // order.
    Statement s(db.connection(), QStringLiteral("SELECT ID, NOME, PROV, CODICE FROM COMUNI ORDER BY NOME, PROV, ID"));
    while (s.step())
        out.append({s.value(0).toLongLong(), s.value(1).toString(), s.value(2).toString(), s.value(3).toString()});
    return out;
}

std::optional<QString> comuneCode(Database &db, qint64 id)
{
    const QVariant codice = db.connection().scalar(QStringLiteral("SELECT CODICE FROM COMUNI WHERE ID = ?"), {id});
    if (!codice.isValid())
        return std::nullopt;
    return codice.toString();
}

std::optional<Sigla> sigla(Database &db, qint64 id)
{
    Statement s(db.connection(), QStringLiteral("SELECT CODICE, PROV FROM COMUNI WHERE ID = ?"));
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    // Both columns are passed on as read from the single row.
    return Sigla{s.value(0), s.value(1)};
}

QList<Provvedimento> provvedimenti(Database &db)
{
    QList<Provvedimento> out;
    Statement s(db.connection(),
                QStringLiteral("SELECT CODICE, DESCRIZIONE FROM PROVVEDIMENTI WHERE CODICE IS NOT NULL ORDER BY rowid"));
    while (s.step())
        out.append({s.value(0).toString(), s.value(1).toString()});
    return out;
}

QList<ComuneCode> comuneCodes(Database &db)
{
    QList<ComuneCode> out;
    // No ORDER BY, so the rows come in whatever order the engine reads them.
    Statement s(db.connection(), QStringLiteral("SELECT ID, CODICE, PROV FROM COMUNI"));
    while (s.step())
        out.append({s.value(0).toLongLong(), s.value(1).toString(), s.value(2).toString()});
    return out;
}

QStringList provvedimentoCodes(Database &db)
{
    QStringList out;
    // Sorted by code; no row is filtered out.
    Statement s(db.connection(), QStringLiteral("SELECT CODICE FROM PROVVEDIMENTI ORDER BY CODICE"));
    while (s.step())
        out << s.value(0).toString();
    return out;
}

} // namespace ReferenceQueries

namespace IndexQueries {

QList<Dropped> dropIndexes(Database &db, const QStringList &tables)
{
    Connection &c = db.connection();
    QList<Dropped> dropped;
    for (const QString &schema : tables) {
        QList<QPair<QString, QString>> found;
        {
            // Each name is an attached schema; sql IS NOT NULL leaves out the indexes SQLite
            // creates itself for keys and unique constraints.
            Statement s(c, QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND sql IS NOT NULL").arg(schema));
            while (s.step())
                found.append({s.value(0).toString(), s.value(1).toString()});
        }
        // The names are read in full before any DROP, so the catalogue is not changed under the
        // open read.
        for (const auto &[name, sql] : found) {
            // The stored statement names the index without its schema; the attached file needs it.
            QString create = sql;
            const qsizetype at = create.indexOf(name);
            if (at < 0)
                continue;
            // The schema goes right before the index name, which the DROP and the stored CREATE
            // both then use; an index whose name is not in its text stays and is not recorded.
            create.insert(at, schema + QLatin1Char('.'));
            c.exec(QStringLiteral("DROP INDEX %1.%2").arg(schema, name));
            dropped.append({schema, create});
        }
    }
    return dropped;
}

void restoreIndexes(Database &db, const QList<Dropped> &dropped)
{
    // Runs the saved statements in the order the drops were recorded.
    for (const Dropped &d : dropped)
        db.connection().exec(d.create);
}

} // namespace IndexQueries

namespace PrintoutQueries {

namespace {

// Rows between two looks at the window events while a large data set is read.
constexpr int EventsEvery = 8192;

struct Column
{
    QString name;
    QString expression;
    FieldType type;
    QString needs; // a table the expression reads besides the main one
};

// Runs one select over the columns; an expression whose table is not open reads as empty, as the
// cursors' lookups do.
ReportData readRows(Database &db, const QList<Column> &columns, const QString &from, const QString &where,
                    const QVariantList &params)
{
    QStringList names, exprs;
    for (const Column &c : columns) {
        names << c.name;
        // A column whose needed table is not attached is selected as NULL under its own name.
        exprs << ((c.needs.isEmpty() || db.isAttached(c.needs)) ? c.expression : QStringLiteral("NULL"))
                     + QStringLiteral(" AS ") + c.name;
    }
    ReportData data(names);
    Statement q(db.connection(),
                QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(exprs.join(QStringLiteral(", ")), from, where));
    q.bindAll(params);
    int row = 0;
    QVariantList values;
    // One statement, with no progress and no way to stop; every 8192 rows the window events are
    // processed.
    while (q.step()) {
        values.clear();
        values.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = q.value(i);
            // Date columns turn their ISO text into a QDate, and a text that is not a valid date
            // reads as null.
            if (columns.at(i).type == FieldType::Date && !v.isNull()) {
                const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
                values << (d.isValid() ? QVariant(d) : QVariant());
            } else {
                values << v;
            }
        }
        data.addRow(values);
        if (++row % EventsEvery == 0)
            ui().processEvents();
    }
    return data;
}

QList<Column> storedColumns(const TableDef &table)
{
    QList<Column> out;
    for (const FieldDef &f : table.fields)
        out.append({f.name, QStringLiteral("R.") + f.name, f.type, {}});
    return out;
}

// Joins whose table is closed are left out; their columns then read NULL.
QString leftJoin(Database &db, const QString &table, const QString &alias, const QString &on)
{
    if (!db.isAttached(table))
        return QString();
    return QStringLiteral(" LEFT JOIN %1 %2 ON %3").arg(table, alias, on);
}

} // namespace

ReportData communicationRows(Database &db, qint64 denuncia)
{
    const QString P = QStringLiteral("RICHIEDENTI"), C = QStringLiteral("COMUNI");
    QList<Column> columns;
    for (const char *f : {"ID_RICHIESTA", "ID_RICHIEDENTE", "ID_DENUNCIA", "CODICE", "NUMERO", "DATA_INIZIO",
                             "DATA_FINE", "DATA_CREAZIONE", "NUM_TRASM", "PADRE"})
        columns.append({QLatin1String(f), QStringLiteral("R.") + QLatin1String(f),
                        Schema::richieste().field(QLatin1String(f))->type, {}});
    columns.append({QStringLiteral("lkCodFisRich"), QStringLiteral("P.PERS_CF"), FieldType::Text, P});
    columns.append({QStringLiteral("lkCognomeRich"), QStringLiteral("P.PERS_COGNOME"), FieldType::Text, P});
    columns.append({QStringLiteral("lkNomeRich"), QStringLiteral("P.PERS_NOME"), FieldType::Text, P});
    columns.append({QStringLiteral("lkSessoRich"), QStringLiteral("P.PERS_SESSO"), FieldType::Text, P});
    columns.append({QStringLiteral("lkDnascitaRich"), QStringLiteral("P.PERS_DNASCITA"), FieldType::Date, P});
    // The municipality columns are reached through P, so they need both RICHIEDENTI and COMUNI;
    // otherwise they read NULL without joining.
    const bool towns = db.isAttached(P) && db.isAttached(C);
    columns.append({QStringLiteral("lkCOMUNE"), towns ? QStringLiteral("CN.NOME") : QStringLiteral("NULL"),
                    FieldType::Text, {}});
    columns.append({QStringLiteral("lkDenominazione"), QStringLiteral("P.DENOMINAZIONE"), FieldType::Text, P});
    columns.append({QStringLiteral("lkComune_Sede"), towns ? QStringLiteral("CS.NOME") : QStringLiteral("NULL"),
                    FieldType::Text, {}});
    columns.append({QStringLiteral("NOMINATIVO"),
                    QStringLiteral("CASE WHEN P.TIPO_RICHIEDENTE = 'P' THEN COALESCE(P.PERS_COGNOME, '') || ' ' || "
                                   "COALESCE(P.PERS_NOME, '') ELSE P.DENOMINAZIONE END"),
                    FieldType::Text, P});

    // With RICHIEDENTI not attached only RICHIESTE R is read, and every column that needs P reads
    // NULL.
    QString from = QStringLiteral("RICHIESTE R")
                   + leftJoin(db, P, QStringLiteral("P"), QStringLiteral("P.ID_RICHIEDENTE = R.ID_RICHIEDENTE"));
    if (towns) {
        from += leftJoin(db, C, QStringLiteral("CN"), QStringLiteral("CN.ID = P.ID_COMUNE"))
                + leftJoin(db, C, QStringLiteral("CS"), QStringLiteral("CS.ID = P.ID_COMUNE_SEDE"));
    }
    // The requests cursor's order: by key within the communication.
    return readRows(db, columns, from, QStringLiteral("R.ID_DENUNCIA = ? ORDER BY R.ID_RICHIESTA"), {denuncia});
}

ReportData richiedentiRows(Database &db)
{
    const QString C = QStringLiteral("COMUNI");
    QList<Column> columns = storedColumns(Schema::richiedenti());
    columns.append({QStringLiteral("lkCOMUNE"), QStringLiteral("CN.NOME"), FieldType::Text, C});
    columns.append({QStringLiteral("lkComune_sede"), QStringLiteral("CS.NOME"), FieldType::Text, C});
    columns.append({QStringLiteral("CDENOM"),
                    QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN COALESCE(R.PERS_COGNOME, '') || ' ' || "
                                   "COALESCE(R.PERS_NOME, '') ELSE R.DENOMINAZIONE END"),
                    FieldType::Text, {}});
    // The birth municipality for type "P", the seat otherwise; both come from the two COMUNI
    // joins.
    columns.append({QStringLiteral("LUOGO"),
                    QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN CN.NOME ELSE CS.NOME END"), FieldType::Text,
                    C});
    columns.append({QStringLiteral("PROV_LUOGO"),
                    QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN R.PROV ELSE R.PROV_SEDE END"),
                    FieldType::Text, {}});
    // Both joins vanish when COMUNI is not attached. The WHERE passed below is "1", always true,
    // so it can carry the ORDER BY by key.
    const QString from = QStringLiteral("RICHIEDENTI R")
                         + leftJoin(db, C, QStringLiteral("CN"), QStringLiteral("CN.ID = R.ID_COMUNE"))
                         + leftJoin(db, C, QStringLiteral("CS"), QStringLiteral("CS.ID = R.ID_COMUNE_SEDE"));
    // The table's own order, by key.
    return readRows(db, columns, from, QStringLiteral("1 ORDER BY R.ID_RICHIEDENTE"), {});
}

} // namespace PrintoutQueries
