#pragma once

#include <QString>
#include <QStringList>

class Database;
class Ui;

// Before "Crea file" writes: the detail records about to be written go through the same check as any
// transmission file. The public body's data in the header are CheckEnteData's concern, and a request
// whose applicant cannot be written keeps the writer's own message, so neither is looked at here.

// One line per problem, by request and applicant: "Richiesta n. 123 di ROSSI MARIO: data di fine
// precedente alla data di inizio".
QStringList TransmissionRecordProblems(Database &db, qint64 denuncia, int anno, int progressivo);

// Lists the problems and asks whether to write the file anyway ("No" the default). True when there is
// nothing to list or the answer is Yes.
bool ConfirmTransmissionRecords(Database &db, qint64 denuncia, int anno, int progressivo, Ui &ui);
