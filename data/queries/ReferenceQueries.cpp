#include "data/queries/ReferenceQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QDate>
#include <QPair>

namespace ReferenceQueries {

QList<Comune> comuniByName(Database &db)
{
    QList<Comune> out;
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
    return Sigla{s.value(0), s.value(1)};
}

QList<Provvedimento> provvedimenti(Database &db)
{
    QList<Provvedimento> out;
    Statement s(db.connection(), QStringLiteral("SELECT CODICE, DESCRIZIONE FROM PROVVEDIMENTI WHERE CODICE IS NOT NULL ORDER BY rowid"));
    while (s.step())
        out.append({s.value(0).toString(), s.value(1).toString()});
    return out;
}

QList<ComuneCode> comuneCodes(Database &db)
{
    QList<ComuneCode> out;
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
