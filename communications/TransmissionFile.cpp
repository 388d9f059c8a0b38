#include "communications/TransmissionFile.h"

#include "app/SettingsValidation.h"
#include "applicants/ConsistencyCheck.h"
#include "base/DurableFile.h"
#include "base/Ui.h"
#include "base/Windows1252.h"
#include "communications/Communication.h"
#include "communications/Communications.h"
#include "communications/TransmissionFormat.h"
#include "communications/TransmissionPreflight.h"
#include "communications/TransmissionRows.h"
#include "data/StorageErrors.h"
#include "data/Tdm.h"
#include "data/TransmissionCopies.h"
#include "data/queries/CommunicationQueries.h"

#include <QDir>
#include <QElapsedTimer>

namespace {

const QString WriteFailed = QStringLiteral("Si è verificato un errore durante la creazione del file.");

// A failure while the records are written; the caller shows WriteFailed for any of them.
struct WriteError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A request whose record holds a character the file cannot: which request, field and character.
struct UnwritableRecord
{
    QString what;
};

// The disk refused the bytes; what() is the reason in Italian.
struct DiskError : WriteError
{
    explicit DiskError(const QString &reason) : WriteError(reason.toStdString()) {}
};

// Writes records as Windows-1252 lines ended by CR LF, one byte per character, gathered into large
// writes, and lets the system start putting them on the disk as they come, so that little is left for
// the final flush.
class RecordWriter
{
public:
    explicit RecordWriter(DurableFile &file) : m_file(file) { m_pending.reserve(PendingBytes + 1024); }

    // The line written last, CR LF included, valid until the next write.
    QByteArrayView write(const QString &record)
    {
        if (const char *problem = encodeRecordLine(record, m_line))
            throw WriteError(problem);
        return write(QByteArrayView(m_line));
    }
    // A line already in the file's bytes, CR LF included.
    QByteArrayView write(QByteArrayView line)
    {
        if (m_pending.size() + line.size() > PendingBytes)
            flush();
        m_pending.append(line);
        return QByteArrayView(m_pending).last(line.size());
    }

    // Hands every line written to the file.
    void flush()
    {
        if (m_pending.isEmpty())
            return;
        if (m_file.write(m_pending) != m_pending.size())
            throw DiskError(StorageErrors::fileReason(m_file.fileName()));
        m_unflushed += m_pending.size();
        m_pending.resize(0); // keeps its room
        if (m_unflushed >= WritebackBytes) {
            m_unflushed = 0;
            DurableFile::startWriteback(m_file);
        }
    }

private:
    static constexpr qint64 WritebackBytes = 8 << 20;
    static constexpr qsizetype PendingBytes = 256 << 10;
    DurableFile &m_file;
    QByteArray m_line;
    QByteArray m_pending;
    qint64 m_unflushed = 0;
};

// Repaints the bar, and lets the window breathe, a few dozen times a second rather than per item.
class ProgressPacer
{
public:
    ProgressPacer(TransmissionProgress *progress, Ui &ui) : m_progress(progress), m_ui(ui) { m_clock.start(); }
    void advance(qint64 done, qint64 total)
    {
        if (m_clock.elapsed() < 30)
            return;
        m_clock.restart();
        if (m_progress) {
            m_progress->setMaximum(int(std::max<qint64>(total, 1)));
            m_progress->setValue(int(std::min(done, total)));
        }
        m_ui.processEvents();
    }

private:
    TransmissionProgress *m_progress;
    Ui &m_ui;
    QElapsedTimer m_clock;
};

} // namespace

const char *encodeRecordLine(const QString &record, QByteArray &line)
{
    line.resize(record.size() + 2);
    char *out = line.data();
    for (QChar ch : record) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x7F)
            return "carattere di controllo";
        const int b = Windows1252::byteOf(u);
        if (b < 0)
            return "carattere non rappresentabile";
        *out++ = char(b);
    }
    *out++ = '\r';
    *out++ = '\n';
    return nullptr;
}

QString transmissionFileName(int anno, int progressivo)
{
    return QStringLiteral("TARVIDO_%1_%2.txt").arg(anno).arg(progressivo);
}

bool CheckEnteData(Tdm &data, qint64 selectedRequest, Ui &ui)
{
    QString problems;
    // The same data the settings dialog requires, and in the form the file's header needs them.
    for (const QString &line : enteDataProblems(DatiEnte))
        problems += line + QLatin1Char('\r');
    const qint64 applicant = selectedRequest != 0 ? CommunicationQueries::requestApplicant(data.Database1, selectedRequest) : 0;
    if (applicant <= 0)
        problems += QStringLiteral("Dati richiedente mancanti\r");
    if (problems.isEmpty())
        return true;
    ui.showMessage(QStringLiteral("Sono stati rilevati i seguenti problemi:\r") + problems);
    return false;
}

bool CreateTransmissionFile(Tdm &data, const Communication &communication, qint64 selectedRequest, Ui &ui, TransmissionProgress *progress,
                            const ShowFileInFolder &showFile)
{
    // Every natural person of the register, not only this communication's.
    ProgressPacer pacer(progress, ui);
    if (progress)
        progress->setStep(QStringLiteral("Controllo dei codici fiscali"));
    const bool cfProblems = CheckCodiciFiscali(data, [&](qint64 done, qint64 total) { pacer.advance(done, total); });
    if (progress) {
        // Done, also where it was too quick to say so on its way.
        progress->setMaximum(1);
        progress->setValue(1);
    }
    if (cfProblems
        && !ui.askYesNo(QStringLiteral("Problemi rilevati"), QStringLiteral("Si vuole continuare lo stesso ?"), Ui::Icon::None, true))
        return false;

    // From the count of the requests to the last record, the register as it was at one moment: the
    // file is whole and consistent while other clerks save (on dati/ no one else writes meanwhile).
    ReadSnapshot snapshot(data.Database1.connection());
    const qint64 denuncia = communication.id;
    const qint64 requests = CommunicationQueries::requestCount(data.Database1, denuncia);
    if (denuncia == 0 || requests == 0) {
        ui.showMessage(QStringLiteral("Non vi sono richieste da trasmettere nella comunicazione corrente"));
        return false;
    }

    const int anno = communication.anno;
    const int progressivo = communication.progressivo;
    const QString folder = data.AppPath + QStringLiteral("Trasmissioni");
    const QString finalPath = QDir(folder).filePath(transmissionFileName(anno, progressivo));

    if (!QDir().mkpath(folder))
        return false;

    // The records go to a temporary file beside the final one, which replaces the final file only
    // once every record is written and accepted: a refused or failed run leaves an earlier file as it
    // was, and its temporary file is removed.
    DurableFile file(finalPath);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Impossibile creare il file \"%1\": %2.")
                                     .arg(QDir::toNativeSeparators(finalPath), StorageErrors::fileReason(finalPath))
                                     .toStdString());

    bool written = false;
    {
        BusyCursor busy(ui);

        // The request the clerk stands on may have been deleted by another clerk since the window read
        // it: the applicant's data are then looked for in the communication's first request.
        if (!CommunicationQueries::hasRequest(data.Database1, denuncia, selectedRequest))
            selectedRequest = CommunicationQueries::firstRequest(data.Database1, denuncia);
        if (!CheckEnteData(data, selectedRequest, ui)) {
            ui.showMessage(QStringLiteral("Operazione annullata"));
            return false;
        }
        const QString limits = transmissionLimitsProblem(anno, progressivo, requests, DatiEnte.Cap);
        if (!limits.isEmpty()) {
            ui.showMessage(limits);
            return false;
        }

        try {
            // Each record is built once: written, and looked at by the check of the records on its way.
            TransmissionRecordCheck check(data.Database1);
            RecordWriter out(file);
            TransmissionHeader h{anno, progressivo, 0, QDate::currentDate()};
            check.header(out.write(HeaderTrailerRecord(QLatin1Char('0'), DatiEnte, h)));

            int count = 0;
            if (progress) {
                progress->setStep(QStringLiteral("Creazione del file"));
                progress->setValue(0);
                progress->setMaximum(int(requests));
            }

            bool refused = false;
            ForEachTransmissionDetail(
                data.Database1, denuncia, progressivo,
                [&](const TransmissionDetailRow &row) {
                    if (!row.problem.isEmpty()) {
                        ui.showMessage(row.problem);
                        refused = true;
                        return false;
                    }
                    // Named, so that the clerk knows which request to mend.
                    if (row.line.isEmpty())
                        throw UnwritableRecord(recordCharacterProblem(row));
                    const QByteArrayView line = out.write(row.line);
                    check.detail(row, line);
                    ++count;
                    pacer.advance(count, requests);
                    return true;
                },
                requests);
            if (refused)
                return false;
            if (progress)
                progress->setValue(count);

            h.detailCount = count;
            check.trailer(out.write(HeaderTrailerRecord(QLatin1Char('9'), DatiEnte, h)));
            out.flush();
            snapshot.end();
            // The check of the records is ours: its question comes once the pass is over, and "No"
            // drops the temporary file.
            if (!ConfirmTransmissionRecords(check, ui))
                return false;
            if (progress)
                progress->setStep(QStringLiteral("Salvataggio del file su disco"));
            ui.processEvents();
            // Only a file whose every byte reached the disk takes the final name, and the name is on
            // the disk before the state "C" is committed below: after a power cut the communication
            // never says "C" over an old or missing file.
            if (!file.commit())
                throw DiskError(StorageErrors::fileReason(finalPath));
            written = true;
        } catch (const DiskError &e) {
            // With the reason when the disk is to blame (full, read-only), so the clerk knows what to do.
            ui.showMessage(WriteFailed + QLatin1Char('\r') + QString::fromUtf8(e.what()) + QLatin1Char('.'));
        } catch (const UnwritableRecord &e) {
            ui.showMessage(e.what.isEmpty() ? WriteFailed : WriteFailed + QLatin1Char('\r') + e.what);
        } catch (const std::exception &) {
            ui.showMessage(WriteFailed);
        }
    }
    if (!written)
        return false;

    const QString shownPath = QDir::toNativeSeparators(finalPath);
    const QList<QPair<QString, QVariant>> created{{QStringLiteral("NOME_FILE"), shownPath}, {QStringLiteral("STATO"), QStringLiteral("C")}};
    if (TransmissionCopies::kept(data.Database1)) {
        // The bytes go to the register with the row that names them: every PC judges, and writes into its
        // own Trasmissioni, the file this one created.
        Transaction tr(data.Database1.connection());
        Communications::updateCommunication(data, denuncia, created);
        TransmissionCopies::store(data.Database1, denuncia, shownPath, finalPath);
        tr.commit();
    } else {
        Communications::updateCommunication(data, denuncia, created);
    }
    if (showFile) {
        ui.showMessage(QStringLiteral("Il file è stato creato correttamente nella posizione: \r") + shownPath
                       + QStringLiteral("\rAdesso sarà aperta la cartella che contiene il file."));
        showFile(finalPath);
    }
    return true;
}
