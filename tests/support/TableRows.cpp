/*
 * Writes fixture rows straight through the data module's connection, reads query results back as
 * text, and can make the engine reject inserts into one table so that failure paths can be tested.
 * The engines are told apart only where the SQL differs: a PL/pgSQL trigger function and trigger
 * on the server, or a temporary trigger on the local engine.
 */
#include "tests/support/TableRows.h"

#include "data/Database.h"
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
        // One string per row, values joined by '|': the columns 1, NULL and 'x' give "1||x".
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

void refuseInserts(Connection &connection, const char *table, const QString &reason)
{
    const QString name = QLatin1String(table);
    QString quoted = reason;
    // The reason is pasted inside a quoted SQL literal, so single quotes are doubled: it's becomes
    // it''s.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (connection.onServer()) {
        // The function name carries the table, so each table gets its own function; CREATE OR
        // REPLACE lets a later call change the reason.
        connection.exec(QStringLiteral("CREATE OR REPLACE FUNCTION prova_rifiuta_%1() RETURNS trigger LANGUAGE plpgsql AS "
                                       "$$BEGIN RAISE EXCEPTION '%2'; END$$")
                            .arg(name, quoted));
        connection.exec(
            QStringLiteral("CREATE TRIGGER prova_rifiuta BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION prova_rifiuta_%1()").arg(name));
    } else {
        // A TEMP trigger belongs to this connection only and goes away when the connection closes.
        connection.exec(QStringLiteral("CREATE TEMP TRIGGER prova_rifiuta_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, '%2'); END")
                            .arg(name, quoted));
    }
}

void allowInserts(Connection &connection, const char *table)
{
    const QString name = QLatin1String(table);
    // On the server only the trigger is dropped and its function stays; locally the temporary
    // trigger is dropped by its table-specific name.
    if (connection.onServer())
        connection.exec(QStringLiteral("DROP TRIGGER prova_rifiuta ON %1").arg(name));
    else
        connection.exec(QStringLiteral("DROP TRIGGER temp.prova_rifiuta_%1").arg(name));
}

qint64 insert(Tdm &data, const char *table, Values values)
{
    QStringList columns;
    QStringList marks;
    QVariantList params;
    // Columns, placeholders and parameters follow the order of `values`: {{"A",1},{"B",2}} gives
    // INSERT INTO T (A,B) VALUES (?,?) with 1 and 2.
    for (const auto &[column, value] : values) {
        columns << QLatin1String(column);
        marks << QStringLiteral("?");
        params << value;
    }
    Connection &c = data.Database1.connection();
    c.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
               .arg(QLatin1String(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
           params);
    // The key is the connection's last insert, so it is read right after this statement.
    return c.lastInsertId();
}

qint64 addApplicant(Tdm &data, const QString &tipo, const QVariant &cognome, const QVariant &denominazione)
{
    return insert(data, "RICHIEDENTI", {{"TIPO_RICHIEDENTE", tipo}, {"PERS_COGNOME", cognome}, {"DENOMINAZIONE", denominazione}});
}

} // namespace TableRows
