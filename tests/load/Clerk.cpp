// tarvido-clerk: one simulated clerk of the load test. It works on the register of its own program
// folder (whose TARVIDO.INI names the shared server) through the operations the windows call, at random
// from its seed, until the time it is given, and writes a line per operation to its log.
//
//   tarvido-clerk FOLDER CLERK RUN SEED CLOSING_MS UNTIL_MS LOG
//
// From CLOSING_MS on (the end of the day) the clerk only creates files and exports: nothing moves the
// data any more, so every file then made must be what a fresh "Crea file" gives.
#include "applicants/ApplicantDialogs.h"
#include "applicants/ApplicantSelectionDialog.h"
#include "applicants/Applicants.h"
#include "applicants/RegisterExport.h"
#include "applicants/RegisterModel.h"
#include "applicants/RequestEntry.h"
#include "base/ProgramState.h"
#include "base/Ui.h"
#include "communications/Communication.h"
#include "communications/CommunicationExport.h"
#include "communications/Communications.h"
#include "communications/DemoRegister.h"
#include "communications/RequestCopy.h"
#include "communications/RequestsModel.h"
#include "communications/TransmissionFile.h"
#include "data/Tdm.h"
#include "data/queries/CommunicationQueries.h"
#include "report/Report.h"
#include "tests/load/LoadLog.h"
#include "tests/load/LoadUi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <random>

namespace {

constexpr int Year = 2026;

// A modal dialog standing open while the clerk types: the program's events (the change notices) go on.
void standOpen(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The applicant dialogs: open for a while as the clerk types, then OK once with the company's name
// typed in; opened again after a refused save, the clerk gives up (Annulla). Shown read-only (another
// clerk has the applicant), the dialog's message is what the clerk is told.
struct ClerkApplicantDialogs final : ApplicantDialogs
{
    QString denominazione;
    int openMs = 0;
    QStringList *told = nullptr;
    int opened = 0;
    void chooseType() override { dm->ttRICHIEDENTI->setFieldValue(QStringLiteral("TIPO_RICHIEDENTE"), QStringLiteral("A")); }
    bool editPerson() override { return false; }
    bool editCompany() override
    {
        standOpen(openMs);
        if (!readOnly.isEmpty()) {
            if (told)
                *told << readOnly;
            return false;
        }
        if (opened++ > 0)
            return false;
        dm->ttRICHIEDENTI->setFieldValue(QStringLiteral("DENOMINAZIONE"), denominazione);
        return true;
    }
};

struct ClerkSelection final : ApplicantSelectionDialog
{
    qint64 choice = 0;
    void showSelection() override { Ricerca.ID = choice; }
};

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

class Clerk
{
public:
    Clerk(const QString &folder, int clerk, int run, quint64 seed, qint64 closing, qint64 until, const QString &logPath)
        : m_folder(QDir(folder).absolutePath() + QLatin1Char('/')), m_clerk(clerk), m_run(run), m_random(seed), m_closing(closing),
          m_until(until), m_log(logPath)
    {
        m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        setUi(&m_ui);
        m_data = std::make_unique<Tdm>(m_folder, false);
        dm = m_data.get();
        m_requests = std::make_unique<RequestsModel>(*m_data);
        m_applicants = std::make_unique<RegisterModel>(*m_data);
        // After the lists above have reloaded: how long after another clerk's commit this one saw it.
        QObject::connect(m_data.get(), &Tdm::registerChanged, m_data.get(), [this] {
            LoadLine l = line(QStringLiteral("aggiorna"));
            l.outcome = QStringLiteral("ok");
            l.end = l.start;
            write(l);
        });
    }
    ~Clerk()
    {
        m_requests.reset();
        m_applicants.reset();
        m_data.reset();
        dm = nullptr;
        setUi(nullptr);
    }

    void step()
    {
        if (now() >= m_until) {
            QCoreApplication::quit();
            return;
        }
        struct Op
        {
            const char *name;
            int weight;
            void (Clerk::*run)(LoadLine &);
        };
        static const Op ops[] = {
            {"nuovo-richiedente", 8, &Clerk::newApplicant},
            {"modifica-richiedente", 8, &Clerk::editApplicant},
            {"elimina-richiedente", 2, &Clerk::deleteApplicant},
            {"nuova-comunicazione", 3, &Clerk::newCommunication},
            {"nuova-richiesta", 14, &Clerk::newRequest},
            {"modifica-richiesta", 14, &Clerk::editRequest},
            {"elimina-richiesta", 4, &Clerk::deleteRequest},
            {"copia-richieste", 4, &Clerk::copyRequests},
            {"crea-file", 4, &Clerk::createFile},
            {"esporta", 3, &Clerk::exportList},
            {"segna-trasmessa", 1, &Clerk::markTransmitted},
        };
        const bool closing = now() >= m_closing;
        auto weight = [&](const Op &o) {
            const bool reads = o.run == &Clerk::createFile || o.run == &Clerk::exportList;
            return closing && !reads ? 0 : o.weight;
        };
        int total = 0;
        for (const Op &o : ops)
            total += weight(o);
        int pick = between(0, total - 1);
        const Op *op = ops;
        while (pick >= weight(*op))
            pick -= weight(*op++);

        LoadLine l = line(QString::fromLatin1(op->name));
        write(l); // begun
        m_ui.shown.clear();
        QElapsedTimer timer;
        timer.start();
        try {
            (this->*op->run)(l);
        } catch (const std::exception &e) {
            // The program's default error display.
            m_ui.showError(QString::fromUtf8(e.what()));
            l.outcome = QStringLiteral("no");
        }
        cleanUp();
        l.totalMs = timer.nsecsElapsed() / 1e6;
        l.end = now();
        l.text = m_ui.shown.join(QStringLiteral(" | "));
        // Nothing was asked of the program (no row to work on): "nulla".
        if (l.outcome == QLatin1String("inizio"))
            l.outcome = QStringLiteral("nulla");
        write(l);
        QTimer::singleShot(between(10, 120), [this] { step(); });
    }

private:
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    // From here on the program was asked: without an "ok" the operation was refused or failed.
    static void asked(LoadLine &l) { l.outcome = QStringLiteral("no"); }

    LoadLine line(const QString &op)
    {
        LoadLine l;
        l.start = now();
        l.clerk = m_clerk;
        l.run = m_run;
        l.seq = ++m_seq;
        l.op = op;
        l.outcome = QStringLiteral("inizio");
        return l;
    }
    void write(const LoadLine &l) { m_log.write((l.format() + QLatin1Char('\n')).toUtf8()); }
    // A value no other operation writes: clerk, run and sequence.
    QString numero(const LoadLine &l) const { return QString::number(qint64(m_clerk) * 100000000LL + qint64(m_run) * 1000000 + l.seq); }
    QString name(const LoadLine &l) const { return QStringLiteral("DITTA K%1 R%2 N%3").arg(m_clerk).arg(m_run).arg(l.seq); }

    // Whatever an operation left open (a failure half-way) is dropped, as the windows do when they close.
    void cleanUp()
    {
        try {
            for (TableCursor *t : m_data->tables())
                if (t->isOpen() && t->isEditing())
                    t->cancel();
            if (m_data->Database1.isOpen() && m_data->Database1.inTransaction())
                m_data->Database1.rollback();
        } catch (const std::exception &) {
        }
    }

    // The communication window on one communication: the open one of the year, or any.
    // One press of the Down key in a list: the program's events (the change notices) go on between two.
    static void keyDown(TableCursor *list)
    {
        list->next();
        QCoreApplication::processEvents();
    }
    bool standOnCommunication(bool open)
    {
        TableCursor *d = m_data->ttDENUNCE;
        if (open)
            return d->locate(QStringList{QStringLiteral("ANNO"), QStringLiteral("STATO")}, {Year, QStringLiteral("A")});
        const int n = d->recordCount();
        if (n == 0)
            return false;
        d->first();
        for (int k = between(0, n - 1); k > 0; --k)
            keyDown(d);
        return true;
    }
    // A row of the communication's requests: its first (the one every clerk goes for) or any.
    bool standOnRequest(bool first)
    {
        TableCursor *r = m_data->ttRICHIESTE;
        const int n = r->recordCount();
        if (n == 0)
            return false;
        r->first();
        if (!first)
            for (int k = between(0, n - 1); k > 0; --k)
                keyDown(r);
        return !r->isEmpty();
    }
    qint64 anyApplicant()
    {
        const int n = m_applicants->rowCount();
        return n == 0 ? 0 : m_applicants->keyAt(between(0, n - 1));
    }

    void newApplicant(LoadLine &l)
    {
        ClerkApplicantDialogs dialogs;
        dialogs.denominazione = name(l);
        l.table = QStringLiteral("RICHIEDENTI");
        l.marker = dialogs.denominazione;
        // A partita IVA of its own: clerk and sequence.
        const QString code = DemoRegister::partitaIva(quint32(m_run * 100000 + l.seq), 100 + m_clerk);
        asked(l);
        if (Applicants::InsertRichiedente(code, dialogs)) {
            l.key = m_data->ttRICHIEDENTI->key();
            l.outcome = QStringLiteral("ok");
            m_mine << l.key;
        }
    }

    void editApplicant(LoadLine &l)
    {
        TableCursor *t = m_data->ttRICHIEDENTI;
        // The first company of the register is everybody's, on purpose; otherwise one of the clerk's own.
        bool found = false;
        if (chance(50) || m_mine.isEmpty())
            found = t->locate(QStringLiteral("TIPO_RICHIEDENTE"), QStringLiteral("A"));
        else
            found = t->moveToKey(m_mine.at(between(0, int(m_mine.size()) - 1)));
        l.table = QStringLiteral("RICHIEDENTI");
        if (!found)
            return;
        l.key = t->key();
        asked(l);
        t->edit();
        l.openAt = now();
        ClerkApplicantDialogs dialogs;
        dialogs.openMs = between(0, 300);
        dialogs.told = &m_ui.shown;
        dialogs.denominazione = name(l);
        l.marker = dialogs.denominazione;
        // The save's time is the dialog's, less the time it stood open.
        QElapsedTimer save;
        save.start();
        l.saveAt = now() + dialogs.openMs;
        if (Applicants::EditRichiedente(dialogs))
            l.outcome = QStringLiteral("ok");
        l.saveMs = qMax(0.0, save.nsecsElapsed() / 1e6 - dialogs.openMs);
    }

    void deleteApplicant(LoadLine &l)
    {
        l.table = QStringLiteral("RICHIEDENTI");
        if (m_mine.isEmpty())
            return;
        const int at = between(0, int(m_mine.size()) - 1);
        l.key = m_mine.at(at);
        asked(l);
        if (Applicants::DeleteRichiedente(l.key)) {
            l.outcome = QStringLiteral("ok");
            m_mine.removeAt(at);
        }
    }

    void newCommunication(LoadLine &l)
    {
        l.table = QStringLiteral("DENUNCE");
        if (standOnCommunication(true) || !Communications::confirmNewCommunication(m_data->Database1, Year, m_ui))
            return;
        asked(l);
        // As the main window's "Nuova comunicazione" tells it.
        if (!Communications::NewCommunication(*m_data, Year)) {
            Tdm::ShowMsg(QStringLiteral("Operazione annullata. E' probabile che esiste una comunicazione ancora aperta per l'anno ")
                         + QString::number(Year));
            return;
        }
        l.key = m_data->ttDENUNCE->key();
        l.outcome = QStringLiteral("ok");
    }

    void newRequest(LoadLine &l)
    {
        l.table = QStringLiteral("RICHIESTE");
        if (!standOnCommunication(chance(70)))
            return;
        l.denuncia = m_data->ttDENUNCE->key();
        const qint64 applicant = anyApplicant();
        const QList<RequestEntry::Provision> provisions = RequestEntry::provisions();
        if (applicant == 0 || provisions.isEmpty())
            return;
        asked(l);
        Communications::beginNewRequest(*m_data);
        ClerkApplicantDialogs dialogs;
        ClerkSelection selection;
        RequestEntry entry(dialogs, selection);
        entry.open();
        selection.choice = applicant;
        entry.selectFromList();
        l.applicant = applicant;
        TableCursor *r = m_data->ttRICHIESTE;
        r->setFieldValue(QStringLiteral("CODICE"), provisions.at(between(0, int(provisions.size()) - 1)).codice);
        l.marker = numero(l);
        r->setFieldValue(QStringLiteral("NUMERO"), l.marker);
        r->setFieldValue(QStringLiteral("DATA_INIZIO"), QDate(Year, 1, 1).addDays(between(0, 200)));
        r->setFieldValue(QStringLiteral("DATA_FINE"), QDate(Year + 1, 1, 1).addDays(between(0, 700)));
        standOpen(between(0, 200));
        save(entry, l);
        Communications::endRequestDialog(*m_data);
    }

    void editRequest(LoadLine &l)
    {
        l.table = QStringLiteral("RICHIESTE");
        const bool hot = chance(40);
        if (!standOnCommunication(hot || chance(50)) || !standOnRequest(hot))
            return;
        l.denuncia = m_data->ttDENUNCE->key();
        l.key = m_data->ttRICHIESTE->key();
        asked(l);
        if (!Communications::beginEditRequest(*m_data))
            return; // held by another clerk: told who
        l.openAt = now();
        ClerkApplicantDialogs dialogs;
        ClerkSelection selection;
        RequestEntry entry(dialogs, selection);
        entry.open();
        l.marker = numero(l);
        m_data->ttRICHIESTE->setFieldValue(QStringLiteral("NUMERO"), l.marker);
        l.applicant = m_data->ttRICHIESTE->integer(QStringLiteral("ID_RICHIEDENTE"));
        standOpen(between(0, 400));
        save(entry, l);
        Communications::endRequestDialog(*m_data);
    }

    void save(RequestEntry &entry, LoadLine &l)
    {
        QElapsedTimer timer;
        timer.start();
        l.saveAt = now();
        const bool saved = entry.saveAndExit();
        l.saveMs = timer.nsecsElapsed() / 1e6;
        if (saved) {
            l.key = m_data->ttRICHIESTE->key();
            l.outcome = QStringLiteral("ok");
        } else {
            entry.exitWithoutSaving();
        }
    }

    void deleteRequest(LoadLine &l)
    {
        l.table = QStringLiteral("RICHIESTE");
        if (!standOnCommunication(chance(70)) || !standOnRequest(false))
            return;
        l.denuncia = m_data->ttDENUNCE->key();
        l.key = m_data->ttRICHIESTE->key();
        l.marker = m_data->ttRICHIESTE->text(QStringLiteral("NUMERO"));
        asked(l);
        if (Communications::deleteCurrentRequest(*m_data, m_ui))
            l.outcome = QStringLiteral("ok");
    }

    // "Copia in..." from a communication whose file was made into another one that is not open.
    void copyRequests(LoadLine &l)
    {
        l.table = QStringLiteral("RICHIESTE");
        if (!standOnCommunication(false))
            return;
        const Communication source = Communication::at(*m_data->ttDENUNCE);
        QList<qint64> destinations;
        for (const CopyDestination &d : RequestCopy::destinations(m_data->Database1, source.anno, source.id))
            if (Communication::read(m_data->Database1, d.id).stato != QLatin1String("A"))
                destinations << d.id;
        if (source.stato == QLatin1String("A") || destinations.isEmpty() || !standOnRequest(false))
            return;
        QList<qint64> selected;
        for (int n = between(1, 3); n > 0 && !m_data->ttRICHIESTE->eof(); --n) {
            selected << m_data->ttRICHIESTE->key();
            m_data->ttRICHIESTE->next();
        }
        l.denuncia = destinations.at(between(0, int(destinations.size()) - 1));
        l.key = source.id;
        l.count = int(selected.size());
        asked(l);
        if (RequestCopy::copiaIn(
                *m_data, source, selected, [&] { return std::optional<qint64>(l.denuncia); }, nullptr, m_ui))
            l.outcome = QStringLiteral("ok");
    }

    void createFile(LoadLine &l)
    {
        l.table = QStringLiteral("DENUNCE");
        if (!standOnCommunication(chance(70)))
            return;
        const Communication c = Communication::at(*m_data->ttDENUNCE);
        l.denuncia = c.id;
        asked(l);
        if (!CreateTransmissionFile(*m_data, c, CommunicationQueries::firstRequest(m_data->Database1, c.id), m_ui))
            return;
        // Kept as made: a later "Crea file" of the same communication writes over it.
        const QString made = m_folder + QStringLiteral("Trasmissioni/") + transmissionFileName(c.anno, c.progressivo);
        QDir().mkpath(m_folder + QStringLiteral("file"));
        l.marker = m_folder + QStringLiteral("file/%1-%2.txt").arg(m_run).arg(l.seq);
        QFile::copy(made, l.marker);
        l.outcome = QStringLiteral("ok");
    }

    void exportList(LoadLine &l)
    {
        QDir().mkpath(m_folder + QStringLiteral("esportazioni"));
        const QString path = m_folder + QStringLiteral("esportazioni/%1-%2.csv").arg(m_run).arg(l.seq);
        qint64 rows = -1;
        auto go = [](qint64, qint64) { return true; };
        if (chance(50)) {
            l.table = QStringLiteral("RICHIEDENTI");
            asked(l);
            rows = RegisterExport::write(m_data->Database1, m_applicants->currentListing(), RegisterModel::headings(), path, go);
        } else {
            l.table = QStringLiteral("RICHIESTE");
            if (!standOnCommunication(false))
                return;
            const Communication c = Communication::at(*m_data->ttDENUNCE);
            l.denuncia = c.id;
            asked(l);
            rows = CommunicationExport::write(m_data->Database1, c, path, go);
        }
        l.count = int(rows);
        if (rows >= 0)
            l.outcome = QStringLiteral("ok");
    }

    void markTransmitted(LoadLine &l)
    {
        l.table = QStringLiteral("DENUNCE");
        if (!standOnCommunication(false))
            return;
        const Communication c = Communication::at(*m_data->ttDENUNCE);
        l.denuncia = c.id;
        if (c.stato != QLatin1String("C"))
            return;
        asked(l);
        if (Communications::markTransmitted(*m_data, c, m_ui))
            l.outcome = QStringLiteral("ok");
    }

    QString m_folder;
    int m_clerk;
    int m_run;
    std::mt19937_64 m_random;
    qint64 m_closing;
    qint64 m_until;
    QFile m_log;
    LoadUi m_ui;
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<RequestsModel> m_requests;
    std::unique_ptr<RegisterModel> m_applicants;
    QList<qint64> m_mine; // applicants this clerk created (and may delete)
    int m_seq = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 8) {
        std::fputs("uso: tarvido-clerk CARTELLA IMPIEGATO GIRO SEME CHIUSURA_MS FINO_MS LOG\n", stderr);
        return 2;
    }
    Clerk clerk(a[1], a[2].toInt(), a[3].toInt(), a[4].toULongLong(), a[5].toLongLong(), a[6].toLongLong(), a[7]);
    QTimer::singleShot(0, [&] { clerk.step(); });
    return app.exec();
}
