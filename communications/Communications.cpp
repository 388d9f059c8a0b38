#include "communications/Communications.h"

#include "communications/Communication.h"
#include "communications/TransmissionFileState.h"
#include "communications/TransmissionLocalFile.h"

#include "base/StoredPaths.h"
#include "base/Ui.h"
#include "data/Clerks.h"
#include "data/Tdm.h"
#include "data/TransmissionCopies.h"
#include "data/queries/CommunicationQueries.h"

#include <functional>
#include <optional>


int Communications::NextProgressivo(Database &db, int anno)
{
    return CommunicationQueries::lastProgressivo(db, anno) + 1;
}

QString Communications::description(int progressivo, int anno)
{
    return QStringLiteral("Comunicazione n. %1 / %2").arg(progressivo).arg(anno);
}

bool Communications::confirmNewCommunication(Database &db, int anno, Ui &ui)
{
    // Communications are never deleted: one made by a slip of the key would stay for good.
    const int last = CommunicationQueries::lastProgressivo(db, anno);
    if (last == 0 || CommunicationQueries::openCount(db, anno) > 0)
        return true;
    return ui.askYesNo(
        QStringLiteral("Richiesta conferma"),
        QStringLiteral("Esiste già la comunicazione n. %1 / %2. Creare la comunicazione n. %3 / %2?").arg(last).arg(anno).arg(last + 1),
        Ui::Icon::Question, true);
}

bool Communications::NewCommunication(Tdm &data, int anno)
{
    Database &db = data.Database1;
    // Two clerks at once: the second waits for the first's commit and then sees its communication, so
    // no number is given twice and the year never has two open.
    std::optional<Transaction> own;
    if (!db.inTransaction())
        own.emplace(db.connection());
    CommunicationQueries::lockYear(db, anno);
    const int progressivo = NextProgressivo(db, anno);
    TableCursor *t = data.ttDENUNCE;
    const qint64 open = CommunicationQueries::openCount(db, anno);
    if (open > 0)
        return false;
    t->append();
    try {
        t->setFieldValue(QStringLiteral("ANNO"), anno);
        t->setFieldValue(QStringLiteral("DESCRIZIONE"), description(progressivo, anno));
        t->setFieldValue(QStringLiteral("PROGRESSIVO"), progressivo);
        t->setFieldValue(QStringLiteral("DATA_CREAZIONE"), QDate::currentDate());
        t->setFieldValue(QStringLiteral("STATO"), QStringLiteral("A"));
        t->post();
        if (own)
            own->commit();
    } catch (...) {
        t->cancel();
        if (own) {
            // The row the cursor stands on went with the rollback.
            own.reset();
            try {
                t->refresh();
            } catch (const DataError &) {
            }
        }
        throw;
    }
    return true;
}

QString Communications::stateLabel(const QString &stato)
{
    if (stato == QLatin1String("A"))
        return QStringLiteral("Aperta");
    if (stato == QLatin1String("C"))
        return QStringLiteral("Creata");
    if (stato == QLatin1String("T"))
        return QStringLiteral("Trasmessa");
    return QString();
}

QString Communications::fileInfoText(const QString &stato, const QString &nomeFile, bool fileExists, bool outside)
{
    if (stato == QLatin1String("A"))
        return QStringLiteral("La comunicazione è ancora Aperta");
    if (nomeFile.isEmpty())
        return QStringLiteral("Nessun file associato alla comunicazione");
    if (outside)
        return QStringLiteral("File: ") + nomeFile + QStringLiteral(" (") + transmissionFileStateText(TransmissionFileState::Outside)
               + QLatin1Char(')');
    if (fileExists)
        return QStringLiteral("File: ") + nomeFile;
    return QStringLiteral("File: ") + nomeFile + QStringLiteral(" (Il file è stato Rimosso!!!)");
}

void Communications::infoSulFile(Database &db, const Communication &communication, Ui &ui)
{
    // The path comes from the data: only a place inside Trasmissioni is looked at.
    const QString &nome = communication.nomeFile;
    // The register's copy of the file stands for it on every PC.
    if (TransmissionCopies::size(db, communication.id, nome) >= 0) {
        ui.showMessage(fileInfoText(communication.stato, nome, true, false));
        return;
    }
    const QString folder = CommunicationQueries::transmissionsFolder(db);
    const bool outside = !StoredPaths::namedInside(nome, folder);
    ui.showMessage(fileInfoText(communication.stato, nome, !outside && StoredPaths::isRegularFileInside(nome, folder), outside));
}

bool Communications::updateCommunication(Tdm &data, qint64 id, const QList<QPair<QString, QVariant>> &fields)
{
    TableCursor row(data.Database1, Schema::denunce());
    row.open();
    if (!row.moveToKey(id))
        return false;
    row.edit();
    try {
        for (const auto &[name, value] : fields)
            row.setFieldValue(name, value);
        row.post();
    } catch (...) {
        row.cancel();
        throw;
    }
    TableCursor *shown = data.ttDENUNCE;
    if (shown && shown->isOpen() && !shown->isEditing()) {
        shown->refresh();
        emit shown->contentChanged();
    }
    return true;
}

namespace {

// Whether the communication's file may be marked as the one sent: only the file that holds the data as
// they are now. Says why not.
bool fileIsCurrent(Tdm &data, const Communication &communication, Ui &ui)
{
    if (communication.stato != QLatin1String("C"))
        return true;
    const QString again = QStringLiteral("\rCreare di nuovo il file con \"Crea file\" prima di segnare la comunicazione come trasmessa.");
    BusyCursor busy(ui); // every record is built again and compared
    switch (transmissionFileState(data.Database1, communication)) {
    case TransmissionFileState::Stale:
        ui.showMessage(QStringLiteral("File non aggiornato: i dati della comunicazione sono cambiati dopo la creazione del file.") + again);
        return false;
    case TransmissionFileState::StaleEnte:
        ui.showMessage(QStringLiteral("File non aggiornato: i dati dell'Ente sono diversi da quelli del file.") + again);
        return false;
    case TransmissionFileState::Missing:
        ui.showMessage(QStringLiteral("Il file della comunicazione non si trova più nella posizione:\r") + communication.nomeFile + again);
        return false;
    case TransmissionFileState::Outside:
        ui.showMessage(QStringLiteral("File non presente in Trasmissioni:\r") + communication.nomeFile + again);
        return false;
    case TransmissionFileState::None:
    case TransmissionFileState::Current:
    case TransmissionFileState::LengthOnly: break;
    }
    return true;
}

// After the question the communication is taken whole: no request of it is being written by another
// clerk (their dialogs keep it), and `check` then looks at the data as they stay until the change.
bool changeState(Tdm &data, const Communication &communication, Ui &ui, const QString &from, const QString &to, const QString &question,
                 const std::function<bool()> &check = {})
{
    if (communication.id == 0 || communication.stato != from)
        return false;
    if (!ui.askYesNo(QStringLiteral("Richiesta conferma"), question, Ui::Icon::Question, true))
        return false;
    Database &db = data.Database1;
    std::optional<Transaction> own;
    if (!db.inTransaction())
        own.emplace(db.connection());
    const TableCursor *t = data.ttDENUNCE;
    if (const std::optional<Clerks::Session> writer = Clerks::takeRow(db.connection(), t->tableName(), t->definition().key,
                                                                      communication.id)) {
        ui.showMessage(QStringLiteral("Stato della comunicazione non modificato:\r")
                       + Clerks::heldText(QStringLiteral("Una richiesta della comunicazione"), *writer)
                       + QStringLiteral("\rRiprovare quando avrà terminato."));
        return false;
    }
    if (db.connection().scalar(QStringLiteral("SELECT STATO FROM DENUNCE WHERE ID_DENUNCIA = ?"), {communication.id}).toString() != from) {
        ui.showMessage(QStringLiteral("Stato della comunicazione non modificato: un altro utente lo ha appena cambiato."));
        own.reset();
        data.ttDENUNCE->refresh();
        emit data.ttDENUNCE->contentChanged();
        return false;
    }
    if (check && !check())
        return false;
    if (!Communications::updateCommunication(data, communication.id, {{QStringLiteral("STATO"), to}}))
        return false;
    if (own)
        own->commit();
    return true;
}

} // namespace

bool Communications::markTransmitted(Tdm &data, const Communication &communication, Ui &ui)
{
    if (!fileIsCurrent(data, communication, ui))
        return false;
    // The file sent is on this PC too, also where another PC created it.
    if (communication.stato == QLatin1String("C"))
        transmissionFileHere(data.Database1, communication);
    // Once more on the data as they stay: a request saved by another clerk meanwhile makes the file old.
    return changeState(data, communication, ui, QStringLiteral("C"), QStringLiteral("T"),
                       QStringLiteral("Si vuole segnare la comunicazione come trasmessa all'Agenzia delle Entrate?"),
                       [&] { return fileIsCurrent(data, communication, ui); });
}

bool Communications::markNotTransmitted(Tdm &data, const Communication &communication, Ui &ui)
{
    return changeState(data, communication, ui, QStringLiteral("T"), QStringLiteral("C"),
                       QStringLiteral("Si vuole annullare la trasmissione della comunicazione, riportandola allo "
                                      "stato di file creato?"));
}

bool Communications::deleteCurrentRequest(Tdm &data, Ui &ui)
{
    TableCursor *r = data.ttRICHIESTE;
    if (r->isEmpty())
        return false;
    if (!ui.askYesNo(QStringLiteral("Richiesta conferma"),
                     QStringLiteral("Si è scelto di eliminare la richiesta selezionata. Si vuole realmente eseguire "
                                    "questa operazione?"),
                     Ui::Icon::Information, true))
        return false;
    // Not while another clerk edits it or copies it.
    Database &db = data.Database1;
    std::optional<Transaction> own;
    if (!db.inTransaction())
        own.emplace(db.connection());
    if (const std::optional<Clerks::Session> user = Clerks::takeRow(db.connection(), r->tableName(), r->definition().key, r->key())) {
        ui.showMessage(QStringLiteral("Richiesta non eliminata:\r")
                       + Clerks::heldText(QStringLiteral("La richiesta"), *user, QStringLiteral("in uso")));
        return false;
    }
    r->deleteCurrent();
    if (own)
        own->commit();
    return true;
}

namespace {

// The request dialog's communication and applicant stay as they are until its transaction ends.
void keepRequestRows(Tdm &data)
{
    Connection &c = data.Database1.connection();
    if (!data.ttDENUNCE->isEmpty())
        Clerks::keepRow(c, data.ttDENUNCE->tableName(), data.ttDENUNCE->definition().key, data.ttDENUNCE->key());
    if (const qint64 applicant = data.ttRICHIESTE->integer(QStringLiteral("ID_RICHIEDENTE")); applicant > 0)
        Clerks::keepRow(c, data.ttRICHIEDENTI->tableName(), data.ttRICHIEDENTI->definition().key, applicant);
}

} // namespace

void Communications::beginNewRequest(Tdm &data)
{
    data.Database1.startTransaction();
    try {
        keepRequestRows(data);
        data.ttRICHIESTE->append();
    } catch (...) {
        data.Database1.rollback();
        throw;
    }
}

bool Communications::beginEditRequest(Tdm &data, QString *held)
{
    TableCursor *r = data.ttRICHIESTE;
    if (r->isEmpty())
        return false;
    data.Database1.startTransaction();
    try {
        // Another clerk editing the same request has it until that dialog closes.
        if (const std::optional<Clerks::Session> holder = Clerks::takeRow(data.Database1.connection(), r->tableName(), r->definition().key,
                                                                          r->key())) {
            data.Database1.rollback();
            const QString text = Clerks::heldText(QStringLiteral("La richiesta"), *holder);
            if (!held) {
                Tdm::ShowMsg(text);
                return false;
            }
            // Looked at as it is now.
            r->refresh();
            *held = text;
            return true;
        }
        // What the dialog shows is the row as it is now that nobody else can change it. Deleted by
        // another clerk since the list was read: the cursor would stand on another request, not held.
        const qint64 chosen = r->key();
        r->refresh();
        if (r->key() != chosen) {
            data.Database1.rollback();
            emit r->contentChanged();
            Tdm::ShowMsg(QStringLiteral("La richiesta scelta è stata eliminata da un altro utente."));
            return false;
        }
        keepRequestRows(data);
        r->edit();
    } catch (...) {
        data.Database1.rollback();
        throw;
    }
    if (held)
        held->clear();
    return true;
}

void Communications::endRequestDialog(Tdm &data)
{
    TableCursor *r = data.ttRICHIESTE;
    if (r->isEditing())
        r->cancel();
    if (data.Database1.inTransaction()) {
        data.Database1.rollback();
        // What the dialog had written inside the transaction is gone: show the rows as they are.
        if (r->isOpen())
            r->refresh();
        if (data.ttRICHIEDENTI->isOpen() && !data.ttRICHIEDENTI->isEditing())
            data.ttRICHIEDENTI->refresh();
    }
}

CommunicationCommands CommunicationCommands::forState(const QString &stato, const Wired &wired, bool busy)
{
    CommunicationCommands c;
    if (busy)
        return c;
    c.nuova = wired.requestDialog;
    c.modifica = wired.requestDialog;
    c.elimina = true;
    c.copiaIn = wired.copy && !stato.isEmpty() && stato != QLatin1String("A");
    c.stampa = wired.print;
    c.creaFile = wired.createFile;
    c.info = true;
    c.uscita = true;
    c.trasmessa = stato == QLatin1String("C");
    c.nonTrasmessa = stato == QLatin1String("T");
    return c;
}
