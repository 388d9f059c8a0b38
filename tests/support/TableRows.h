#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

class Connection;
class Tdm;

// Rows written straight into the tables by the fixtures (communications, applicants, requests), and
// rows read back as text.
namespace TableRows {

using Values = std::initializer_list<std::pair<const char *, QVariant>>;

// Inserts the named columns into the table; returns the new row's key.
qint64 insert(Tdm &data, const char *table, Values values);

// A communication with the description the program gives it, made current in ttDENUNCE.
qint64 addCommunication(Tdm &data, int anno, int progressivo, const QString &stato, const QVariant &nomeFile = {});

// An applicant of the given kind with a surname (persons) or a name (companies).
qint64 addApplicant(Tdm &data, const QString &tipo, const QVariant &cognome, const QVariant &denominazione);

// The rows of a query, one text each: the values as text (NULL as ""), joined by '|'.
QStringList select(Connection &connection, const QString &sql);

// Makes the engine refuse every row inserted into the table with `reason` (a full disk, a broken
// connection), until allowInserts; on either engine.
void refuseInserts(Connection &connection, const char *table, const QString &reason);
void allowInserts(Connection &connection, const char *table);

} // namespace TableRows
