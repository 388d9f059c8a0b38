#pragma once

#include "communications/TransmissionCheck.h"

#include <QString>
#include <QStringList>

#include <functional>

class Database;

// Moving an office in from the transmission files it already has: each file becomes a communication
// with its requests, the applicants it names are matched by code or created. Every file is checked
// first; the import is all or nothing, in one transaction.
class TransmissionImport
{
public:
    struct Options
    {
        bool prova = false;                  // tell what would happen, write nothing
        QString stato = QStringLiteral("T"); // STATO of the imported communications: "T" or "C"
        // Told now and then how far the run has come: its step, records done of about `total`.
        // Answering false stops the run at once; nothing is written.
        std::function<bool(const QString &step, qint64 done, qint64 total)> progress;
    };

    // The steps as `progress` names them.
    static QString checkStep() { return QStringLiteral("Verifica dei file"); }
    static QString writeStep() { return QStringLiteral("Scrittura in archivio"); }

    struct Outcome
    {
        int comunicazioni = 0; // imported (or that would be)
        qint64 richieste = 0;
        qint64 richiedentiNuovi = 0;
        qint64 richiedentiInArchivio = 0;
        qint64 conflitti = 0;
        QStringList skipped;   // one line per file left out: its communication is already there with the same requests
        QStringList otherEnte; // files of a public body other than the settings' one
        QStringList conflicts; // one line per code with different data
        QStringList refusals;  // why nothing was imported; empty when it was (or would be)
        bool written = false;
        bool stopped = false; // the progress stopped the run: nothing was written, nothing else is set
        bool refused() const { return !refusals.isEmpty(); }
        // The five summary lines.
        QStringList summary() const;
    };

    // Every problem of the check, with the file it was found in.
    using ProblemSink = std::function<void(const QString &path, const TransmissionProblem &)>;

    TransmissionImport(Database &db, const TransmissionReference &reference);

    // The files named and the "*.txt" files of the folders named, in name order; for a path that is
    // neither (missing, empty, a device or a pipe) *refused gets the message that says so.
    static QStringList filesOf(const QStringList &paths, QStringList *refused);

    Outcome run(const QStringList &files, const Options &options, const ProblemSink &problems);

private:
    Outcome runSteps(const QStringList &files, const Options &options, const ProblemSink &problems);

    Database &m_db;
    const TransmissionReference &m_reference;
};
