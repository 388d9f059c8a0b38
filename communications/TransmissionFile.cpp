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
#include "data/StorageErrors.h"
#include "data/Tdm.h"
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

// The disk refused the bytes; what() is the reason in Italian.
struct DiskError : WriteError
{
    explicit DiskError(const QString &reason) : WriteError(reason.toStdString()) {}
};

// "YYYY-MM-DD" as stored; anything else is a missing date.
QDate isoDate(QByteArrayView d)
{
    if (d.size() != 10 || d[4] != '-' || d[7] != '-')
        return QDate();
    int v[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = from[f]; i < from[f] + len[f]; ++i) {
            if (d[i] < '0' || d[i] > '9')
                return QDate();
            v[f] = v[f] * 10 + (d[i] - '0');
        }
    }
    return QDate(v[0], v[1], v[2]);
}

// Reuses the string's buffer: the loop over the requests should not allocate per field.
void assignUtf8(QString &out, QByteArrayView utf8)
{
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = QString::fromUtf8(utf8);
            return;
        }
    }
    out.resize(utf8.size());
    QChar *p = out.data();
    for (char c : utf8)
        *p++ = QLatin1Char(c);
}

// Writes records as Windows-1252 lines ended by CR LF, one byte per character.
class RecordWriter
{
public:
    explicit RecordWriter(DurableFile &file) : m_file(file) {}

    void write(const QString &record)
    {
        if (const char *problem = encodeRecordLine(record, m_line))
            throw WriteError(problem);
        if (m_file.write(m_line) != m_line.size())
            throw DiskError(StorageErrors::fileReason(m_file.fileName()));
    }

private:
    DurableFile &m_file;
    QByteArray m_line;
};

// Repaints the bar, and lets the window breathe, a few dozen times a second rather than per record.
class ProgressPacer
{
public:
    ProgressPacer(TransmissionProgress *progress, Ui &ui) : m_progress(progress), m_ui(ui) { m_clock.start(); }
    void advance(int written)
    {
        if (m_clock.elapsed() < 30)
            return;
        m_clock.restart();
        if (m_progress)
            m_progress->setValue(written);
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

bool forEachDetailRecord(Database &db, qint64 denuncia, int progressivo,
                         const std::function<bool(const QString &record, const QString &problem)> &each)
{
    // One streamed join: the request, its applicant and the applicant's municipality. The strings are
    // reused from row to row: the loop should not allocate per field.
    TransmissionRequest request;
    TransmissionApplicant applicant;
    int count = 0;
    bool completed = true;
    CommunicationQueries::forEachTransmissionRow(db, denuncia, [&](const CommunicationQueries::TransmissionRow &row) {
        assignUtf8(request.codice, row.codice);
        assignUtf8(request.numero, row.numero);
        request.dataInizio = isoDate(row.dataInizio);
        request.dataFine = isoDate(row.dataFine);
        if (row.found) {
            assignUtf8(applicant.tipo, row.tipo);
            assignUtf8(applicant.cf, row.cf);
            assignUtf8(applicant.cognome, row.cognome);
            assignUtf8(applicant.nome, row.nome);
            assignUtf8(applicant.sesso, row.sesso);
            applicant.dnascita = isoDate(row.dnascita);
            assignUtf8(applicant.denominazione, row.denominazione);
            if (!row.comune) {
                applicant.comune.reset();
            } else {
                if (!applicant.comune)
                    applicant.comune.emplace();
                assignUtf8(applicant.comune->nome, row.comuneNome);
                assignUtf8(applicant.comune->prov, row.comuneProv);
            }
        }
        QString problem;
        const QString record = DetailRecord(row.found ? &applicant : nullptr, request, progressivo, count, &problem);
        ++count;
        if (!each(record, problem)) {
            completed = false;
            return false;
        }
        return true;
    });
    return completed;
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
    if (CheckCodiciFiscali(data)
        && !ui.askYesNo(QStringLiteral("Problemi rilevati"), QStringLiteral("Si vuole continuare lo stesso ?"), Ui::Icon::None, true))
        return false;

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
    // once every record is written: a refused or failed run leaves an earlier file as it was.
    DurableFile file(finalPath);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Impossibile creare il file \"%1\": %2.")
                                     .arg(QDir::toNativeSeparators(finalPath), StorageErrors::fileReason(finalPath))
                                     .toStdString());

    bool written = false;
    {
        BusyCursor busy(ui);

        if (!CheckEnteData(data, selectedRequest, ui)) {
            ui.showMessage(QStringLiteral("Operazione annullata"));
            return false;
        }
        const QString limits = transmissionLimitsProblem(anno, progressivo, requests, DatiEnte.Cap);
        if (!limits.isEmpty()) {
            ui.showMessage(limits);
            return false;
        }
        if (!ConfirmTransmissionRecords(data.Database1, denuncia, anno, progressivo, ui))
            return false;

        try {
            RecordWriter out(file);
            TransmissionHeader h{anno, progressivo, 0, QDate::currentDate()};
            out.write(HeaderTrailerRecord(QLatin1Char('0'), DatiEnte, h));

            int count = 0;
            if (progress) {
                progress->setValue(0);
                progress->setMaximum(int(requests));
            }
            ProgressPacer pacer(progress, ui);

            bool refused = false;
            forEachDetailRecord(data.Database1, denuncia, progressivo, [&](const QString &record, const QString &problem) {
                if (record.isEmpty()) {
                    ui.showMessage(problem);
                    refused = true;
                    return false;
                }
                out.write(record);
                ++count;
                pacer.advance(count);
                return true;
            });
            if (refused)
                return false;
            if (progress)
                progress->setValue(count);

            h.detailCount = count;
            out.write(HeaderTrailerRecord(QLatin1Char('9'), DatiEnte, h));
            // Only a file whose every byte reached the disk takes the final name, and the name is on
            // the disk before the state "C" is committed below: after a power cut the communication
            // never says "C" over an old or missing file.
            if (!file.commit())
                throw DiskError(StorageErrors::fileReason(finalPath));
            written = true;
        } catch (const DiskError &e) {
            // With the reason when the disk is to blame (full, read-only), so the clerk knows what to do.
            ui.showMessage(WriteFailed + QLatin1Char('\r') + QString::fromUtf8(e.what()) + QLatin1Char('.'));
        } catch (const std::exception &) {
            ui.showMessage(WriteFailed);
        }
    }
    if (!written)
        return false;

    const QString shownPath = QDir::toNativeSeparators(finalPath);
    Communications::updateCommunication(data, denuncia,
                                        {{QStringLiteral("NOME_FILE"), shownPath}, {QStringLiteral("STATO"), QStringLiteral("C")}});
    if (showFile) {
        ui.showMessage(QStringLiteral("Il file è stato creato correttamente nella posizione: \r") + shownPath
                       + QStringLiteral("\rAdesso sarà aperta la cartella che contiene il file."));
        showFile(finalPath);
    }
    return true;
}
