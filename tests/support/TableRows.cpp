#include "tests/support/TableRows.h"

#include "data/Tdm.h"

#include <QStringList>

namespace TableRows {

QStringList select(Connection &connection, const QString &sql)
{
    Statement s(connection, sql);
    QStringList out;
    while (s.step()) {
        QStringList values;
        for (int i = 0; i < s.columnCount(); ++i)
            values << s.value(i).toString();
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

qint64 insert(Tdm &data, const char *table, Values values)
{
    QStringList columns;
    QStringList marks;
    QVariantList params;
    for (const auto &[column, value] : values) {
        columns << QLatin1String(column);
        marks << QStringLiteral("?");
        params << value;
    }
    Connection &c = data.Database1.connection();
    c.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
               .arg(QLatin1String(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
           params);
    return c.lastInsertId();
}

qint64 addApplicant(Tdm &data, const QString &tipo, const QVariant &cognome, const QVariant &denominazione)
{
    return insert(data, "RICHIEDENTI", {{"TIPO_RICHIEDENTE", tipo}, {"PERS_COGNOME", cognome}, {"DENOMINAZIONE", denominazione}});
}

} // namespace TableRows
