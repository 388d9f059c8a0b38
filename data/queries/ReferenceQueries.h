#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class Database;

// Reads of the reference lists (municipalities, provision codes).

namespace ReferenceQueries {
struct Comune
{
    qint64 id = 0;
    QString nome;
    QString prov;
    QString codice;
    bool attivo = true; // false for a former name
};
// Every municipality: today's by name, province and key, then the former names in the same order.
QList<Comune> comuniByName(Database &db);
// The municipality's cadastral code; none when it is unknown or has no code.
std::optional<QString> comuneCode(Database &db, qint64 id);
// The municipality of today that bears the cadastral code (a former name when no town of today does);
// 0 when none.
qint64 comuneOfCode(Database &db, const QString &codice);
// The municipality's code and province as stored (null when empty); none when it is unknown.
struct Sigla
{
    QVariant codice;
    QVariant prov;
};
std::optional<Sigla> sigla(Database &db, qint64 id);

struct Provvedimento
{
    QString codice;
    QString descrizione;
};
// The provisions that have a code, in the order of the list.
QList<Provvedimento> provvedimenti(Database &db);

// Every municipality's key, code and province, in the table's own order.
struct ComuneCode
{
    qint64 id = 0;
    QString codice;
    QString prov;
};
QList<ComuneCode> comuneCodes(Database &db);
// Every provision's code (empty for one without), by code.
QStringList provvedimentoCodes(Database &db);
} // namespace ReferenceQueries
