/*
 * Handles the request dialog's steps on the current RICHIESTE row. It remembers where the cursor
 * stood and attaches an applicant that is found by code, created, or picked from a list. It then
 * checks the row and either commits or rolls back the transaction. Every way of attaching an
 * applicant ends in setApplicant, which first holds the applicant row through Clerks::keepRow.
 * Leaving without saving restores the cursor position and tells the lists on both tables to read
 * again.
 */
#include "applicants/RequestEntry.h"

#include "applicants/ApplicantSelection.h"
#include "applicants/Applicants.h"
#include "base/DayNumbers.h"
#include "base/Ui.h"
#include "data/Clerks.h"
#include "data/Tdm.h"
#include "data/queries/ReferenceQueries.h"

namespace {

// Joins the heading and the lines into one message, each line ended by a carriage return as the
// heading is; e.g. {"Richiedente"} gives the heading followed by "Richiedente\r".
QString withHeading(const QStringList &lines)
{
    QString text = RequestEntry::missingHeading();
    for (const QString &l : lines)
        text += l + QLatin1Char('\r');
    return text;
}

} // namespace

RequestEntry::RequestEntry(ApplicantDialogs &applicantDialogs, ApplicantSelectionDialog &selectionDialog)
    : m_applicantDialogs(applicantDialogs), m_selectionDialog(selectionDialog)
{
}

void RequestEntry::open()
{
    // While a new row is being inserted, the key is still that of the row current before it.
    m_position = dm->ttRICHIESTE->key();
}

bool RequestEntry::setApplicant(qint64 id)
{
    // Chosen, the applicant stays in the register until the request is saved or dropped.
    const TableCursor *richiedenti = dm->ttRICHIEDENTI;
    // When keepRow fails, ID_RICHIEDENTE of the request is left unchanged.
    if (!Clerks::keepRow(dm->Database1.connection(), richiedenti->tableName(), richiedenti->definition().key, id)) {
        Tdm::ShowMsg(QStringLiteral("Il richiedente scelto è stato eliminato da un altro utente."));
        return false;
    }
    dm->ttRICHIESTE->setFieldValue(QStringLiteral("ID_RICHIEDENTE"), id);
    return true;
}

bool RequestEntry::autosearchRich(const QString &boxText)
{
    const qsizetype length = boxText.trimmed().size();
    // Only the trimmed length is checked here, e.g. " ABC " counts 3 and is refused; the
    // characters of the code are not examined.
    if (length != 11 && length != 16) {
        Tdm::ShowMsg(invalidCodeMessage());
        return false;
    }
    TableCursor *richiedenti = dm->ttRICHIEDENTI;
    // Both paths read richiedenti->key() afterwards, so they attach whatever row the applicant
    // cursor then stands on.
    if (richiedenti->locate(QStringLiteral("PERS_CF"), boxText))
        return setApplicant(richiedenti->key());
    // If the insertion does not happen, nothing is attached and false keeps the focus in the box.
    if (!Applicants::InsertRichiedente(boxText, m_applicantDialogs))
        return false;
    return setApplicant(richiedenti->key());
}

bool RequestEntry::selectFromList()
{
    ApplicantSelection::SelectRichiedente(m_selectionDialog);
    // Ricerca.ID holds the pick of the selection dialog; zero or less means nothing was chosen.
    if (Ricerca.ID <= 0)
        return false;
    return setApplicant(Ricerca.ID);
}

bool RequestEntry::ValidateRichiesta()
{
    const TableCursor *r = dm->ttRICHIESTE;
    QStringList missing;
    // Refusals are gathered first, and missing dates are looked at only when there are none, so
    // one check never shows both messages.
    if (r->integer(QStringLiteral("ID_RICHIEDENTE")) <= 0)
        missing << QStringLiteral("Richiedente");
    if (r->text(QStringLiteral("CODICE")).isEmpty())
        missing << QStringLiteral("Codice del Provvedimento");
    const QDate inizio = r->date(QStringLiteral("DATA_INIZIO")), fine = r->date(QStringLiteral("DATA_FINE"));
    // The order check needs both dates; e.g. inizio 10/05 with fine 01/05 is refused, while a
    // missing fine is left to the warning below.
    if (isGivenDate(inizio) && isGivenDate(fine) && fine < inizio)
        missing << QStringLiteral("Data fine: precede la data inizio");
    if (!missing.isEmpty()) {
        Tdm::ShowMsg(withHeading(missing));
        return false;
    }
    QStringList dates;
    if (!isGivenDate(r->date(QStringLiteral("DATA_INIZIO"))))
        dates << QStringLiteral("Data inizio");
    if (!isGivenDate(r->date(QStringLiteral("DATA_FINE"))))
        dates << QStringLiteral("Data fine");
    if (dates.isEmpty())
        return true;
    Tdm::ShowMsg(withHeading(dates));
    // Yes lets the save go on; no returns false, so saveAndExit stops and the dialog stays open.
    return ui().askYesNo(QStringLiteral("Avviso"), missingDatesQuestion(), Ui::Icon::Warning, true);
}

bool RequestEntry::saveAndExit()
{
    if (!ValidateRichiesta())
        return false;
    try {
        // post comes before commit so that the row's values are part of the transaction being
        // committed; if post throws, commit is never reached.
        dm->ttRICHIESTE->post();
        dm->Database1.commit();
    } catch (const std::exception &e) {
        // The row keeps what was typed and the transaction stays open: the user may try again or
        // leave without saving, which rolls it back.
        ui().showError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void RequestEntry::exitWithoutSaving()
{
    TableCursor *r = dm->ttRICHIESTE;
    // The pending edit is cancelled before the rollback, and close/open then rereads the table as
    // it stands after it.
    r->cancel();
    if (dm->Database1.inTransaction())
        dm->Database1.rollback();
    r->close();
    r->open();
    // A position of zero or less means no row was remembered, and the cursor stays where reopening
    // left it.
    if (m_position > 0)
        r->moveToKey(m_position);
    // The applicant cursor may stand on a row created in the transaction, now gone.
    TableCursor *richiedenti = dm->ttRICHIEDENTI;
    // A cursor in edit state is not refreshed, so input in progress there is kept.
    if (richiedenti->isOpen() && !richiedenti->isEditing())
        richiedenti->refresh();
    // Rows the transaction had written are gone: lists that showed them read their rows again.
    emit r->contentChanged();
    emit richiedenti->contentChanged();
}

RequestEntry::Applicant RequestEntry::applicant()
{
    // Every value comes from the lk fields of RICHIESTE, not from the applicant cursor.
    const TableCursor *r = dm->ttRICHIESTE;
    Applicant a;
    a.cognome = r->text(QStringLiteral("lkCognomeRich"));
    a.nome = r->text(QStringLiteral("lkNomeRich"));
    a.comuneNascita = r->text(QStringLiteral("lkCOMUNE"));
    a.nascita = r->date(QStringLiteral("lkDnascitaRich"));
    a.sesso = r->text(QStringLiteral("lkSessoRich"));
    a.denominazione = r->text(QStringLiteral("lkDenominazione"));
    a.comuneSede = r->text(QStringLiteral("lkComune_Sede"));
    a.codiceFiscale = r->text(QStringLiteral("lkCodFisRich"));
    return a;
}

QList<RequestEntry::Provision> RequestEntry::provisions()
{
    QList<Provision> out;
    // With PROVVEDIMENTI closed the list is empty; otherwise the rows come from a query on
    // Database1, not from that cursor.
    if (!dm->ttPROVVEDIMENTI->isOpen())
        return out;
    for (const ReferenceQueries::Provvedimento &p : ReferenceQueries::provvedimenti(dm->Database1))
        out.append({p.codice, p.descrizione});
    return out;
}
