#include "data/queries/ApplicantQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"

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
    return c.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM RICHIEDENTI WHERE %1)").arg(mixedCondition(Dialect::isNot(c)))).toInt()
           == 0;
}

SearchCondition searchCondition(const QString &nameBox, const QString &codeBox)
{
    SearchCondition c;
    c.where = QStringLiteral("(R.ID_RICHIEDENTE > 0)");
    if (!nameBox.trimmed().isEmpty()) {
        const QString cogn = nameBox + QLatin1Char('%');
        c.where += QStringLiteral(" AND ((R.PERS_COGNOME LIKE ?) OR (R.DENOMINAZIONE LIKE ?))");
        c.params << cogn << cogn;
    }
    if (!codeBox.trimmed().isEmpty()) {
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

    if (codeBox.trimmed().isEmpty() && !literal.trimmed().isEmpty() && nameOrderFollowsPrefix(db)) {
        // Every surname or denomination found starts with the typed text, so does its name: the
        // rows come in order from the name index, from the prefix on, a page at a time. The count
        // reads the prefix indexes alone.
        const int total = db.connection().scalar(QStringLiteral("SELECT count(*) FROM RICHIEDENTI R WHERE ") + c.where, c.params).toInt();
        PagedSegment s{QStringLiteral("RICHIEDENTI R") + Dialect::indexedBy(db.connection(), QStringLiteral("RICHIEDENTI_NOME_IDX")),
                       QStringLiteral("(%1 >= ? AND %1 < ?) AND ").arg(name) + c.where,
                       QVariantList{literal, prefixEnd(literal)} + c.params,
                       {name, key},
                       false,
                       key};
        return {select, {s}, total};
    }
    // Otherwise the prefix indexes find the rows and only those are sorted; the unary + keeps the
    // planner from walking the whole register in name order looking for them.
    PagedSegment s{QStringLiteral("RICHIEDENTI R"),
                   c.where,
                   c.params,
                   {Dialect::notIndexed(db.connection(), name), Dialect::notIndexed(db.connection(), QStringLiteral("R.ID_RICHIEDENTE"))},
                   false,
                   key};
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
    if (nameOrderFollowsPrefix(db)) {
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
    return {select, {byName, byCode}};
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
    // SQLite keeps the register the outer loop, walked by key, whatever its planner would choose.
    Statement q(db.connection(), QStringLiteral("SELECT R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, "
                                                "R.PERS_CF, C.CODICE, R.ID_RICHIEDENTE "
                                                "FROM RICHIEDENTI R %1 COMUNI C ON (R.ID_COMUNE = C.ID) "
                                                "WHERE (R.TIPO_RICHIEDENTE = 'P') ORDER BY R.ID_RICHIEDENTE")
                                     .arg(Dialect::outerLoopJoin(db.connection())));
    while (q.step())
        visit({q.utf8(0), q.utf8(1), q.utf8(2), q.utf8(3), q.utf8(4), q.utf8(5), q.value(6).toLongLong()});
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

ApplicantInserter::ApplicantInserter(Database &db)
    : TableInserter(db, QStringLiteral("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, "
                                       "PERS_SESSO, PERS_DNASCITA, ID_COMUNE, DENOMINAZIONE, ID_COMUNE_SEDE, BELFIORE, "
                                       "PROV, PROV_SEDE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"))
{
}

qint64 ApplicantInserter::insert(const Row &row)
{
    return insertValues({row.tipo, row.cf, row.cognome, row.nome, row.sesso, row.dnascita, row.idComune, row.denominazione,
                         row.idComuneSede, row.belfiore, row.prov, row.provSede});
}

} // namespace ApplicantQueries
