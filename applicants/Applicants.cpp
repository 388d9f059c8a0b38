/*
 * Holds the rules of the applicant register that sit between the dialogs and the RICHIEDENTI
 * table: the required-field checks, the fiscal code or VAT number checks, the questions asked
 * before saving, filling fields in from a codice fiscale, and insert, edit and delete. Every
 * editing routine works on the current row of dm->ttRICHIEDENTI. EditRichiedente takes a
 * Clerks::Hold so that only one clerk edits a row at a time. DeleteRichiedente also refuses while
 * a request being written names the applicant, or while any stored request uses it. The checks
 * return an empty string when all is well, and otherwise a heading with one line per problem.
 */
#include "applicants/Applicants.h"

#include "applicants/ApplicantDialogs.h"
#include "applicants/CodiceFiscale.h"
#include "base/DayNumbers.h"
#include "base/TextRules.h"
#include "base/Ui.h"
#include "data/Clerks.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"
#include "data/queries/ReferenceQueries.h"

#include <QDate>
#include <QScopeGuard>

#include <optional>

namespace {

const QString Heading = QStringLiteral("Sono stati rilevati i seguenti problemi:\r");

// An empty list gives an empty string, which callers read as no problem. Otherwise the heading and
// each line end in a carriage return, so two problems give three lines.
QString problems(const QStringList &lines)
{
    if (lines.isEmpty())
        return QString();
    QString text = Heading;
    for (const QString &l : lines)
        text += l + QLatin1Char('\r');
    return text;
}

// Blank means empty after trimming, so a field of spaces counts as missing.
bool blank(const Record &row, const char *field)
{
    return row.text(QLatin1String(field)).trimmed().isEmpty();
}

} // namespace

QString Applicants::validatePerson(const Record &row)
{
    QStringList lines;
    if (blank(row, "PERS_COGNOME"))
        lines << QStringLiteral("Cognome - campo obbligatorio");
    if (blank(row, "PERS_NOME"))
        lines << QStringLiteral("Nome - campo obbligatorio");
    if (!isGivenDate(row.date(QStringLiteral("PERS_DNASCITA"))))
        lines << QStringLiteral("Data di nascita - campo obbligatorio");
    if (blank(row, "PERS_SESSO"))
        lines << QStringLiteral("Sesso - campo obbligatorio");
    return problems(lines);
}

QString Applicants::validateCompany(const Record &row)
{
    QStringList lines;
    if (blank(row, "DENOMINAZIONE"))
        lines << QStringLiteral("Denominazione - campo obbligatorio");
    return problems(lines);
}

namespace {

const QString SaveAnyway = QStringLiteral(" Salvare comunque?");

// The birth date a code tells: the century is not in it, so the latest year not in the future.
QDate bornOn(const CodiceFiscaleData &read)
{
    const int thisYear = QDate::currentDate().year();
    // In a year ending 24, year2 31 first gives 31 of the same century, which is later than now,
    // so the previous century is taken. Year2 05 keeps this century.
    int year = thisYear / 100 * 100 + read.year2;
    if (year > thisYear)
        year -= 100;
    // The QDate is invalid when the day and month do not exist in that year. takeFromCodiceFiscale
    // checks isValid before storing it.
    return QDate(year, read.month, read.day);
}

QString codeWord(Applicants::Kind kind, const QString &code)
{
    // A company's 16-character code is a person's codice fiscale, so only the other lengths are
    // called partita IVA.
    return kind == Applicants::Kind::Company && code.size() != 16 ? QStringLiteral("La partita IVA") : QStringLiteral("Il codice fiscale");
}

} // namespace

QString Applicants::codeQuestion(Kind kind, const Record &row)
{
    const QString code = row.text(QStringLiteral("PERS_CF")).trimmed();
    // For a person, an empty code, a malformed one, or one that disagrees with the other fields
    // each end in a question. An empty result means save without asking.
    if (kind == Kind::Person) {
        if (code.isEmpty())
            return QStringLiteral("Il codice fiscale non è indicato.") + SaveAnyway;
        const QString problem = CodiceFiscaleProblem(CheckCodiceFiscaleForm(code));
        if (!problem.isEmpty())
            return QStringLiteral("Il codice fiscale %1 non è valido: %2.").arg(code, problem) + SaveAnyway;
        const QString disagree = codeDisagreement(row);
        return disagree.isEmpty() ? QString() : disagree + SaveAnyway;
    }
    // A body or company: 11 digits (partita IVA or numeric codice fiscale), or the 16 characters of a
    // person's codice fiscale (a sole trader). Left empty, the "P.Iva:" is not required.
    if (code.isEmpty())
        return QString();
    if (code.size() == 16) {
        const QString problem = CodiceFiscaleProblem(CheckCodiceFiscaleForm(code));
        return problem.isEmpty() ? QString() : QStringLiteral("Il codice fiscale %1 non è valido: %2.").arg(code, problem) + SaveAnyway;
    }
    // The shape is checked before the check digit: length 11, the first ten accepted by
    // numericFiscalCodeCheckDigit (a negative result rejects them), and the eleventh a digit.
    if (code.size() != 11 || numericFiscalCodeCheckDigit(QStringView(code).left(10)) < 0 || !code.at(10).isDigit())
        return QStringLiteral("La partita IVA %1 non è valida: deve essere di 11 cifre.").arg(code) + SaveAnyway;
    if (!isValidNumericFiscalCode(code))
        return QStringLiteral("La partita IVA %1 non è valida: cifra di controllo errata.").arg(code) + SaveAnyway;
    return QString();
}

Applicants::CodeHolderQuestion Applicants::codeHolderQuestion(Kind kind, const Record &row, qint64 self)
{
    const QString code = row.text(QStringLiteral("PERS_CF")).trimmed();
    const std::optional<ApplicantQueries::CodeHolder> h = ApplicantQueries::otherHolderOfCode(dm->Database1, code, self);
    // With no other holder, the default question is returned; its empty text asks nothing.
    if (!h)
        return {};
    CodeHolderQuestion q;
    q.holder = h->id;
    // The holder's name, or its code when the name is empty, names it in both this question and
    // openHolderQuestion.
    q.holderName = h->name.isEmpty() ? h->cf : h->name;
    q.text = QStringLiteral("%1 %2 è già in archivio per %3: due richiedenti avrebbero lo stesso codice, e il file di "
                            "trasmissione non li distingue.")
                 .arg(codeWord(kind, code), code, q.holderName)
             + SaveAnyway;
    return q;
}

QString Applicants::openHolderQuestion(const CodeHolderQuestion &q)
{
    return QStringLiteral("Aprire %1 al posto di questo richiedente, che non viene salvato?").arg(q.holderName);
}

QString Applicants::codeDisagreement(const Record &row)
{
    const std::optional<CodiceFiscaleData> read = ReadCodiceFiscale(row.text(QStringLiteral("PERS_CF")).trimmed());
    // A code that cannot be read gives no disagreement. codeQuestion reports form problems before
    // it gets here.
    if (!read)
        return QString();
    QStringList disagree;
    const QString sesso = row.text(QStringLiteral("PERS_SESSO")).trimmed().toUpper();
    // An empty sex is not a disagreement; only a given value is compared.
    if (!sesso.isEmpty() && sesso != read->sesso)
        disagree
            << QStringLiteral("sesso %1").arg(read->sesso == QLatin1String("M") ? QStringLiteral("maschile") : QStringLiteral("femminile"));
    const QDate stored = row.date(QStringLiteral("PERS_DNASCITA"));
    // Only the last two digits of the year are compared, since the code holds no century: a year
    // ending 85 matches year2 85 in any century.
    if (isGivenDate(stored) && (stored.day() != read->day || stored.month() != read->month || stored.year() % 100 != read->year2))
        disagree << QStringLiteral("nascita il %1/%2/%3")
                        .arg(read->day, 2, 10, QLatin1Char('0'))
                        .arg(read->month, 2, 10, QLatin1Char('0'))
                        .arg(read->year2, 2, 10, QLatin1Char('0'));
    const qint64 comune = row.integer(QStringLiteral("ID_COMUNE"));
    // A comune id with no code found compares as empty text against the code's belfiore.
    if (comune > 0 && ReferenceQueries::comuneCode(dm->Database1, comune).value_or(QString()) != read->belfiore)
        disagree << QStringLiteral("comune di nascita con codice catastale %1").arg(read->belfiore);
    if (disagree.isEmpty())
        return QString();
    return QStringLiteral("Il codice fiscale indica %1: non corrisponde ai dati della persona.").arg(disagree.join(QStringLiteral(", ")));
}

QString Applicants::takeFromCodiceFiscale()
{
    TableCursor *t = dm->ttRICHIEDENTI;
    // Only empty fields are filled from the code, and none are overwritten. What still disagrees
    // is returned, so the clerk's own values stay and are flagged.
    const std::optional<CodiceFiscaleData> read = ReadCodiceFiscale(t->text(QStringLiteral("PERS_CF")).trimmed());
    if (!read)
        return QString();
    if (t->text(QStringLiteral("PERS_SESSO")).trimmed().isEmpty())
        t->setFieldValue(QStringLiteral("PERS_SESSO"), read->sesso);
    // An impossible day and month leave the birth date empty.
    if (!isGivenDate(t->date(QStringLiteral("PERS_DNASCITA"))) && bornOn(*read).isValid())
        t->setFieldValue(QStringLiteral("PERS_DNASCITA"), bornOn(*read));
    if (t->integer(QStringLiteral("ID_COMUNE")) <= 0) {
        if (const qint64 found = ReferenceQueries::comuneOfCode(dm->Database1, read->belfiore); found > 0)
            chooseMunicipality(Kind::Person, found);
    }
    return codeDisagreement(t->record());
}

bool Applicants::EditRichiedente(ApplicantDialogs &dialogs)
{
    TableCursor *t = dm->ttRICHIEDENTI;
    // An applicant of the register is this clerk's while the dialog is open; one another clerk has is
    // only shown. Either way the dialog shows the row as it is now, not as the list read it: another
    // clerk may have changed it, or deleted it, since.
    std::optional<Clerks::Hold> hold;
    // A row arrives from the list in edit state. The edit is dropped and the row read again so the
    // dialog shows current values, and edit state is taken back only when nobody else holds the
    // row.
    if (t->state() == TableCursor::State::Edit) {
        const qint64 chosen = t->key();
        // The hold is taken before cancel and refresh; holder() then tells whether another clerk
        // already had the row.
        hold.emplace(dm->Database1.connection(), t->tableName(), chosen);
        t->cancel();
        t->refresh();
        // After the refresh, the cursor stands elsewhere when the row was deleted; contentChanged
        // lets the lists drop it.
        if (t->key() != chosen) {
            emit t->contentChanged();
            Tdm::ShowMsg(QStringLiteral("Il richiedente scelto è stato eliminato da un altro utente."));
            return false;
        }
        if (!hold->holder())
            t->edit();
    }
    // Only a row in edit state with no type yet, usually a new one, goes through the type picker.
    if (t->isEditing() && t->text(QStringLiteral("TIPO_RICHIEDENTE")).isEmpty()) {
        dialogs.chooseType();
        // The picker closed without a choice: no new applicant.
        if (t->text(QStringLiteral("TIPO_RICHIEDENTE")).isEmpty()) {
            t->cancel();
            return false;
        }
    }
    const QString tipo = t->text(QStringLiteral("TIPO_RICHIEDENTE"));
    // Any other type, including a read-only row with none, opens no dialog.
    if (tipo != QLatin1String("P") && tipo != QLatin1String("A"))
        return false;
    auto runDialog = [&] { return tipo == QLatin1String("P") ? dialogs.editPerson() : dialogs.editCompany(); };
    // When another clerk holds the row, the dialog only shows it, with readOnly naming that clerk.
    // The guard clears the text however the dialog ends, and nothing is saved.
    if (hold && hold->holder()) {
        dialogs.readOnly = Clerks::heldText(QStringLiteral("L'anagrafica"), *hold->holder());
        const auto shown = qScopeGuard([&] { dialogs.readOnly.clear(); });
        runDialog();
        return false;
    }
    // Loops until the row is posted or the dialog is left. A failed post shows the error and opens
    // the dialog again on the typed values.
    for (;;) {
        if (!runDialog()) {
            t->cancel();
            // The clerk chose to open the applicant who already holds the code typed.
            const qint64 other = dialogs.openInstead();
            // The hold is dropped before the nested call. That call finds the other applicant in
            // edit state, so it takes its own hold and reads the row again.
            if (other > 0 && t->moveToKey(other)) {
                hold.reset();
                t->edit();
                return EditRichiedente(dialogs);
            }
            return false;
        }
        try {
            t->post();
            return true;
        } catch (const std::exception &e) {
            // The row keeps its edit state and what was typed: the dialog opens again on it.
            ui().showError(QString::fromUtf8(e.what()));
        }
    }
}

bool Applicants::InsertRichiedente(const QString &code, ApplicantDialogs &dialogs)
{
    TableCursor *t = dm->ttRICHIEDENTI;
    // The type follows the code's length: 16 characters makes a person, any other length a body or
    // company. A failure while setting the fields cancels the appended row before the error goes
    // on.
    t->append();
    try {
        t->setFieldValue(QStringLiteral("PERS_CF"), code);
        t->setFieldValue(QStringLiteral("TIPO_RICHIEDENTE"), code.size() == 16 ? QStringLiteral("P") : QStringLiteral("A"));
    } catch (...) {
        t->cancel();
        throw;
    }
    return EditRichiedente(dialogs);
}

bool Applicants::DeleteRichiedente(qint64 id)
{
    TableCursor *t = dm->ttRICHIEDENTI;
    if (t->isEmpty())
        return false;
    // The cursor must stand on id; moveToKey fails when the applicant no longer exists.
    if (t->key() != id && !t->moveToKey(id))
        return false;
    if (!ui().askYesNo(QStringLiteral("Avviso"), deleteQuestion(t->record()), Ui::Icon::Information, true))
        return false;
    const QString refused = QStringLiteral("Impossibile eliminare il richiedente selezionato");
    // While it goes, nobody opens it, and no request being written can name it (they keep it).
    Connection &c = dm->Database1.connection();
    const Clerks::Hold hold(c, t->tableName(), id);
    // A hold already taken by another clerk means the applicant's dialog is open elsewhere.
    if (hold.holder()) {
        ui().messageBox(QStringLiteral("Avviso"),
                        refused + QStringLiteral(":\r") + Clerks::heldText(QStringLiteral("L'anagrafica"), *hold.holder()),
                        Ui::Icon::Information);
        return false;
    }
    std::optional<Transaction> own;
    // A transaction is opened only when none is running. Otherwise the caller's transaction
    // decides whether the delete is committed.
    if (!dm->Database1.inTransaction())
        own.emplace(c);
    if (const std::optional<Clerks::Session> user = Clerks::takeRow(c, t->tableName(), t->definition().key, id)) {
        // Resetting own ends the local transaction, without committing, before the message.
        own.reset();
        ui().messageBox(QStringLiteral("Avviso"),
                        refused + QStringLiteral(":\r") + Clerks::heldText(QStringLiteral("Una richiesta che lo indica"), *user),
                        Ui::Icon::Information);
        return false;
    }
    // Any stored request using the applicant refuses the delete. This is counted after the check
    // on requests being written.
    const qint64 used = ApplicantQueries::requestCount(dm->Database1, id);
    if (used > 0) {
        own.reset();
        ui().messageBox(QStringLiteral("Avviso"), refused + QStringLiteral("\rperchè utilizzato nell'archivio delle richieste."),
                        Ui::Icon::Information);
        return false;
    }
    // The row deleted is the one whose use was counted.
    if (t->key() != id && !t->moveToKey(id))
        return false;
    t->deleteCurrent();
    // Only a transaction opened here is committed.
    if (own)
        own->commit();
    return true;
}

QString Applicants::deleteQuestion(const Record &row)
{
    // A person is named by surname then name, trimmed, so either alone still works. Anything else
    // is named by its denomination. The question leaves out whichever of name and code is empty.
    const QString name = row.text(QStringLiteral("TIPO_RICHIEDENTE")) == QLatin1String("P")
                             ? (row.text(QStringLiteral("PERS_COGNOME")).trimmed() + QLatin1Char(' ')
                                + row.text(QStringLiteral("PERS_NOME")).trimmed())
                                   .trimmed()
                             : row.text(QStringLiteral("DENOMINAZIONE")).trimmed();
    const QString code = row.text(QStringLiteral("PERS_CF")).trimmed();
    if (name.isEmpty() && code.isEmpty())
        return QStringLiteral("Eliminare il richiedente selezionato?");
    if (name.isEmpty())
        return QStringLiteral("Eliminare il richiedente %1?").arg(code);
    return code.isEmpty() ? QStringLiteral("Eliminare %1?").arg(name) : QStringLiteral("Eliminare %1 (%2)?").arg(name, code);
}

bool Applicants::computeCodiceFiscale()
{
    TableCursor *t = dm->ttRICHIEDENTI;
    const qint64 comune = t->integer(QStringLiteral("ID_COMUNE"));
    // Needs a comune that has a code and a given birth date; otherwise PERS_CF is left as it is
    // and the result is false.
    if (comune <= 0)
        return false;
    const std::optional<QString> codice = ReferenceQueries::comuneCode(dm->Database1, comune);
    if (!codice)
        return false;
    const QDate nascita = t->date(QStringLiteral("PERS_DNASCITA"));
    if (!isGivenDate(nascita))
        return false;
    t->setFieldValue(QStringLiteral("PERS_CF"),
                     ComputeCodiceFiscale(t->text(QStringLiteral("PERS_COGNOME")).toUpper(), t->text(QStringLiteral("PERS_NOME")).toUpper(),
                                          t->text(QStringLiteral("PERS_SESSO")).toUpper(), nascita.toString(QStringLiteral("dd/MM/yy")),
                                          *codice));
    return true;
}

void Applicants::chooseMunicipality(Kind kind, qint64 comuneId)
{
    TableCursor *t = dm->ttRICHIEDENTI;
    // Zero means no choice and changes nothing. BELFIORE and the province change only when sigla
    // finds the comune; otherwise the previous values stay.
    if (comuneId == 0)
        return;
    t->setFieldValue(municipalityField(kind), comuneId);
    if (const auto found = ReferenceQueries::sigla(dm->Database1, comuneId)) {
        t->setFieldValue(QStringLiteral("BELFIORE"), found->codice);
        t->setFieldValue(provinceField(kind), found->prov);
    }
}

void Applicants::clearMunicipality(Kind kind)
{
    // Only the municipality is cleared; BELFIORE and the province keep their values.
    dm->ttRICHIEDENTI->setFieldValue(municipalityField(kind), QVariant());
}

bool Applicants::canInsert()
{
    // A missing data module counts as no table. Insert needs an open table with no row being
    // edited.
    const TableCursor *t = dm ? dm->ttRICHIEDENTI : nullptr;
    return t && t->isOpen() && !t->isEditing();
}

bool Applicants::canEdit()
{
    const TableCursor *t = dm ? dm->ttRICHIEDENTI : nullptr;
    // Editing also needs at least one row.
    return t && t->isOpen() && !t->isEditing() && !t->isEmpty();
}
