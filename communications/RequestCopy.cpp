/*
 * Copies selected requests of a communication that is not open into another communication. copiaIn
 * refuses an open source or an empty selection, asks pick for the destination, then opens one
 * transaction on data.Database1. Inside it, it calls Clerks::keepRow on the destination row,
 * builds one RequestCopy, and calls CopyRequest for each selected key in order. A RequestCopy owns
 * a cursor on RICHIESTE: the constructor opens it and the destructor closes it. CopyRequest keeps
 * and checks the source row, reads its values, then appends and posts the copy. Any exception
 * rolls back the whole run, shows MsgFailed and is rethrown; success commits and shows MsgDone.
 */
#include "communications/RequestCopy.h"

#include "communications/Communication.h"

#include "base/DayNumbers.h"
#include "base/Ui.h"
#include "communications/TransmissionFile.h"
#include "data/Clerks.h"
#include "data/Tdm.h"

const QString RequestCopy::MsgSourceOpen = QStringLiteral(
    "Impossibile copiare le richieste da una comunicazione ancora Aperta in una'altra comunicazione");
const QString RequestCopy::MsgNothingSelected = QStringLiteral(
    "Non vi sono richieste selezionate. Per selezionare una richiesta cliccare sulla riga corrispondente tenendo "
    "premuto il tasto CTRL");
const QString RequestCopy::MsgDone = QStringLiteral(
    "Operazione completata. Le richieste sono state copiate nella comunicazione selezionata");
const QString RequestCopy::MsgFailed = QStringLiteral("Si è verificato un errore durante la copia. L'operazione è stata annullata.");

RequestCopy::RequestCopy(Database &db, qint64 source)
    : m_db(db), m_source(source), T1(std::make_unique<TableCursor>(db, Schema::richieste()))
{
    // CopyRequest moves this cursor without opening it, so it must be open from construction on.
    T1->open();
}

RequestCopy::~RequestCopy()
{
    T1->close();
}

QString RequestCopy::copiedNumber(const QString &numero)
{
    // Surrounding blanks are dropped before the check. Each remaining character must be an ASCII
    // digit, otherwise a DataError quotes the untrimmed input: "12a" throws, " 00120 " gives
    // "120".
    const QString digits = numero.trimmed();
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw DataError(QStringLiteral("'%1' non è un numero valido").arg(numero));
    }
    qsizetype first = 0;
    // The loop stops before the last character, so an all-zero number keeps one digit: "000" gives
    // "0". For "" the bound is -1 and "" is returned.
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

void RequestCopy::CopyRequest(qint64 request, qint64 destination)
{
    // Kept until the copy commits: another clerk cannot delete it meanwhile.
    if (!Clerks::keepRow(m_db.connection(), T1->tableName(), T1->definition().key, request) || !T1->moveToKey(request)
        || T1->integer(QStringLiteral("ID_DENUNCIA")) != m_source)
        throw DataError(QStringLiteral("La richiesta %1 non è più presente nella comunicazione").arg(request));
    // CODICE is stored as text, and a null stays null instead of becoming an empty string.
    auto asText = [](const QVariant &v) { return v.isNull() ? QVariant() : QVariant(v.toString()); };
    // A null or invalid date is written as zeroDate() rather than left null.
    auto dateOrZero = [](const QDate &d) { return d.isValid() ? d : zeroDate(); };

    // The source's values are read before the cursor leaves its row for the copy; the number is worked
    // out first, so that a bad one leaves nothing half appended.
    const QVariant numero = T1->fieldValue(QStringLiteral("NUMERO"));
    // A null NUMERO stays null; otherwise copiedNumber may throw here, before any row is appended.
    const QVariant copiedNumero = numero.isNull() ? QVariant() : QVariant(copiedNumber(numero.toString()));
    const QVariant richiedente = T1->fieldValue(QStringLiteral("ID_RICHIEDENTE"));
    const QVariant codice = asText(T1->fieldValue(QStringLiteral("CODICE")));
    const QDate inizio = dateOrZero(T1->date(QStringLiteral("DATA_INIZIO")));
    const QDate fine = dateOrZero(T1->date(QStringLiteral("DATA_FINE")));

    // append moves T1 off the source row, which is why every source value was read into locals
    // above.
    T1->append();
    try {
        // Only these six fields are set; any other field of the new row keeps whatever append gave
        // it.
        T1->setFieldValue(QStringLiteral("ID_DENUNCIA"), destination);
        T1->setFieldValue(QStringLiteral("ID_RICHIEDENTE"), richiedente);
        T1->setFieldValue(QStringLiteral("CODICE"), codice);
        T1->setFieldValue(QStringLiteral("DATA_INIZIO"), inizio);
        T1->setFieldValue(QStringLiteral("DATA_FINE"), fine);
        T1->setFieldValue(QStringLiteral("NUMERO"), copiedNumero);
        T1->post();
    } catch (...) {
        // The appended row is discarded so the cursor is not left in insert state while copiaIn
        // rolls back.
        T1->cancel();
        throw;
    }
}

QList<CopyDestination> RequestCopy::destinations(Database &db, int anno, qint64 idDenuncia)
{
    return CommunicationQueries::copyDestinations(db, anno, idDenuncia);
}

QString RequestCopy::pickerMessage(bool listEmpty)
{
    if (listEmpty)
        return QStringLiteral("Non vi sono denuncie in cui copiare la richiesta selezionata.\r"
                              "E' necessario creare una nuova denuncia della stesssa annualità di quella corrente.");
    return QStringLiteral("Selezionare la denuncia di destinazione, ovvero la denuncia nella quale\r"
                          " copiare le richieste selezionate.");
}

bool RequestCopy::copiaIn(Tdm &data, const Communication &source, const QList<qint64> &selected,
                          const std::function<std::optional<qint64>()> &pick, TransmissionProgress *progress, Ui &ui)
{
    // An open source (stato "A") is refused before the picker or any transaction.
    if (source.stato == QLatin1String("A")) {
        ui.showMessage(MsgSourceOpen);
        return false;
    }
    if (selected.isEmpty()) {
        ui.showMessage(MsgNothingSelected);
        return false;
    }
    // pick runs only after both checks pass. nullopt means the user cancelled: false, with no
    // message.
    const std::optional<qint64> destination = pick();
    if (!destination)
        return false;

    // Held in a unique_ptr so it can be dropped before the final message and by finish on the
    // failure path.
    auto busy = std::make_unique<BusyCursor>(ui);
    if (progress) {
        progress->setMaximum(int(selected.size()));
        progress->setValue(0);
    }
    // finish puts progress back to 0 and drops the hourglass on both paths. A second reset on the
    // success path does nothing.
    auto finish = [&] {
        if (progress)
            progress->setValue(0);
        busy.reset();
    };

    // started is true only while a transaction is open and not committed. If startTransaction
    // itself throws, no MsgFailed is shown and no rollback is tried.
    bool started = false;
    try {
        data.Database1.startTransaction();
        started = true;
        {
            // Nobody marks the destination as transmitted while requests are added to it.
            if (!Clerks::keepRow(data.Database1.connection(), data.ttDENUNCE->tableName(), data.ttDENUNCE->definition().key, *destination))
                throw DataError(QStringLiteral("La comunicazione di destinazione non è più presente"));
            // The inner block ends the RequestCopy, closing T1, before the commit.
            RequestCopy copy(data.Database1, source.id);
            int done = 0;
            for (const qint64 key : selected) {
                // The first failing key stops the loop, and the copies already posted are rolled
                // back with the rest.
                copy.CopyRequest(key, *destination);
                if (progress)
                    progress->setValue(++done);
                // Keeps the window and the progress bar repainting during a long selection.
                ui.processEvents();
            }
        }
        data.Database1.commit();
        // Cleared right after the commit, so an exception from the lines below cannot trigger
        // MsgFailed or a rollback of committed work.
        started = false;
        busy.reset();
        ui.showMessage(MsgDone);
    } catch (...) {
        finish();
        if (started) {
            ui.showMessage(MsgFailed);
            // A failing rollback is swallowed so that the error that stopped the copy is the one
            // rethrown.
            try {
                if (data.Database1.inTransaction())
                    data.Database1.rollback();
            } catch (const std::exception &) {
                // The error that stopped the copy is the one to show.
            }
        }
        throw;
    }
    finish();
    return true;
}
