// Ten clerks at once on one register on the server, each a process of its own (tarvido-clerk), for a
// bounded time (TARVIDO_LOAD_SECONDS, 60 by default): one clerk is killed half-way and started again,
// the server is restarted while they work. Then their logs are held against the register.
#include "base/ProgramState.h"
#include "communications/Communication.h"
#include "communications/DemoRegister.h"
#include "communications/TransmissionFile.h"
#include "data/Tdm.h"
#include "data/queries/CommunicationQueries.h"
#include "tests/load/LoadLog.h"
#include "tests/load/LoadUi.h"
#include "tests/support/ProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Sizes the process array and the per-clerk tables below; each clerk gets its own folder,
// impiegato0 to impiegato9.
constexpr int Clerks = 10;
constexpr int Year = 2026;
// The request count DemoRegister is asked for; the request count check takes it as the starting
// count of the lowest-numbered communication.
constexpr int SeededRequests = 40;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void appendFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

// A missing file reads as an empty array, so a refused fresh "Crea file" compares as empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Nearest rank with no interpolation: the index is p% of the size, truncated and held below the
// size. With 10 values p50 takes index 5 (the sixth smallest) and p99 takes 9.9, truncated to 9.
// An empty list gives 0.
double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(qMin(qsizetype(v.size() - 1), qsizetype(p / 100.0 * double(v.size()))));
}

// An operation: its begun line and, unless its process was killed in it, the line of its outcome.
struct Op
{
    LoadLine l;
    bool ended = false;
    // Set by the log analysis below: an operation never ended, or refused across the server's
    // restart or a lost connection.
    bool inDoubt = false; // cut by the kill or by the server's restart: wholly there or wholly absent
    bool ok() const { return ended && l.outcome == QLatin1String("ok"); }
    bool counts() const { return ok() || inDoubt; } // may have been committed
};

// Every operation except "esporta" (and the "aggiorna" refresh lines) counts as a write for the
// after-restart check and the refresh timing.
bool writes(const QString &op)
{
    static const QSet<QString> w{"nuovo-richiedente", "modifica-richiedente", "elimina-richiedente", "nuova-comunicazione",
                                 "nuova-richiesta",   "modifica-richiesta",   "elimina-richiesta",   "copia-richieste",
                                 "crea-file",         "segna-trasmessa"};
    return w.contains(op);
}

// What a refusal told the clerk, by kind, for the report.
QString kindOf(const QString &text)
{
    // The first matching entry wins, so order matters: "eliminata da un altro utente" must come
    // before the shorter "da un altro utente", which it contains.
    static const QList<QPair<QString, QString>> kinds{
        {"è in modifica da", "riga in modifica da un altro utente"},
        {"è in uso da", "riga in uso da un altro utente"},
        {"eliminata da un altro utente", "richiesta scelta ed eliminata intanto da un altro utente"},
        {"da un altro utente", "riga cambiata da un altro utente dopo l'apertura"},
        {"si è interrotto", "collegamento interrotto"},
        {"Impossibile collegarsi", "server non raggiungibile"},
        {"ancora aperta", "comunicazione dell'anno già aperta"},
        {"File non aggiornato", "file non aggiornato"},
        {"non si trova più", "file non presente su questo PC"},
    };
    for (const auto &k : kinds)
        if (text.contains(k.first))
            return k.second;
    return text.isEmpty() ? QStringLiteral("nessun messaggio") : QStringLiteral("altro: ") + text.left(90);
}

// A text shown to a clerk must be the program's own Italian: no engine or library text, which a
// message may quote only after "Risposta del server:".
bool italian(const QString &text)
{
    // The word boundaries let Italian words through: "errore" does not match \berror\b because a
    // word character follows.
    static const QRegularExpression foreign(QStringLiteral("\\b(ERROR|error|failed|duplicate key|violates|could not|server closed|"
                                                           "terminating|deadlock|canceling statement|timeout|exception|null)\\b"));
    // A refusal that showed nothing at all does not pass.
    if (text.trimmed().isEmpty())
        return false;
    // Each shown text is checked on its own, and each is cut at "Risposta del server:" so a quoted
    // server answer may hold engine words.
    for (QString part : text.split(QStringLiteral(" | "))) {
        const qsizetype quoted = part.indexOf(QStringLiteral("Risposta del server:"));
        if (quoted >= 0)
            part.truncate(quoted);
        if (part.contains(foreign))
            return false;
    }
    return true;
}

class LoadRun
{
public:
    // The clerk executable's path, from the TARVIDO_CLERK macro.
    QString clerkProgram = QStringLiteral(TARVIDO_CLERK);
    ProgramFolder folder;
    QTemporaryDir base;
    std::unique_ptr<QProcess> processes[Clerks];
    // Set by run() and read by the test's checks: when the restart ran, when the kill happened and
    // when the end of the day began.
    qint64 restartFrom = 0, restartTo = 0, killedAt = 0, closing = 0;
    // Index of the clerk whose process is killed and started again with run 2.
    int killed = 3;
    QStringList notes;

    QString clerkFolder(int i) const { return base.path() + QStringLiteral("/impiegato%1/").arg(i); }
    QString logOf(int i) const { return clerkFolder(i) + QStringLiteral("operazioni.log"); }

    // The [ENTE] section is appended before the INI is copied, so every clerk's copy carries the
    // office data and names the same server.
    void layOut()
    {
        // The office's settings, which "Crea file" writes into the file's header.
        appendFile(folder.file("TARVIDO.INI"),
                   "\r\n[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=PIAZZA DEL MUNICIPIO 1\r\n"
                   "CAP=00185\r\nCITTA=PROVA\r\nPROVINCIA=RM\r\nCODICEFISCALE=00123456782\r\nBELFIORE=H501\r\n");
        for (int i = 0; i < Clerks; ++i) {
            QDir().mkpath(clerkFolder(i) + QStringLiteral("dati"));
            QFile::copy(folder.file("TARVIDO.INI"), clerkFolder(i) + QStringLiteral("TARVIDO.INI"));
        }
    }

    // Seeds differ per clerk and per run: clerk 3 gets 1020 in run 1 and 2020 in run 2, so the
    // restarted clerk does not replay its first run. Both runs write to the same log, which the
    // clerk opens for appending.
    void start(int i, int run, qint64 closingAt, qint64 until)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each clerk a user of its own, as the held rows' messages name them.
        env.insert(QStringLiteral("USER"), QStringLiteral("IMPIEGATO%1").arg(i));
        env.insert(QStringLiteral("USERNAME"), QStringLiteral("IMPIEGATO%1").arg(i));
        p->setProcessEnvironment(env);
        // Clerk stderr shows in the test's output; stdout is discarded.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(clerkProgram, {clerkFolder(i), QString::number(i), QString::number(run), QString::number(1000 * run + i + 17),
                                QString::number(closingAt), QString::number(until), logOf(i)});
        ASSERT_TRUE(p->waitForStarted(10000)) << clerkProgram.toStdString();
        processes[i] = std::move(p);
    }

    // pg_ctl restart of the test run's cluster (scripts/test-server), as its owner.
    bool restartServer()
    {
        // Without both variables no restart is tried, and the EXPECT in run() then fails.
        const QString dir = qEnvironmentVariable("TARVIDO_SERVER_DIR"), bin = qEnvironmentVariable("TARVIDO_SERVER_BIN");
        if (dir.isEmpty() || bin.isEmpty())
            return false;
        QStringList command{bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dir + QStringLiteral("/data"), QStringLiteral("-m"),
                            QStringLiteral("fast"),          QStringLiteral("-w"), QStringLiteral("restart")};
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setStandardOutputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
        // As root the cluster is Debian's postgres user's (scripts/test-server).
        if (geteuid() == 0)
            command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")}
                      + command;
#endif
        // The first word is the program (pg_ctl, or runuser when running as root); the rest are
        // its arguments.
        p.start(command.takeFirst(), command);
        // With -w pg_ctl waits for the server to be back; a non-zero exit or more than 60 s counts
        // as failure.
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    // The clerks' clock: with the default 60 s, the kill comes at 18 s, the restart at 33 s and
    // the end of the day at 54 s.
    void run(int seconds)
    {
        const qint64 begin = now(), until = begin + qint64(seconds) * 1000;
        // The end of the day: files and exports only.
        closing = until - qMax<qint64>(6000, qint64(seconds) * 100);
        for (int i = 0; i < Clerks; ++i)
            start(i, 1, closing, until);
        auto waitUntil = [&](qint64 t) {
            while (now() < t)
                QThread::msleep(100);
        };
        // A clerk's PC dies in the middle of its work, and the clerk starts the program again.
        waitUntil(begin + seconds * 300);
        killedAt = now();
        // The killed process leaves an "inizio" line with no outcome, which the analysis treats as
        // in doubt.
        processes[killed]->kill();
        processes[killed]->waitForFinished(10000);
        start(killed, 2, closing, until);
        // The server restarts while everybody works.
        waitUntil(begin + seconds * 550);
        restartFrom = now();
        EXPECT_TRUE(restartServer()) << "pg_ctl restart non riuscito";
        restartTo = now();
        for (int i = 0; i < Clerks; ++i) {
            // A clerk stops only at its first step after until, so it gets two extra minutes
            // beyond the remaining time.
            EXPECT_TRUE(processes[i]->waitForFinished(int(until - now()) + 120000)) << "impiegato " << i << " ancora in corso";
            // A clerk still running is killed, and its exit status is then not checked.
            if (processes[i]->state() != QProcess::NotRunning) {
                processes[i]->kill();
                processes[i]->waitForFinished();
                continue;
            }
            EXPECT_EQ(processes[i]->exitStatus(), QProcess::NormalExit) << "impiegato " << i;
            EXPECT_EQ(processes[i]->exitCode(), 0) << "impiegato " << i;
        }
    }
};

} // namespace

TEST(LoadClerks, TenClerksRideThroughAKillAndAServerRestart)
{
    LoadUi ui;
    // The test's own calls (seeding, the fresh "Crea file") show their texts through this LoadUi,
    // whose shown list the file check reads.
    setUi(&ui);
    LoadRun r;
    ASSERT_FALSE(r.folder.server().isEmpty()) << "il carico si prova sul server (scripts/test)";
    // TARVIDO_LOAD_KEEP: the clerks' folders and logs stay, for a look after a failure.
    if (qEnvironmentVariableIsSet("TARVIDO_LOAD_KEEP")) {
        r.base.setAutoRemove(false);
        std::printf("cartelle degli impiegati: %s\n", qPrintable(r.base.path()));
    }
    // The INI must be complete before the seed Tdm below opens the shared folder.
    r.layOut();
    {
        // The register the day starts from: applicants and an open communication with requests.
        Tdm seed(r.folder.path(), false);
        // The global dm points at the seeding Tdm only while generate runs. The block closes it
        // before any clerk starts.
        dm = &seed;
        DemoRegister::Options o;
        o.richiedenti = 80;
        o.richieste = SeededRequests;
        o.anno = Year;
        o.seed = 11;
        ASSERT_TRUE(DemoRegister::generate(seed, o, nullptr));
        dm = nullptr;
    }
    // Sixty seconds unless TARVIDO_LOAD_SECONDS is set.
    const int seconds = qEnvironmentVariableIsSet("TARVIDO_LOAD_SECONDS") ? qEnvironmentVariableIntValue("TARVIDO_LOAD_SECONDS") : 60;
    r.run(seconds);

    // The logs.
    QList<Op> ops;
    // Each clerk's "aggiorna" lines, in log order, for the refresh latency report.
    QList<LoadLine> refreshes[Clerks];
    // Latest timestamp in each clerk's log, used to tell whether that clerk was still working
    // after another's commit.
    qint64 lastLine[Clerks] = {};
    for (int i = 0; i < Clerks; ++i) {
        // Keyed by run as well as seq, because the restarted clerk numbers its operations from 1
        // again.
        std::map<std::pair<int, int>, qsizetype> open; // (run, seq) -> index in ops
        for (const LoadLine &l : LoadLine::read(r.logOf(i))) {
            lastLine[i] = qMax(lastLine[i], qMax(l.start, l.end));
            if (l.op == QLatin1String("aggiorna")) {
                refreshes[i] << l;
            } else if (l.outcome == QLatin1String("inizio")) {
                // The begun line opens the operation. Its later outcome line replaces the whole
                // record, since only that one holds the key, the marker and the times.
                open[{l.run, l.seq}] = ops.size();
                ops << Op{l};
            } else if (auto it = open.find({l.run, l.seq}); it != open.end()) {
                ops[it->second].l = l;
                ops[it->second].ended = true;
            }
        }
    }
    ASSERT_FALSE(ops.isEmpty());
    QStringList faults;
    int killedInDoubt = 0;
    for (Op &o : ops) {
        // An operation with no outcome line may or may not have committed, so it is in doubt
        // whoever left it.
        if (!o.ended) {
            // Only the killed process leaves an operation without its end.
            if (o.l.clerk == r.killed && o.l.run == 1)
                ++killedInDoubt;
            else
                faults << QStringLiteral("impiegato %1: operazione %2 (%3) mai terminata").arg(o.l.clerk).arg(o.l.seq).arg(o.l.op);
            o.inDoubt = true;
            continue;
        }
        // Half a second either side of the restart window.
        const bool overlapsRestart = o.l.start <= r.restartTo + 500 && o.l.end >= r.restartFrom - 500;
        const bool cut = o.l.text.contains(QStringLiteral("si è interrotto"))
                         || o.l.text.contains(QStringLiteral("Impossibile collegarsi"));
        // Only a refused operation can be in doubt: its commit may have reached the server before
        // the connection dropped.
        o.inDoubt = o.l.outcome == QLatin1String("no") && (overlapsRestart || cut);
    }
    // A clerk runs one operation at a time, so the kill can cut at most one.
    EXPECT_LE(killedInDoubt, 1);

    // A direct connection to the server, to read the register as the clerks left it.
    Connection c;
    c.connectServer(r.folder.server());
    auto rows = [&](const QString &sql) {
        QList<QVariantList> out;
        Statement s(c, sql);
        while (s.step()) {
            QVariantList row;
            for (int k = 0; k < s.columnCount(); ++k)
                row << s.value(k);
            out << row;
        }
        return out;
    };

    // Every acknowledged change there, nothing refused there: per row, the value it holds was written
    // by an operation that may have been committed, and no acknowledged write began after that one ended.
    struct Table
    {
        // value names the column that holds an operation's marker: DENOMINAZIONE for applicants
        // and NUMERO for requests.
        const char *name, *key, *value, *insert, *edit, *remove;
    };
    QStringList doubtful; // what became of the operations cut by the kill or the restart
    const Table tables[] = {{"RICHIEDENTI", "ID_RICHIEDENTE", "DENOMINAZIONE", "nuovo-richiedente", "modifica-richiedente",
                             "elimina-richiedente"},
                            {"RICHIESTE", "ID_RICHIESTA", "NUMERO", "nuova-richiesta", "modifica-richiesta", "elimina-richiesta"}};
    for (const Table &t : tables) {
        // stored maps each row's key to its value; storedValues tells whether a marker is present
        // anywhere in the table.
        QHash<qint64, QString> stored;
        QHash<QString, int> storedValues;
        for (const QVariantList &row : rows(QStringLiteral("SELECT %1, %2 FROM %3").arg(t.key, t.value, t.name))) {
            stored.insert(row[0].toLongLong(), row[1].toString());
            ++storedValues[row[1].toString()];
        }
        // Markers hold clerk, run and sequence, so each value leads back to one operation.
        QHash<QString, const Op *> byValue;
        QHash<qint64, QList<const Op *>> byKey;
        for (const Op &o : ops) {
            if (o.l.op != QLatin1String(t.insert) && o.l.op != QLatin1String(t.edit) && o.l.op != QLatin1String(t.remove))
                continue;
            // Key 0 means the operation never reached a row, for example an insert refused before
            // it had a key.
            if (o.l.key != 0)
                byKey[o.l.key] << &o;
            // Deletes and operations that wrote no marker cannot be a row's writer.
            if (o.l.op == QLatin1String(t.remove) || o.l.marker.isEmpty())
                continue;
            byValue.insert(o.l.marker, &o);
            if (o.inDoubt)
                doubtful << QStringLiteral("%1 dell'impiegato %2 (%3): %4")
                                .arg(o.l.op)
                                .arg(o.l.clerk)
                                .arg(o.ended ? QStringLiteral("riavvio del server") : QStringLiteral("kill -9"))
                                .arg(storedValues.contains(o.l.marker) ? QStringLiteral("c'è") : QStringLiteral("non c'è"));
            // Ended, not acknowledged and not in doubt is a plain refusal, so its marker must not
            // be stored anywhere.
            if (o.ended && !o.counts() && storedValues.contains(o.l.marker))
                faults << QStringLiteral("%1: \"%2\" registrato, ma all'impiegato %3 è stato rifiutato (%4: %5)")
                              .arg(t.name, o.l.marker)
                              .arg(o.l.clerk)
                              .arg(o.l.op, o.l.text);
        }
        for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
            const qint64 key = it.key();
            // removedOk needs an acknowledged delete; removedMaybe also takes a delete that may
            // have committed.
            bool removedOk = false, removedMaybe = false;
            for (const Op *o : it.value())
                if (o->l.op == QLatin1String(t.remove)) {
                    removedOk = removedOk || o->ok();
                    removedMaybe = removedMaybe || o->counts();
                }
            // An absent row is wrong only if an insert or edit of it was acknowledged and no
            // delete of it could have committed.
            if (!stored.contains(key)) {
                bool acknowledged = false;
                for (const Op *o : it.value())
                    acknowledged = acknowledged || (o->ok() && o->l.op != QLatin1String(t.remove));
                if (acknowledged && !removedMaybe)
                    faults << QStringLiteral("%1 %2: confermato a un impiegato e assente").arg(t.name).arg(key);
                continue;
            }
            // A row whose delete was acknowledged must be gone.
            if (removedOk) {
                faults << QStringLiteral("%1 %2: eliminazione confermata, ma la riga c'è").arg(t.name).arg(key);
                continue;
            }
            const Op *writer = byValue.value(stored.value(key));
            // The stored value must come from an operation that may have committed, on this same
            // row; an edit's marker found on another row fails here too.
            if (!writer || !writer->counts() || (writer->l.key != 0 && writer->l.key != key)) {
                // A row of the day's start may keep its value when no write of it was acknowledged.
                bool acknowledged = false;
                for (const Op *o : it.value())
                    acknowledged = acknowledged || (o->ok() && o->l.op != QLatin1String(t.remove));
                if (acknowledged)
                    faults << QStringLiteral("%1 %2: \"%3\" non viene da una scrittura confermata")
                                  .arg(t.name)
                                  .arg(key)
                                  .arg(stored.value(key));
                continue;
            }
            // A save never goes over a change another clerk committed after the dialog read the row.
            for (const Op *f : it.value())
                for (const Op *w : it.value())
                    if (f->ok() && f->l.openAt > 0 && w != f && w->ok() && w->l.op != QLatin1String(t.remove) && w->l.start > f->l.openAt
                        && w->l.end < f->l.saveAt)
                        faults << QStringLiteral(
                                      "%1 %2: \"%3\" (impiegato %4) salvato sopra \"%5\" (impiegato %6), confermato dopo l'apertura")
                                      .arg(t.name)
                                      .arg(key)
                                      .arg(f->l.marker)
                                      .arg(f->l.clerk)
                                      .arg(w->l.marker)
                                      .arg(w->l.clerk);
            // Any acknowledged write that began after the stored value's writer ended should have
            // replaced it. If the writer ended at 2000 and an acknowledged edit began at 2100, the
            // stored value is the wrong one.
            for (const Op *o : it.value())
                if (o->ok() && o->l.op != QLatin1String(t.remove) && o->l.start > writer->l.end)
                    faults << QStringLiteral("%1 %2: la modifica confermata \"%3\" (impiegato %4) è andata persa sotto \"%5\"")
                                  .arg(t.name)
                                  .arg(key)
                                  .arg(o->l.marker)
                                  .arg(o->l.clerk)
                                  .arg(writer->l.marker);
        }
    }

    // The requests of each communication, counted: copies have no value of their own to follow.
    {
        QHash<qint64, qint64> count;
        for (const QVariantList &row : rows(QStringLiteral("SELECT ID_DENUNCIA, count(*) FROM RICHIESTE GROUP BY ID_DENUNCIA")))
            count.insert(row[0].toLongLong(), row[1].toLongLong());
        // The lowest ID is taken as the seeded communication that started with the 40 requests.
        const qint64 first = rows(QStringLiteral("SELECT min(ID_DENUNCIA) FROM DENUNCE")).value(0).value(0).toLongLong();
        QHash<qint64, qint64> low, high;
        qint64 unknownAdds = 0;
        std::map<qint64, std::pair<qint64, bool>> removed; // request -> its communication, surely deleted
        for (const Op &o : ops) {
            const bool add = o.l.op == QLatin1String("nuova-richiesta") || o.l.op == QLatin1String("copia-richieste");
            const bool remove = o.l.op == QLatin1String("elimina-richiesta");
            if (!(add || remove) || !o.counts())
                continue;
            // A copy that never ended may have copied up to 3 rows, the most one copy selects; a
            // new request adds 1.
            const qint64 n = o.l.op == QLatin1String("copia-richieste") ? (o.ended ? o.l.count : 3) : 1;
            if (!o.ended) {
                // An unended add's begun line carries no communication, so it widens every
                // communication's upper bound.
                unknownAdds += add ? n : 0; // killed before its line said where
                continue;
            }
            if (add) {
                // high takes every add that may have committed, low only acknowledged ones.
                high[o.l.denuncia] += n;
                low[o.l.denuncia] += o.ok() ? n : 0;
            } else {
                // Two clerks may both delete the row: it goes once.
                std::pair<qint64, bool> &d = removed[o.l.key];
                d.first = o.l.denuncia;
                d.second = d.second || o.ok();
            }
        }
        for (const auto &[key, d] : removed) {
            // Possible deletes lower the floor and only acknowledged ones lower the ceiling. With
            // 40 seeded requests, 5 acknowledged adds, 1 add in doubt and 2 acknowledged deletes,
            // the bounds are 43 and 44 plus unknownAdds.
            low[d.first] -= 1;
            high[d.first] -= d.second ? 1 : 0;
        }
        for (const QVariantList &row : rows(QStringLiteral("SELECT ID_DENUNCIA FROM DENUNCE"))) {
            const qint64 d = row[0].toLongLong(), start = d == first ? SeededRequests : 0;
            const qint64 n = count.value(d);
            if (n < start + low.value(d) || n > start + high.value(d) + unknownAdds)
                faults << QStringLiteral("comunicazione %1: %2 richieste, attese fra %3 e %4")
                              .arg(d)
                              .arg(n)
                              .arg(start + low.value(d))
                              .arg(start + high.value(d) + unknownAdds);
        }
    }

    // Numbers: within the year 1, 2, 3, … each once; every communication acknowledged there.
    {
        QList<int> numbers;
        for (const QVariantList &row :
             rows(QStringLiteral("SELECT PROGRESSIVO FROM DENUNCE WHERE ANNO = %1 ORDER BY PROGRESSIVO").arg(Year)))
            numbers << row[0].toInt();
        // Sequential from 1: PROGRESSIVO values 1, 2 and 4 give "4 al posto 3".
        for (int k = 0; k < numbers.size(); ++k)
            if (numbers[k] != k + 1)
                faults << QStringLiteral("numeri delle comunicazioni: %1 al posto %2").arg(numbers[k]).arg(k + 1);
        int made = 0;
        for (const Op &o : ops)
            made += o.l.op == QLatin1String("nuova-comunicazione") && o.ok();
        // At least the seeded communication plus each acknowledged new one; more are allowed,
        // since in-doubt ones may have committed.
        if (numbers.size() < 1 + made)
            faults << QStringLiteral("comunicazioni: %1, confermate %2 più quella di partenza").arg(numbers.size()).arg(made);
    }
    // No request without its applicant: each one found is told with the operations that made it.
    for (const QVariantList &row : rows(QStringLiteral("SELECT R.ID_RICHIESTA, R.ID_RICHIEDENTE FROM RICHIESTE R WHERE NOT EXISTS "
                                                       "(SELECT 1 FROM RICHIEDENTI P WHERE P.ID_RICHIEDENTE = R.ID_RICHIEDENTE)"))) {
        // For each orphaned request, lists every possibly committed request operation on its
        // applicant and every delete of that applicant. Times are kept modulo 100 s, short but
        // comparable with each other.
        const qint64 request = row[0].toLongLong(), applicant = row[1].toLongLong();
        QStringList how;
        for (const Op &o : ops)
            if ((o.l.table == QLatin1String("RICHIESTE") && o.l.applicant == applicant && o.counts())
                || (o.l.op == QLatin1String("elimina-richiedente") && o.l.key == applicant && o.counts()))
                how << QStringLiteral("%1 dell'impiegato %2 (%3 richiesta %4) da %5 a %6 ms")
                           .arg(o.l.op)
                           .arg(o.l.clerk)
                           .arg(o.l.outcome)
                           .arg(o.l.key)
                           .arg(o.l.start % 100000)
                           .arg(o.l.end % 100000);
        faults << QStringLiteral("richiesta %1 senza il suo richiedente %2: %3")
                      .arg(request)
                      .arg(applicant)
                      .arg(how.join(QStringLiteral("; ")));
    }

    // Every conflict and refusal told in Italian, by the program's own texts.
    std::map<QString, std::map<QString, int>> told; // op -> kind -> times
    for (const Op &o : ops) {
        // Refusals in doubt are classified too, since they ended with "no".
        if (!o.ended || o.l.outcome != QLatin1String("no"))
            continue;
        ++told[o.l.op][kindOf(o.l.text)];
        if (!italian(o.l.text))
            faults << QStringLiteral("impiegato %1, %2: rifiuto senza un messaggio italiano: \"%3\"").arg(o.l.clerk).arg(o.l.op, o.l.text);
    }
    int held = 0;
    for (const auto &[op, kinds] : told)
        for (const auto &[kind, n] : kinds)
            held += kind.startsWith(QStringLiteral("riga in")) ? n : 0;
    // The clerks all aim at the register's first company and each communication's first request,
    // so a run with no held row means those conflicts never arose.
    if (held == 0)
        faults << QStringLiteral("nessun impiegato ha trovato una riga in modifica da un altro: i conflitti voluti non ci sono stati");

    // Every file as a fresh "Crea file" of the same data gives it, unless its communication's data moved
    // after the file was begun.
    int filesSame = 0, filesMoved = 0, filesClosing = 0;
    {
        // A separate folder with the run's INI, so the fresh file has the same office header and
        // reads the same server.
        ProgramFolder fresh;
        QFile::remove(fresh.file("TARVIDO.INI"));
        QFile::copy(r.folder.file("TARVIDO.INI"), fresh.file("TARVIDO.INI"));
        Tdm data(fresh.path(), false);
        dm = &data;
        // One fresh file per communication, made from the register as it stands at the end;
        // refused keeps what the refusal showed.
        QHash<qint64, QByteArray> made;
        QHash<qint64, QString> refused;
        for (const Op &o : ops) {
            if (o.l.op != QLatin1String("crea-file") || !o.ok())
                continue;
            if (!made.contains(o.l.denuncia)) {
                const Communication com = Communication::read(data.Database1, o.l.denuncia);
                ui.shown.clear();
                const QString path = fresh.file("Trasmissioni/" + transmissionFileName(com.anno, com.progressivo));
                // Removed first so that a refused create reads as empty rather than as a leftover
                // file.
                QFile::remove(path);
                // Refused (its requests deleted since, say): no file matches, and only one whose data
                // stood still is a fault.
                if (!CreateTransmissionFile(data, com, CommunicationQueries::firstRequest(data.Database1, com.id), ui))
                    refused.insert(o.l.denuncia, ui.shown.join(QStringLiteral(" | ")));
                made.insert(o.l.denuncia, readAll(path));
            }
            // Counted whether or not the file matches; these files were begun while nothing could
            // change the data.
            filesClosing += o.l.start >= r.closing;
            if (readAll(o.l.marker) == made.value(o.l.denuncia)) {
                ++filesSame;
                continue;
            }
            // The applicants of the communication's current requests, whose edits change the file.
            QSet<qint64> applicants;
            for (const QVariantList &row :
                 rows(QStringLiteral("SELECT ID_RICHIEDENTE FROM RICHIESTE WHERE ID_DENUNCIA = %1").arg(o.l.denuncia)))
                applicants << row[0].toLongLong();
            bool moved = false;
            for (const Op &w : ops) {
                // Only writes that may have committed and had not ended before the file began can
                // explain a difference.
                if (!w.counts() || (w.ended && w.l.end < o.l.start))
                    continue;
                // An unended write's communication is unknown, so it is assumed to touch this one;
                // the "esporta" exclusion skips exports of requests.
                const bool onRequests = w.l.table == QLatin1String("RICHIESTE") && w.l.op != QLatin1String("esporta")
                                        && (w.l.denuncia == o.l.denuncia || !w.ended);
                const bool onApplicant = w.l.op == QLatin1String("modifica-richiedente") && applicants.contains(w.l.key);
                moved = moved || onRequests || onApplicant;
            }
            // A file whose data moved after it began is not checked; one whose data stood still
            // must match, or a refusal of it is reported.
            if (moved)
                ++filesMoved;
            else if (refused.contains(o.l.denuncia))
                faults << QStringLiteral("un nuovo \"Crea file\" della comunicazione %1, i cui dati non sono cambiati, è rifiutato: %2")
                              .arg(o.l.denuncia)
                              .arg(refused.value(o.l.denuncia));
            else
                faults << QStringLiteral("file %1 diverso da un nuovo \"Crea file\" della comunicazione %2, i cui dati non sono cambiati")
                              .arg(o.l.marker)
                              .arg(o.l.denuncia);
        }
        // dm is cleared before the local Tdm goes out of scope.
        dm = nullptr;
    }

    // Every clerk back at work after the server's restart.
    for (int i = 0; i < Clerks; ++i) {
        // The killed clerk's second run counts here, since only the clerk number is checked.
        bool after = false;
        for (const Op &o : ops)
            after = after || (o.l.clerk == i && o.ok() && writes(o.l.op) && o.l.start > r.restartTo);
        if (!after)
            faults << QStringLiteral("impiegato %1: nessuna scrittura riuscita dopo il riavvio del server").arg(i);
    }

    // The report: operations, conflicts, save and refresh times.
    QList<double> saves, refreshMs;
    int unseen = 0, unseenAfter = 0;
    std::map<QString, int> perOp[Clerks];
    for (const Op &o : ops) {
        if (!o.ended)
            continue;
        // Keyed as "operation outcome", for example "nuova-richiesta ok", to print per clerk.
        ++perOp[o.l.clerk][o.l.op + QLatin1Char(' ') + o.l.outcome];
        if (o.ok() && (o.l.op == QLatin1String("nuova-richiesta") || o.l.op == QLatin1String("modifica-richiesta")))
            saves << o.l.saveMs;
        // Only acknowledged writes are followed for refreshes, and "crea-file" is left out.
        if (!o.ok() || !writes(o.l.op) || o.l.op == QLatin1String("crea-file"))
            continue;
        // Each other clerk working then: the first refresh of its lists after this commit.
        for (int y = 0; y < Clerks; ++y) {
            // Skipped: the committing clerk itself, any clerk whose log ends less than 5 s after
            // the commit, and commits ending within 2 s of the restart.
            if (y == o.l.clerk || lastLine[y] < o.l.end + 5000 || (o.l.end > r.restartFrom - 2000 && o.l.end < r.restartTo + 2000))
                continue;
            // The first refresh at or after the commit's end: a commit ending at 10000 and a
            // refresh at 10350 give 350 ms.
            const auto next = std::find_if(refreshes[y].cbegin(), refreshes[y].cend(),
                                           [&](const LoadLine &l) { return l.start >= o.l.end; });
            if (next == refreshes[y].cend())
                ++(o.l.end > r.restartTo ? unseenAfter : unseen);
            else
                refreshMs << double(next->start - o.l.end);
        }
    }
    if (unseen + unseenAfter > 0)
        faults << QStringLiteral(
                      "%1 commit mai arrivati agli elenchi di un altro impiegato che lavorava ancora (%2 dopo il riavvio del server)")
                      .arg(unseen + unseenAfter)
                      .arg(unseenAfter);
    QString report;
    QTextStream out(&report);
    // The kill time is taken relative to the first logged operation, in whole seconds.
    out << "Carico: " << Clerks << " impiegati, " << seconds << " s, impiegato " << r.killed << " ucciso (kill -9) a "
        << (r.killedAt - ops.first().l.start) / 1000 << " s e riavviato, server riavviato in " << (r.restartTo - r.restartFrom) << " ms\n";
    for (int i = 0; i < Clerks; ++i) {
        int total = 0;
        QStringList parts;
        for (const auto &[what, n] : perOp[i]) {
            total += n;
            parts << QStringLiteral("%1 %2").arg(what).arg(n);
        }
        out << "impiegato " << i << ": " << total << " operazioni (" << parts.join(", ") << ")\n";
    }
    out << "rifiuti e conflitti, come detti all'impiegato:\n";
    for (const auto &[op, kinds] : told)
        for (const auto &[kind, n] : kinds)
            out << "  " << op << ": " << kind << " x" << n << "\n";
    out << "salvataggio di una richiesta: p50 " << percentile(saves, 50) << " ms, p99 " << percentile(saves, 99) << " ms (" << saves.size()
        << ")\n";
    out << "aggiornamento degli elenchi dopo il commit di un altro: p50 " << percentile(refreshMs, 50) << " ms, p99 "
        << percentile(refreshMs, 99) << " ms (" << refreshMs.size() << "), mai arrivato " << unseen << " prima del riavvio del server e "
        << unseenAfter << " dopo\n";
    out << "file creati: " << filesSame << " identici a un nuovo Crea file, " << filesMoved << " con i dati cambiati dopo; " << filesClosing
        << " a fine giornata, a dati fermi\n";
    out << "operazioni in dubbio (kill, riavvio): " << std::count_if(ops.cbegin(), ops.cend(), [](const Op &o) { return o.inDoubt; })
        << "\n";
    for (const QString &d : doubtful)
        out << "  in dubbio: " << d << "\n";
    out << "errori: " << faults.size() << "\n";
    out.flush();
    std::fputs(report.toUtf8().constData(), stdout);
    // The report is also appended to a file when TARVIDO_LOAD_REPORT names one.
    if (qEnvironmentVariableIsSet("TARVIDO_LOAD_REPORT"))
        appendFile(qEnvironmentVariable("TARVIDO_LOAD_REPORT"), report.toUtf8());
    // All checks above only collect faults, so one run reports every problem at once.
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    setUi(nullptr);
}
