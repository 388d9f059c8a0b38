#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

class Database;
class Tdm;
class ReportData;

// A natural person whose stored codice fiscale differs from the computed one.
struct CfProblem
{
    QString cognome;
    QString nome;
    QString cf; // as stored, not the computed code
    QString sesso;
    QDate dnascita; // invalid when missing
};

// mtProblemi: the list of the latest check, in the order found; kept until the next check.
QList<CfProblem> &mtProblemi();

// True when `stored` is exactly ComputeCodiceFiscale(cognome, nome, sesso, the birth date as "dd/mm/yy",
// belfiore); every text is UTF-8 as stored, the date "YYYY-MM-DD" or empty when missing (then the zero
// date). Plain ASCII data are checked without allocating; anything else goes through ComputeCodiceFiscale.
bool storedCfMatches(QByteArrayView cognome, QByteArrayView nome, QByteArrayView sesso, QByteArrayView dnascita, QByteArrayView belfiore,
                     QByteArrayView stored);

// How far a check got: the people looked at and, as far as known, how many there are.
using CfCheckProgress = std::function<void(qint64 done, qint64 total)>;

// Empties mtProblemi and fills it with every natural person of the register whose stored code is not
// exactly ComputeCodiceFiscale of their data. Shows nothing; returns the number listed.
int findCfProblems(Database &db, const CfCheckProgress &progress = {});

// The check run before a transmission file is written: when it lists anyone it shows the message and
// the "problemi" report and returns true once the preview is closed. Works on `data`.
bool CheckCodiciFiscali(Tdm &data, const CfCheckProgress &progress = {});

// mtProblemi as the data set of the "problemi" report: cognome, nome, cf, sesso, dnascita.
ReportData problemiReportData();
