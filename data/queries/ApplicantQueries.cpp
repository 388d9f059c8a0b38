#include "data/queries/ApplicantQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"
#include "data/queries/MunicipalityColumns.h"

#include <QDate>
#include <QPair>

namespace ApplicantQueries {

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
    return QStringLiteral("CASE WHEN R.TIPO_RICHIEDENTE = 'P' THEN COALESCE(R.PERS_COGNOME, '') || ' ' || "
                          "COALESCE(R.PERS_NOME, '') ELSE COALESCE(R.DENOMINAZIONE, '') END");
}

PagedListing registerByName()
{
    const QString name = nameExpression();
    PagedSegment all{QStringLiteral("RICHIEDENTI R"),   QString(), {}, {name, QStringLiteral("R.ID_RICHIEDENTE")}, false,
                     QStringLiteral("R.ID_RICHIEDENTE")};
    return {{QStringLiteral("R.ID_RICHIEDENTE"), QStringLiteral("R.PERS_CF"), name}, {all}};
}

namespace {

bool wildcard(QChar c)
{
    return c == QLatin1Char('%') || c == QLatin1Char('_');
}

} // namespace

QString mixedCondition(const QString &isNot)
{
    return QStringLiteral("(TIPO_RICHIEDENTE = 'P' AND COALESCE(DENOMINAZIONE, '') <> '') OR "
                          "(TIPO_RICHIEDENTE %1 'P' AND COALESCE(PERS_COGNOME, '') <> '')")
        .arg(isNot);
}

QString mixedApplicantQuery(const QString &isNot)
{
    // In the order of the index of those rows: a server would otherwise look for one along the whole
    // table, expecting to meet one soon.
    return QStringLiteral("SELECT ID_RICHIEDENTE FROM RICHIEDENTI WHERE %1 ORDER BY ID_RICHIEDENTE LIMIT 1").arg(mixedCondition(isNot));
}

QString literalPrefix(const QString &box)
{
    qsizetype n = 0;
    while (n < box.size() && !wildcard(box.at(n)))
        ++n;
    return box.left(n);
}

QString prefixEnd(const QString &literal)
{
    // Texts compare by code point (UTF-8 bytes); edits hold Windows-1252 only, so the last character
    // can always be raised by one.
    if (literal.isEmpty())
        return QString();
    QString end = literal;
    end[end.size() - 1] = QChar(char16_t(end.at(end.size() - 1).unicode() + 1));
    return end;
}

bool nameOrderFollowsPrefix(Database &db)
{
    Connection &c = db.connection();
    if (!Dialect::hasIndex(c, QStringLiteral("RICHIEDENTI"), QStringLiteral("RICHIEDENTI_NOME_IDX"))
        || !Dialect::hasIndex(c, QStringLiteral("RICHIEDENTI"), QStringLiteral("RICHIEDENTI_MISTI_IDX")))
        return false;
    return !c.scalar(mixedApplicantQuery(Dialect::isNot(c))).isValid();
}

namespace {

// The typed text as a LIKE pattern read alike by both engines: % and _ stay wildcards, a backslash is
// a plain character (the server would otherwise take it as the escape of the next one).
QString likePattern(const QString &typed)
{
    return QString(typed).replace(QLatin1Char('\\'), QStringLiteral("\\\\")) + QLatin1Char('%');
}

} // namespace

SearchCondition searchCondition(const QString &nameBox, const QString &codeBox)
{
    SearchCondition c;
    c.where = QStringLiteral("(R.ID_RICHIEDENTE > 0)");
    if (!nameBox.trimmed().isEmpty()) {
        const QString cogn = likePattern(nameBox);
        c.where += QStringLiteral(" AND ((R.PERS_COGNOME LIKE ? ESCAPE '\\') OR (R.DENOMINAZIONE LIKE ? ESCAPE '\\'))");
        c.params << cogn << cogn;
    }
    if (!codeBox.trimmed().isEmpty()) {
        c.where += QStringLiteral(" AND (R.PERS_CF LIKE ? ESCAPE '\\')");
        c.params << likePattern(codeBox);
    }
    return c;
}

namespace {

// How many applicants with a positive key satisfy `condition` over RICHIEDENTI aliased R, a condition
// on the columns of one index: counted on that index alone, as a server reads it without the table
// when the key is left out of the condition; the few keys not above zero are taken out after.
qint64 countPositive(Connection &c, const QString &condition, const QVariantList &params)
{
    const QString count = QStringLiteral("SELECT count(*) FROM RICHIEDENTI R WHERE ");
    return c.scalar(count + condition, params).toLongLong()
           - c.scalar(count + QStringLiteral("R.ID_RICHIEDENTE <= 0 AND (%1)").arg(condition), params).toLongLong();
}

} // namespace

PagedListing search(Database &db, const QString &nameBox, const QString &codeBox)
{
    const SearchCondition c = searchCondition(nameBox, codeBox);
    const QString name = nameExpression();
    const QString key = QStringLiteral("R.ID_RICHIEDENTE");
    const QStringList select{key, QStringLiteral("R.PERS_CF"), name};
    const QString literal = literalPrefix(nameBox);
    Connection &w = db.connection();
    const QString byNameIndex = QStringLiteral("RICHIEDENTI R") + Dialect::indexedBy(w, QStringLiteral("RICHIEDENTI_NOME_IDX"));
    const bool noName = nameBox.trimmed().isEmpty();
    const bool noCode = codeBox.trimmed().isEmpty();

    if (noCode && !literal.trimmed().isEmpty() && nameOrderFollowsPrefix(db)) {
        // Every surname or denomination found starts with the typed text, so does its name: the
        // rows come in order from the name index, from the prefix on, a page at a time. No applicant
        // holds both a surname and a denomination that match: each is counted on its own index.
        const QString pattern = c.params.first().toString();
        const qint64 total = countPositive(w, QStringLiteral("R.PERS_COGNOME LIKE ? ESCAPE '\\'"), {pattern})
                             + countPositive(w, QStringLiteral("R.DENOMINAZIONE LIKE ? ESCAPE '\\'"), {pattern});
        PagedSegment s{byNameIndex,
                       QStringLiteral("(%1 >= %2 AND %1 < %2) AND ").arg(name, Dialect::unplannedText(w))
                           + Dialect::unplannedCondition(w, c.where),
                       QVariantList{literal, prefixEnd(literal)} + c.params,
                       {name, key},
                       false,
                       key};
        return {select, {s}, int(total)};
    }
    if (noName && !noCode) {
        // The code alone: one pass over the code's index counts the codes found and gives the least
        // and the greatest of their names. When they are many, the name index walked between those
        // two meets one every few rows and gives a page sooner than sorting them all.
        const QString codeLike = QStringLiteral("R.PERS_CF LIKE ? ESCAPE '\\'");
        const QVariantList pattern{c.params.first()};
        Statement q(w, QStringLiteral("SELECT count(*), min(%1), max(%1) FROM RICHIEDENTI R WHERE %2").arg(name, codeLike));
        q.bindAll(pattern);
        q.step();
        const qint64 found = q.value(0).toLongLong();
        const QVariantList bounds{q.value(1), q.value(2)};
        const qint64 total = found
                             - w.scalar(QStringLiteral("SELECT count(*) FROM RICHIEDENTI R WHERE R.ID_RICHIEDENTE <= 0 AND ") + codeLike,
                                        pattern)
                                   .toLongLong();
        if (total > 0 && total * total >= qint64(PagedQueryModel::PageSize) * highestApplicantKey(db)) {
            PagedSegment s{byNameIndex,
                           QStringLiteral("(%1 >= %2 AND %1 <= %2) AND ").arg(name, Dialect::unplannedText(w))
                               + Dialect::unplannedCondition(w, c.where),
                           bounds + c.params,
                           {name, key},
                           false,
                           key};
            return {select, {s}, int(total)};
        }
        PagedSegment s{
            QStringLiteral("RICHIEDENTI R"), c.where, c.params, {Dialect::notIndexed(w, name), Dialect::notIndexed(w, key)}, false, key};
        return {select, {s}, int(total)};
    }
    // Otherwise the prefix indexes find the rows and only those are sorted; the unary + keeps the
    // planner from walking the whole register in name order looking for them.
    PagedSegment s{
        QStringLiteral("RICHIEDENTI R"), c.where, c.params, {Dialect::notIndexed(w, name), Dialect::notIndexed(w, key)}, false, key};
    return {select, {s}};
}

PagedListing findByPrefix(Database &db, const QString &text, const QStringList &select)
{
    const QString name = nameExpression();
    const QString key = QStringLiteral("R.ID_RICHIEDENTE");
    const QString end = prefixEnd(text);
    const QVariantList range{text, end};
    const Connection &c = db.connection();
    auto inRange = [](const QString &column) { return QStringLiteral("(%1 >= ? AND %1 < ?)").arg(column); };
    PagedSegment byName;
    QString notByName;
    QVariantList notByNameParams;
    const bool followsPrefix = nameOrderFollowsPrefix(db);
    if (followsPrefix) {
        // The name index from the prefix on. Without applicants of mixed kind, the name starts with a text
        // without blanks exactly when the surname or the denomination does, which the code's part can
        // tell from its own index.
        byName = {QStringLiteral("RICHIEDENTI R") + Dialect::indexedBy(c, QStringLiteral("RICHIEDENTI_NOME_IDX")),
                  inRange(name),
                  range,
                  {name, key},
                  false,
                  key};
        notByName = Dialect::notTrue(c, inRange(QStringLiteral("R.PERS_COGNOME"))) + QStringLiteral(" AND ")
                    + Dialect::notTrue(c, inRange(QStringLiteral("R.DENOMINAZIONE")));
        notByNameParams = range + range;
    } else {
        // The prefix indexes find the rows, which are then sorted (the unary + keeps the planner off the
        // name order); the code's part reads the name itself.
        byName = {QStringLiteral("RICHIEDENTI R"),
                  QStringLiteral("(%1 OR %2) AND %3")
                      .arg(inRange(QStringLiteral("R.PERS_COGNOME")), inRange(QStringLiteral("R.DENOMINAZIONE")), inRange(name)),
                  range + range + range,
                  {Dialect::notIndexed(c, name), Dialect::notIndexed(c, QStringLiteral("R.ID_RICHIEDENTE"))},
                  false,
                  key};
        notByName = Dialect::notTrue(c, inRange(name));
        notByNameParams = range;
    }
    PagedSegment byCode{QStringLiteral("RICHIEDENTI R"),
                        inRange(QStringLiteral("R.PERS_CF")) + QStringLiteral(" AND ") + notByName,
                        range + notByNameParams,
                        {QStringLiteral("R.PERS_CF"), key},
                        false,
                        key};
    int total = -1;
    if (followsPrefix && !text.contains(QLatin1Char(' '))) {
        // The names found are those of the surnames and the denominations found (as above): counted on
        // their own indexes, which a server reads without the table, unlike an index on an expression.
        Connection &w = db.connection();
        const QString count = QStringLiteral("SELECT count(*) FROM RICHIEDENTI R WHERE ");
        total = w.scalar(count + inRange(QStringLiteral("R.PERS_COGNOME")), range).toInt()
                + w.scalar(count + inRange(QStringLiteral("R.DENOMINAZIONE")), range).toInt()
                + w.scalar(count + byCode.where, byCode.params).toInt();
    }
    return {select, {byName, byCode}, total};
}

qint64 requestCount(Database &db, qint64 richiedente)
{
    return db.connection()
        .scalar(QStringLiteral("Select COUNT(ID_RICHIEDENTE) From RICHIESTE Where (ID_RICHIEDENTE=?)"), {richiedente})
        .toLongLong();
}

std::optional<CodeHolder> otherHolderOfCode(Database &db, const QString &code, qint64 except)
{
    if (code.isEmpty())
        return std::nullopt;
    // Each code on its own walks the code's index.
    std::optional<CodeHolder> found;
    for (const QString &c : {code, code.toUpper()}) {
        Statement q(db.connection(), QStringLiteral("SELECT R.ID_RICHIEDENTE, R.PERS_CF, %1 FROM RICHIEDENTI R "
                                                    "WHERE R.PERS_CF = ? AND R.ID_RICHIEDENTE <> ? ORDER BY R.ID_RICHIEDENTE LIMIT 1")
                                         .arg(nameExpression()));
        q.bindAll({c, except});
        if (q.step() && (!found || q.value(0).toLongLong() < found->id))
            found = CodeHolder{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString().trimmed()};
        if (c == code.toUpper())
            break;
    }
    return found;
}

void forEachPersonCf(Database &db, const std::function<void(const PersonCf &)> &visit)
{
    // The register walked by key; each person's municipality looked up in memory, not joined.
    const MunicipalityColumns codes(db, QStringLiteral("CODICE"), 1);
    Statement q(db.connection(), QStringLiteral("SELECT R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, "
                                                "R.PERS_CF, R.ID_COMUNE, R.ID_RICHIEDENTE "
                                                "FROM RICHIEDENTI R WHERE (R.TIPO_RICHIEDENTE = 'P') ORDER BY R.ID_RICHIEDENTE"));
    QByteArrayView belfiore;
    while (q.step()) {
        qint64 comune = 0;
        if (wholeNumber(q.utf8(5), &comune) && codes.find(comune, &belfiore))
            visit({q.utf8(0), q.utf8(1), q.utf8(2), q.utf8(3), q.utf8(4), belfiore, q.utf8(6)});
    }
}

qint64 highestApplicantKey(Database &db)
{
    return db.connection().scalar(QStringLiteral("SELECT max(ID_RICHIEDENTE) FROM RICHIEDENTI")).toLongLong();
}

QSet<QString> companyCodes(Database &db)
{
    Statement q(db.connection(), QStringLiteral("SELECT PERS_CF FROM RICHIEDENTI WHERE TIPO_RICHIEDENTE %1 'P' AND PERS_CF IS NOT NULL")
                                     .arg(Dialect::isNot(db.connection())));
    QSet<QString> codes;
    while (q.step())
        codes.insert(q.value(0).toString());
    return codes;
}

ApplicantInserter::ApplicantInserter(Database &db, InsertMode mode)
    : TableInserter(db,
                    QStringLiteral("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, "
                                   "PERS_SESSO, PERS_DNASCITA, ID_COMUNE, DENOMINAZIONE, ID_COMUNE_SEDE, BELFIORE, "
                                   "PROV, PROV_SEDE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                    mode)
{
}

qint64 ApplicantInserter::insert(const Row &row)
{
    return insertValues({row.tipo, row.cf, row.cognome, row.nome, row.sesso, row.dnascita, row.idComune, row.denominazione,
                         row.idComuneSede, row.belfiore, row.prov, row.provSede});
}

} // namespace ApplicantQueries
