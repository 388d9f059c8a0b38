/*
 * Reads the municipality and provision reference tables and returns plain values, each function
 * stepping its own prepared statement to the end. Municipality listings and the code lookup first
 * ask hasAttivo whether COMUNI carries ATTIVO. When it does not, every row counts as active.
 */
#include "data/queries/ReferenceQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"

#include <QDate>
#include <QPair>

namespace ReferenceQueries {

namespace {

// A table that could not be brought to the current layout has no ATTIVO: every row counts as today's.
// The server's tables are laid out whole.
bool hasAttivo(Database &db)
{
    // Tables on the server are always laid out whole, so no catalogue query is needed.
    if (db.connection().onServer())
        return true;
    // Looks up ATTIVO among the columns of COMUNI in the schema named COMUNI.
    return db.connection()
               .scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('COMUNI', 'COMUNI') WHERE name = 'ATTIVO'"))
               .toInt()
           > 0;
}

} // namespace

QList<Comune> comuniByName(Database &db)
{
    QList<Comune> out;
    const bool flagged = hasAttivo(db);
    // A NULL ATTIVO counts as active. Without the column, the constant 1 marks every row active,
    // so A DESC orders by name alone.
    const QString attivo = flagged ? QStringLiteral("COALESCE(ATTIVO, 1) <> 0") : QStringLiteral("1");
    Statement s(db.connection(),
                QStringLiteral("SELECT ID, NOME, PROV, CODICE, %1 AS A FROM COMUNI ORDER BY A DESC, NOME, PROV, ID").arg(attivo));
    while (s.step())
        out.append({s.value(0).toLongLong(), s.value(1).toString(), s.value(2).toString(), s.value(3).toString(), s.value(4).toInt() != 0});
    return out;
}

std::optional<QString> comuneCode(Database &db, qint64 id)
{
    const QVariant codice = db.connection().scalar(QStringLiteral("SELECT CODICE FROM COMUNI WHERE ID = ?"), {id});
    if (!codice.isValid())
        return std::nullopt;
    return codice.toString();
}

qint64 comuneOfCode(Database &db, const QString &codice)
{
    const bool flagged = hasAttivo(db);
    // The sort key is 0 for an active row and 1 for a former one. If former ID 5 and active ID 9
    // share a code, ID 9 is returned; with no active match, the lowest former ID is.
    return db.connection()
        .scalar(QStringLiteral("SELECT ID FROM COMUNI WHERE CODICE = ? ORDER BY %1, ID LIMIT 1")
                    .arg(flagged ? QStringLiteral("COALESCE(ATTIVO, 1) = 0") : QStringLiteral("0")),
                {codice})
        .toLongLong();
}

std::optional<Sigla> sigla(Database &db, qint64 id)
{
    Statement s(db.connection(), QStringLiteral("SELECT CODICE, PROV FROM COMUNI WHERE ID = ?"));
    s.bind(1, id);
    // No row for the key gives none; the values stay QVariants, so a stored NULL remains null.
    if (!s.step())
        return std::nullopt;
    return Sigla{s.value(0), s.value(1)};
}

QList<Provvedimento> provvedimenti(Database &db)
{
    QList<Provvedimento> out;
    // Rows without a code are left out; the dialect decides the order of CODICE.
    Statement s(db.connection(), QStringLiteral("SELECT CODICE, DESCRIZIONE FROM PROVVEDIMENTI WHERE CODICE IS NOT NULL ORDER BY %1")
                                     .arg(Dialect::deliveryOrder(db.connection(), QStringLiteral("CODICE"))));
    while (s.step())
        out.append({s.value(0).toString(), s.value(1).toString()});
    return out;
}

QList<ComuneCode> comuneCodes(Database &db)
{
    QList<ComuneCode> out;
    // No ORDER BY, so rows come in whatever order the database yields.
    Statement s(db.connection(), QStringLiteral("SELECT ID, CODICE, PROV FROM COMUNI"));
    while (s.step())
        out.append({s.value(0).toLongLong(), s.value(1).toString(), s.value(2).toString()});
    return out;
}

QStringList provvedimentoCodes(Database &db)
{
    QStringList out;
    Statement s(db.connection(), QStringLiteral("SELECT CODICE FROM PROVVEDIMENTI ORDER BY CODICE"));
    while (s.step())
        out << s.value(0).toString();
    return out;
}

} // namespace ReferenceQueries
