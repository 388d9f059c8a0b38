/*
 * Reads one row of DENUNCE into a Communication, either from the row a cursor already stands on or
 * by opening a cursor of its own and moving to a key.
 */
#include "communications/Communication.h"

#include "data/Schema.h"
#include "data/TableCursor.h"

Communication Communication::at(const TableCursor &denunce)
{
    Communication c;
    // A closed cursor or key 0 yields the default value, so callers test id == 0 and never read
    // fields of an empty result.
    if (!denunce.isOpen() || denunce.key() == 0)
        return c;
    c.id = denunce.key();
    c.anno = int(denunce.integer(QStringLiteral("ANNO")));
    c.progressivo = int(denunce.integer(QStringLiteral("PROGRESSIVO")));
    c.descrizione = denunce.text(QStringLiteral("DESCRIZIONE"));
    c.stato = denunce.text(QStringLiteral("STATO"));
    c.nomeFile = denunce.text(QStringLiteral("NOME_FILE"));
    return c;
}

Communication Communication::read(Database &db, qint64 id)
{
    TableCursor denunce(db, Schema::denunce());
    denunce.open();
    // A missing key gives the same empty value as a closed table.
    return denunce.moveToKey(id) ? at(denunce) : Communication();
}
