#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One line of a simulated clerk's log: what the clerk asked, what the program answered and the texts it
// showed. A line "inizio" is written (and flushed) before each operation, so that an operation cut by
// a kill is seen as begun and never ended; the line with its outcome follows when it ends.
struct LoadLine
{
    qint64 start = 0; // ms since the epoch, the same clock for every process of the machine
    qint64 end = 0;   // 0 on a line "inizio"
    int clerk = 0;
    int run = 0; // 1, then 2 after the clerk's process was killed and started again
    int seq = 0;
    QString op;      // "nuovo-richiedente", "modifica-richiesta", …, "aggiorna" (a list refreshed)
    QString outcome; // "inizio", "ok", "no" (refused or failed: `text` says what was shown)
    double totalMs = 0;
    double saveMs = 0; // the save's own call (a request's "Salva ed esci"), 0 when none
    QString table;     // the row it worked on
    qint64 key = 0;
    qint64 denuncia = 0;
    QString marker;       // the value it wrote, unique to the operation
    int count = 0;        // rows copied
    qint64 applicant = 0; // a request's applicant as the clerk saved it
    qint64 openAt = 0;    // an edit: when its dialog stood open on the row as read
    qint64 saveAt = 0;    // when "Salva" was pressed
    QString text;         // the texts shown to the clerk, " | " between them

    QString format() const;
    static bool parse(const QString &line, LoadLine *out);
    static QList<LoadLine> read(const QString &path);
};
