/*
 * Exercises the applicant register functions in Applicants over the shared ttRICHIEDENTI cursor,
 * with the dialogs replaced by ScriptedDialogs and message boxes by the scripted sui. The editing
 * entry points append or edit a row on the cursor and pick the kind through chooseType for new
 * rows. They then open the person or company step by TIPO_RICHIEDENTE and post or cancel according
 * to its answer. The helpers around them validate fields, word questions about codes and their
 * holders, compute and read back codici fiscali, copy municipality codes, and page the register
 * list. Rows are often written straight through SQL and the cursor refreshed, while counts query
 * the table itself.
 */
#include "applicants/ApplicantDialogs.h"
#include "applicants/Applicants.h"
#include "applicants/CodiceFiscale.h"
#include "applicants/ComuniListModel.h"
#include "applicants/RegisterModel.h"
#include "data/Tdm.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TableRows.h"

#include <QDate>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The dialogs as a script: each call records its name and runs the next step, which may type into
// the row and answers OK (true) or cancel (false).
struct ScriptedDialogs : ApplicantDialogs
{
    // Names of the dialogs opened, in order, compared against expected sequences.
    QStringList calls;
    QString type; // what the picker chooses ("": dismissed)
    // One step runs per editPerson or editCompany call. It may type into the row, and its result
    // is the OK answer.
    QList<std::function<bool()>> steps;
    qint64 other = 0; // the applicant chosen to open instead, after a step that answered cancel

    // Writes the chosen kind into the row on dm's cursor. An empty type leaves a new row with no
    // kind, which EditRichiedente treats as a dismissed picker.
    void chooseType() override
    {
        calls << "tipo";
        dm->ttRICHIEDENTI->setFieldValue("TIPO_RICHIEDENTE", type);
    }
    bool editPerson() override { return step("persona"); }
    bool editCompany() override { return step("azienda"); }
    qint64 openInstead() const override { return other; }
    // With no steps left the dialog answers cancel, so any opening beyond the script ends in a
    // cancel.
    bool step(const QString &name)
    {
        calls << name;
        return steps.isEmpty() ? false : steps.takeFirst()();
    }
};

struct ApplicantsFixture : OpenFolderTest
{
    // Set in SetUp to the data module's applicant cursor, the same cursor the functions under test
    // use.
    TableCursor *t = nullptr;

    void SetUp() override
    {
        openData();
        t = data->ttRICHIEDENTI;
    }
    // Counted in SQL, so it shows what was posted and never a row still pending on the cursor.
    int applicants() { return sql().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(); }
    qint64 comune(const QString &nome, const QString &prov)
    {
        return sql().scalar("SELECT ID FROM COMUNI WHERE NOME = ? AND PROV = ?", {nome, prov}).toLongLong();
    }
    void type(const char *field, const QVariant &value) { t->setFieldValue(field, value); }
    // The row is inserted through SQL, so the cursor is refreshed before it can move to the new
    // key, and it is left on that row.
    qint64 addPerson(const QString &cf, const QString &cognome)
    {
        sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME) VALUES ('P', ?, ?)", {cf, cognome});
        const qint64 id = sql().lastInsertId();
        t->refresh();
        t->moveToKey(id);
        return id;
    }
};

} // namespace

TEST_F(ApplicantsFixture, SaveChecksListEveryProblemUnderOneHeading)
{
    Record r;
    // Each field exists but is null, so every required check fails.
    for (const char *f : {"PERS_COGNOME", "PERS_NOME", "PERS_DNASCITA", "PERS_SESSO", "DENOMINAZIONE"})
        r.append(f);
    EXPECT_EQ(Applicants::validatePerson(r),
              "Sono stati rilevati i seguenti problemi:\rCognome - campo obbligatorio\rNome - campo obbligatorio\r"
              "Data di nascita - campo obbligatorio\rSesso - campo obbligatorio\r");
    EXPECT_EQ(Applicants::validateCompany(r), "Sono stati rilevati i seguenti problemi:\rDenominazione - campo obbligatorio\r");

    // Blanks around a real surname are accepted: no surname problem is reported below.
    r.setValue("PERS_COGNOME", "  ROSSI ");
    r.setValue("PERS_NOME", "   ");                   // blanks only count as empty
    r.setValue("PERS_DNASCITA", QDate(1899, 12, 30)); // the zero date is no date
    r.setValue("PERS_SESSO", "F");
    r.setValue("DENOMINAZIONE", " \t");
    EXPECT_EQ(Applicants::validatePerson(r),
              "Sono stati rilevati i seguenti problemi:\rNome - campo obbligatorio\rData di nascita - campo obbligatorio\r");
    EXPECT_FALSE(Applicants::validateCompany(r).isEmpty());

    r.setValue("PERS_NOME", "MARIA");
    r.setValue("PERS_DNASCITA", QDate(1980, 12, 12));
    r.setValue("DENOMINAZIONE", "ACME SRL");
    EXPECT_EQ(Applicants::validatePerson(r), ""); // codice fiscale, municipality and codes are not required
    EXPECT_EQ(Applicants::validateCompany(r), "");
}

TEST_F(ApplicantsFixture, NuovoGoesThroughTheTypePickerAndAnnullaLeavesTheRegisterUnchanged)
{
    ScriptedDialogs dialogs;
    dialogs.type = "P";
    dialogs.steps << [] { return false; };
    // EditRichiedente runs the picker and then the person step. On the step's false answer it
    // cancels, back to Browse with nothing stored.
    t->append();
    EXPECT_FALSE(Applicants::EditRichiedente(dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"tipo", "persona"}));
    EXPECT_EQ(t->state(), TableCursor::State::Browse);
    EXPECT_EQ(applicants(), 0);

    dialogs.calls.clear();
    dialogs.type = "A";
    dialogs.steps << [this] {
        type("DENOMINAZIONE", "ACME SRL");
        return true;
    };
    // The company step types a name and answers OK, so the row is posted. CDENOM then reads back
    // the name typed into DENOMINAZIONE.
    t->append();
    EXPECT_TRUE(Applicants::EditRichiedente(dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"tipo", "azienda"}));
    EXPECT_EQ(applicants(), 1);
    EXPECT_EQ(t->text("TIPO_RICHIEDENTE"), "A");
    EXPECT_EQ(t->text("CDENOM"), "ACME SRL");

    // An existing row keeps its kind: no picker. Another kind opens nothing and stays in edit.
    dialogs.calls.clear();
    t->edit();
    dialogs.steps << [] { return false; };
    EXPECT_FALSE(Applicants::EditRichiedente(dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"azienda"}));
    // A stored kind that is neither (a row of a restored archive, say).
    sql().exec("UPDATE RICHIEDENTI SET TIPO_RICHIEDENTE = 'X' WHERE ID_RICHIEDENTE = ?", {t->key()});
    t->edit();
    dialogs.calls.clear();
    EXPECT_FALSE(Applicants::EditRichiedente(dialogs));
    EXPECT_TRUE(dialogs.calls.isEmpty());
    // No step opens and the row stays in Edit, so the test cancels it itself.
    EXPECT_EQ(t->state(), TableCursor::State::Edit);
    t->cancel();
}

TEST_F(ApplicantsFixture, APickerLeftWithoutAChoiceDropsTheNewApplicant)
{
    ScriptedDialogs dialogs; // type "": Esc or the close box
    // The picker leaves TIPO_RICHIEDENTE empty, so no kind step is called and the appended row is
    // cancelled.
    t->append();
    EXPECT_FALSE(Applicants::EditRichiedente(dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"tipo"}));
    EXPECT_EQ(t->state(), TableCursor::State::Browse);
    EXPECT_EQ(applicants(), 0);
}

TEST_F(ApplicantsFixture, OpeningTheHolderOfTheCodeDropsTheNewRowAndEditsThatOne)
{
    const qint64 verdi = addPerson("VRDGPP60B02L219M", "VERDI");
    ScriptedDialogs dialogs;
    // First step: the new person's dialog asks to open the holder instead and answers cancel. The
    // new row is dropped and the holder's row is put in edit.
    dialogs.steps << [&dialogs, verdi] {
        dialogs.other = verdi; // "Apri VERDI" in the new applicant's dialog
        return false;
    };
    // The second step runs on the holder's row. other is reset so the OK is not read as another
    // switch, the cursor must be in Edit, and the typed name is posted to the holder.
    dialogs.steps << [&dialogs, this] {
        dialogs.other = 0;
        EXPECT_EQ(t->state(), TableCursor::State::Edit);
        type("PERS_NOME", "GIUSEPPE");
        return true;
    };
    // From the request dialog: the holder, saved, is the applicant the request gets.
    ASSERT_TRUE(Applicants::InsertRichiedente("VRDGPP60B02L219M", dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"persona", "persona"}));
    // The cursor ends on the holder, and no second row was stored.
    EXPECT_EQ(t->key(), verdi);
    EXPECT_EQ(applicants(), 1);
    EXPECT_EQ(sql().scalar("SELECT PERS_NOME FROM RICHIEDENTI").toString(), "GIUSEPPE");
}

TEST_F(ApplicantsFixture, TheDeleteQuestionNamesTheApplicant)
{
    const struct
    {
        const char *tipo, *cf, *cognome, *nome, *denominazione, *question;
    } cases[] = {
        {"P", "RSSMRA75C15H501X", "ROSSI", "MARIO", nullptr, "Eliminare ROSSI MARIO (RSSMRA75C15H501X)?"},
        {"P", nullptr, "ROSSI", "MARIO", nullptr, "Eliminare ROSSI MARIO?"},
        {"A", "01234567897", nullptr, nullptr, "BAR SPORT SNC", "Eliminare BAR SPORT SNC (01234567897)?"},
        {"A", "01234567897", nullptr, nullptr, nullptr, "Eliminare il richiedente 01234567897?"},
        {"A", nullptr, nullptr, nullptr, nullptr, "Eliminare il richiedente selezionato?"},
    };
    // deleteQuestion names a person by surname and name and a company by its name, adding the code
    // in parentheses when there is one. Without a name it falls back to the bare code or to the
    // selected applicant.
    for (const auto &c : cases) {
        Record r;
        r.append("TIPO_RICHIEDENTE", c.tipo);
        r.append("PERS_CF", c.cf ? QVariant(c.cf) : QVariant());
        r.append("PERS_COGNOME", c.cognome ? QVariant(c.cognome) : QVariant());
        r.append("PERS_NOME", c.nome ? QVariant(c.nome) : QVariant());
        r.append("DENOMINAZIONE", c.denominazione ? QVariant(c.denominazione) : QVariant());
        EXPECT_EQ(Applicants::deleteQuestion(r), c.question);
    }
}

TEST_F(ApplicantsFixture, ACodeThatDisagreesOrIsHeldByAnotherIsAskedAbout)
{
    const qint64 torino = comune("TORINO", "TO");
    // The code is computed from the surname, name, sex, a date string and the L219 code, and
    // stored as the first person's code so the later cases can find a holder.
    const QString verdiCf = ComputeCodiceFiscale("VERDI", "GIUSEPPE", "M", "02/02/60", "L219");
    const qint64 verdi = addPerson(verdiCf, "VERDI");
    sql().exec("UPDATE RICHIEDENTI SET PERS_NOME = 'GIUSEPPE' WHERE ID_RICHIEDENTE = ?", {verdi});
    // A company holding a valid partita IVA, the holder for the company cases.
    sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', '01234567897', 'ACME SRL')");
    const qint64 acme = sql().lastInsertId();
    t->refresh();
    const QString ask = QString::fromUtf8(" Salvare comunque?");
    const struct
    {
        Applicants::Kind kind;
        QString code;
        QDate born;  // of the person being saved
        qint64 self; // the row being saved: 0 a new one
        QString question;
        qint64 holder;
        QString holderQuestion;
    } cases[] = {
        // VERDI GIUSEPPE's code typed for a new person born on another day.
        {Applicants::Kind::Person, verdiCf, QDate(1975, 3, 15), 0,
         QString::fromUtf8("Il codice fiscale indica nascita il 02/02/60: non corrisponde ai dati della persona.") + ask, verdi,
         QString::fromUtf8("Il codice fiscale %1 è già in archivio per VERDI GIUSEPPE: due richiedenti avrebbero lo stesso codice, e "
                           "il file di trasmissione non li distingue.")
                 .arg(verdiCf)
             + ask},
        // The same code, the data agree: only the holder is asked about.
        {Applicants::Kind::Person, verdiCf, QDate(1960, 2, 2), 0, {}, verdi, {}},
        // Typed in lower case, it is the same code (whose form is asked about first).
        {Applicants::Kind::Person,
         verdiCf.toLower(),
         QDate(1960, 2, 2),
         0,
         QString::fromUtf8("Il codice fiscale %1 non è valido: lettere e cifre non sono al loro posto.").arg(verdiCf.toLower()) + ask,
         verdi,
         {}},
        // VERDI saving his own code: nothing to ask.
        {Applicants::Kind::Person, verdiCf, QDate(1960, 2, 2), verdi, {}, 0, {}},
        {Applicants::Kind::Company,
         "01234567897",
         {},
         0,
         {},
         acme,
         QString::fromUtf8("La partita IVA 01234567897 è già in archivio per ACME SRL: due richiedenti avrebbero lo stesso codice, e "
                           "il file di trasmissione non li distingue.")
             + ask},
        {Applicants::Kind::Company, "01234567897", {}, acme, {}, 0, {}},
        {Applicants::Kind::Company, "", {}, 0, {}, 0, {}}, // nobody's empty code
    };
    // Each case appends or edits its own row and types the code, plus sex, birth date and
    // municipality for persons. It asks both questions, then cancels, so no case leaves a row
    // behind.
    for (const auto &c : cases) {
        if (c.self) {
            ASSERT_TRUE(t->moveToKey(c.self));
            t->edit();
        } else {
            t->append();
        }
        // An empty code is stored as null, the case that must match nobody.
        type("PERS_CF", c.code.isEmpty() ? QVariant() : QVariant(c.code));
        if (c.kind == Applicants::Kind::Person) {
            type("PERS_SESSO", "M");
            type("PERS_DNASCITA", c.born);
            type("ID_COMUNE", torino);
        }
        EXPECT_EQ(Applicants::codeQuestion(c.kind, t->record()), c.question) << c.code.toStdString();
        // codeHolderQuestion leaves out the row passed as self, so a holder saving its own code
        // finds nobody. The lower-case code still finds its holder; only the text for that case is
        // not compared, since its expected text is empty.
        const Applicants::CodeHolderQuestion h = Applicants::codeHolderQuestion(c.kind, t->record(), c.self);
        EXPECT_EQ(h.holder, c.holder) << c.code.toStdString();
        if (!c.holderQuestion.isEmpty()) {
            EXPECT_EQ(h.text, c.holderQuestion);
        }
        t->cancel();
    }
}

TEST_F(ApplicantsFixture, InsertRichiedenteChoosesTheKindByTheLengthOfTheCode)
{
    ScriptedDialogs dialogs;
    // The code passed to InsertRichiedente is already in PERS_CF when the person step opens.
    dialogs.steps << [this] {
        EXPECT_EQ(t->text("PERS_CF"), "RSSMRA80T52F205U");
        type("PERS_COGNOME", "ROSSI");
        return true;
    };
    ASSERT_TRUE(Applicants::InsertRichiedente("RSSMRA80T52F205U", dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"persona"}));
    const qint64 person = t->key();
    EXPECT_EQ(sql().scalar("SELECT TIPO_RICHIEDENTE || PERS_CF FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", {person}).toString(),
              "PRSSMRA80T52F205U");

    dialogs.calls.clear();
    dialogs.steps << [] { return true; };
    // A 16-character code made a person; an 11-character one makes a company, as the dialog opened
    // and the stored kind show.
    ASSERT_TRUE(Applicants::InsertRichiedente("12345678903", dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"azienda"}));
    EXPECT_EQ(t->text("TIPO_RICHIEDENTE"), "A");
    EXPECT_NE(t->key(), person);

    dialogs.calls.clear();
    dialogs.steps << [] { return false; };
    // A cancelled insert is dropped: the count stays at the two earlier rows and the cursor
    // returns to Browse.
    EXPECT_FALSE(Applicants::InsertRichiedente("RSSMRA80T52F205X", dialogs));
    EXPECT_EQ(applicants(), 2);
    EXPECT_EQ(t->state(), TableCursor::State::Browse);
}

TEST_F(ApplicantsFixture, AFailedSaveIsShownAndTheDialogOpensAgainOnWhatWasTyped)
{
    // Inserts into RICHIEDENTI fail with the text disco pieno until allowInserts is called.
    TableRows::refuseInserts(sql(), "RICHIEDENTI", "disco pieno");
    ScriptedDialogs dialogs;
    dialogs.steps << [this] {
        type("PERS_COGNOME", "ROSSI");
        return true;
    };
    // The second step finds the row still in Insert with the typed surname. Allowing inserts here
    // lets its OK post.
    dialogs.steps << [this] {
        EXPECT_EQ(t->state(), TableCursor::State::Insert);
        EXPECT_EQ(t->text("PERS_COGNOME"), "ROSSI"); // nothing typed is lost
        TableRows::allowInserts(sql(), "RICHIEDENTI");
        return true;
    };
    ASSERT_TRUE(Applicants::InsertRichiedente("RSSMRA80T52F205U", dialogs));
    EXPECT_EQ(dialogs.calls, QStringList({"persona", "persona"}));
    // The failed post shows one error carrying the database's text.
    ASSERT_EQ(sui.texts("error").size(), 1);
    EXPECT_TRUE(sui.texts("error").first().contains("disco pieno")) << sui.texts("error").first().toStdString();
    EXPECT_EQ(applicants(), 1);
}

TEST_F(ApplicantsFixture, DeletionAsksThenRefusesAnApplicantUsedByARequest)
{
    EXPECT_FALSE(Applicants::DeleteRichiedente(1)); // empty register: no question
    EXPECT_TRUE(sui.shown.isEmpty());

    const qint64 used = addPerson("A", "ROSSI");
    const qint64 free = addPerson("B", "VERDI");
    sql().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2010, 1, 'T')");
    // A request on the first person makes it used; the second person has none.
    sql().exec("INSERT INTO RICHIESTE (ID_DENUNCIA, ID_RICHIEDENTE) VALUES (1, ?)", {used});

    t->moveToKey(used);
    // The Yes lets the delete reach the usage check, which refuses with an information box, so the
    // row count stays at two.
    sui.answers << true;
    EXPECT_FALSE(Applicants::DeleteRichiedente(used));
    ASSERT_EQ(sui.shown.size(), 2);
    EXPECT_EQ(sui.shown.at(0).kind, "question");
    EXPECT_EQ(sui.shown.at(0).caption, "Avviso");
    EXPECT_EQ(sui.shown.at(0).text, "Eliminare ROSSI (A)?");
    EXPECT_EQ(sui.shown.at(0).icon, Ui::Icon::Information);
    EXPECT_EQ(sui.shown.at(1).kind, "box");
    EXPECT_EQ(sui.shown.at(1).caption, "Avviso");
    EXPECT_EQ(sui.shown.at(1).text, "Impossibile eliminare il richiedente selezionato\rperchè utilizzato nell'archivio delle richieste.");
    EXPECT_EQ(sui.shown.at(1).icon, Ui::Icon::Information);
    EXPECT_EQ(applicants(), 2);

    t->moveToKey(free);
    sui.clear();
    // No then Yes: the first call is declined and keeps the row, and the second deletes it,
    // leaving only the used person.
    sui.answers << false << true;
    EXPECT_FALSE(Applicants::DeleteRichiedente(free));
    EXPECT_EQ(applicants(), 2);
    EXPECT_TRUE(Applicants::DeleteRichiedente(free));
    EXPECT_EQ(TableRows::select(sql(), "SELECT ID_RICHIEDENTE FROM RICHIEDENTI"), QStringList{QString::number(used)});
    EXPECT_EQ(sui.shown.size(), 2); // two questions, no refusal
}

TEST_F(ApplicantsFixture, ComputeButtonStopsWithoutMunicipalityOrDateAndEmptiesTheCodeWithoutSex)
{
    const qint64 roma = comune("ROMA", "RM");
    ASSERT_GT(roma, 0);
    t->append();
    type("PERS_COGNOME", "esempio"); // upper-cased for the computation
    type("PERS_NOME", "Prova");
    type("PERS_SESSO", "M");
    type("PERS_CF", "PRIMA");
    type("BELFIORE", "Z999"); // the code comes from COMUNI, not from this field

    struct Stop
    {
        const char *why;
        QVariant comune;
        QVariant nascita;
    } stops[] = {{"no municipality", QVariant(), QDate(1971, 3, 5)},
                 {"unknown municipality", 999999, QDate(1971, 3, 5)},
                 {"no birth date", roma, QVariant()}};
    // Each stop leaves PERS_CF at its placeholder and returns false: no municipality, an id
    // missing from COMUNI, or no birth date.
    for (const Stop &s : stops) {
        type("ID_COMUNE", s.comune);
        type("PERS_DNASCITA", s.nascita);
        EXPECT_FALSE(Applicants::computeCodiceFiscale()) << s.why;
        EXPECT_EQ(t->text("PERS_CF"), "PRIMA") << s.why;
    }
    type("PERS_DNASCITA", QDate(1971, 3, 5));
    // With every input present, the names are used upper-cased and the code comes from COMUNI. A
    // lower-case f counts as female and changes the code, while an empty sex empties it yet still
    // returns true. No message is shown in any of these cases.
    EXPECT_TRUE(Applicants::computeCodiceFiscale());
    EXPECT_EQ(t->text("PERS_CF"), "SMPPRV71C05H501X");
    type("PERS_SESSO", "f");
    EXPECT_TRUE(Applicants::computeCodiceFiscale());
    EXPECT_EQ(t->text("PERS_CF"), "SMPPRV71C45H501B");
    type("PERS_SESSO", QVariant());
    EXPECT_TRUE(Applicants::computeCodiceFiscale());
    EXPECT_EQ(t->text("PERS_CF"), "");
    EXPECT_TRUE(sui.shown.isEmpty());
    t->cancel();
}

TEST_F(ApplicantsFixture, ChoosingAMunicipalityCopiesItsCodesAndDelClearsOnlyTheChoice)
{
    const qint64 milano = comune("MILANO", "MI");
    t->append();
    // For a person, the municipality fills ID_COMUNE, its BELFIORE, its PROV and the lookup text.
    // For a company it fills PROV_SEDE and lkComune_sede instead and leaves PROV empty. Clearing
    // drops only the id, and the copied codes stay.
    Applicants::chooseMunicipality(Applicants::Kind::Person, milano);
    EXPECT_EQ(t->integer("ID_COMUNE"), milano);
    EXPECT_EQ(t->text("BELFIORE"), "F205");
    EXPECT_EQ(t->text("PROV"), "MI");
    EXPECT_EQ(t->text("lkCOMUNE"), "MILANO");
    EXPECT_TRUE(t->text("PROV_SEDE").isEmpty());
    Applicants::clearMunicipality(Applicants::Kind::Person);
    EXPECT_TRUE(t->fieldValue("ID_COMUNE").isNull());
    EXPECT_EQ(t->text("BELFIORE"), "F205");
    EXPECT_EQ(t->text("PROV"), "MI");
    t->cancel();

    t->append();
    Applicants::chooseMunicipality(Applicants::Kind::Company, comune("ROMA", "RM"));
    EXPECT_EQ(t->text("BELFIORE"), "H501");
    EXPECT_EQ(t->text("PROV_SEDE"), "RM");
    EXPECT_TRUE(t->text("PROV").isEmpty());
    EXPECT_EQ(t->text("lkComune_sede"), "ROMA");
    Applicants::clearMunicipality(Applicants::Kind::Company);
    EXPECT_TRUE(t->fieldValue("ID_COMUNE_SEDE").isNull());
    EXPECT_EQ(t->text("PROV_SEDE"), "RM");
    t->cancel();
}

TEST_F(ApplicantsFixture, RegisterButtonsFollowTheTable)
{
    // canInsert needs the cursor open and browsing, and canEdit also needs a current row. Editing
    // a row turns both off, and so does closing the tables.
    EXPECT_TRUE(Applicants::canInsert());
    EXPECT_FALSE(Applicants::canEdit()); // empty
    addPerson("A", "ROSSI");
    EXPECT_TRUE(Applicants::canEdit());
    t->edit();
    EXPECT_FALSE(Applicants::canInsert()); // a row is being edited
    EXPECT_FALSE(Applicants::canEdit());
    t->cancel();
    data->CloseTables();
    EXPECT_FALSE(Applicants::canInsert());
    EXPECT_FALSE(Applicants::canEdit());
}

TEST_F(ApplicantsFixture, RegisterListsEveryApplicantByCodeInPages)
{
    // Rows without a code first, then by code; enough rows for many pages, read out of order.
    QStringList expected;
    {
        Transaction tr(sql());
        for (int i = 0; i < 1000; ++i) {
            // Every 50th row, 20 in all, has no code. The others get CF plus four digits of (i *
            // 7919) % 1000; 7919 and 1000 share no factor, so every value differs and the order by
            // code is not the insertion order. For example, i = 1 gives CF0919 and i = 2 gives
            // CF0838. Every fifth row is a company with a name.
            const QVariant cf = (i % 50 == 0) ? QVariant() : QVariant(QString("CF%1").arg((i * 7919) % 1000, 4, 10, QChar('0')));
            sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, DENOMINAZIONE) VALUES (?,?,?,?)",
                       {i % 5 ? "P" : "A", cf, QString("C%1").arg(i), i % 5 ? QVariant() : QVariant(QString("D%1").arg(i))});
        }
        tr.commit();
    }
    // The reference order comes from the table itself: nulls first, ties broken by id, the order
    // the model must show.
    Statement s(sql(), "SELECT ID_RICHIEDENTE FROM RICHIEDENTI ORDER BY PERS_CF NULLS FIRST, ID_RICHIEDENTE");
    QList<qint64> keys;
    while (s.step())
        keys << s.value(0).toLongLong();
    t->refresh();
    RegisterModel model(*data);
    // With only two pages cached, reads that jump between distant rows force pages to be dropped
    // and fetched again. The backward sweep after them checks every row.
    model.setMaxCachedPages(2);
    ASSERT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Codice Fiscale");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Persona non fisica");
    for (int i : {999, 998, 500, 501, 0, 1, 130, 127, 128, 640, 639, 300, 20, 21, 19, 999})
        EXPECT_EQ(model.keyAt(i), keys.at(i)) << i;
    for (int i = 999; i >= 0; --i)
        ASSERT_EQ(model.keyAt(i), keys.at(i)) << i;
    // The cache must never hold more than the two pages allowed.
    EXPECT_LE(model.cachedRows(), 2 * PagedQueryModel::PageSize);
    RegisterModel other(*data);
    // A second model maps keys to rows with nothing read through it beforehand; an unknown key
    // gives -1.
    for (int i : {0, 19, 20, 777, 999})
        EXPECT_EQ(other.rowOfKey(keys.at(i)), i);
    EXPECT_EQ(other.rowOfKey(123456), -1);

    // A post through the cursor reloads the list.
    t->append();
    t->setFieldValue("TIPO_RICHIEDENTE", "P");
    t->setFieldValue("PERS_CF", "AAA");
    // Posting through the cursor adds a row the model picks up itself. AAA sorts after the 20
    // codeless rows and before every CF code, so it lands on row 20.
    t->post();
    EXPECT_EQ(model.rowCount(), 1001);
    EXPECT_EQ(model.rowOfKey(t->key()), 20);
    EXPECT_EQ(model.index(20, 0).data().toString(), "AAA");
}

TEST_F(ApplicantsFixture, CodesThatAreMissingOrNotValidAreAskedAboutBeforeSaving)
{
    const QString cf = ComputeCodiceFiscale("VERDI", "GIUSEPPE", "M", "02/02/60", "L219");
    QString wrongCheck = cf;
    // Replaces the final check character with A, or with B if it already is A, so the code differs
    // only in its check.
    wrongCheck[15] = cf.at(15) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QString ask = QString::fromUtf8(" Salvare comunque?");
    const struct
    {
        Applicants::Kind kind;
        QString code;
        QString question; // empty: saved without a question
    } cases[] = {
        {Applicants::Kind::Person, cf, {}},
        {Applicants::Kind::Person, {}, QString::fromUtf8("Il codice fiscale non è indicato.") + ask},
        {Applicants::Kind::Person, wrongCheck,
         QString::fromUtf8("Il codice fiscale %1 non è valido: carattere di controllo errato.").arg(wrongCheck) + ask},
        {Applicants::Kind::Person, cf.left(15),
         QString::fromUtf8("Il codice fiscale %1 non è valido: deve essere di 16 caratteri.").arg(cf.left(15)) + ask},
        {Applicants::Kind::Person, "1234567890123456",
         QString::fromUtf8("Il codice fiscale 1234567890123456 non è valido: lettere e cifre non sono al loro posto.") + ask},
        {Applicants::Kind::Company, "01234567897", {}},
        {Applicants::Kind::Company, {}, {}}, // "P.Iva:" may stay empty
        {Applicants::Kind::Company, cf, {}}, // a sole trader's codice fiscale
        {Applicants::Kind::Company, "0123456789",
         QString::fromUtf8("La partita IVA 0123456789 non è valida: deve essere di 11 cifre.") + ask},
        {Applicants::Kind::Company, "PA", QString::fromUtf8("La partita IVA PA non è valida: deve essere di 11 cifre.") + ask},
        {Applicants::Kind::Company, "01234567890",
         QString::fromUtf8("La partita IVA 01234567890 non è valida: cifra di controllo errata.") + ask},
        {Applicants::Kind::Company, wrongCheck,
         QString::fromUtf8("Il codice fiscale %1 non è valido: carattere di controllo errato.").arg(wrongCheck) + ask},
    };
    // Only the typed code matters here; every other field is left empty.
    for (const auto &c : cases) {
        t->append();
        t->setFieldValue("PERS_CF", c.code.isEmpty() ? QVariant() : QVariant(c.code));
        EXPECT_EQ(Applicants::codeQuestion(c.kind, t->record()), c.question) << c.code.toStdString();
        t->cancel();
    }
}

TEST_F(ApplicantsFixture, ATypedCodiceFiscaleFillsWhatIsEmptyAndNamesWhatDisagrees)
{
    const qint64 torino = comune("TORINO", "TO");
    // The code is computed for a woman, so the sex read back from it is F.
    const QString cf = ComputeCodiceFiscale("VERDI", "GIUSEPPE", "F", "02/02/60", "L219");
    // Empty fields take what the code tells: a woman born on 2 February 1960 in Torino (today's, L219).
    t->append();
    t->setFieldValue("TIPO_RICHIEDENTE", "P");
    t->setFieldValue("PERS_CF", cf);
    // On an empty person, every field the code tells is filled, including the municipality found
    // by its code among the current ones. No disagreement is returned.
    EXPECT_EQ(Applicants::takeFromCodiceFiscale(), QString());
    EXPECT_EQ(t->text("PERS_SESSO"), "F");
    EXPECT_EQ(t->date("PERS_DNASCITA"), QDate(1960, 2, 2));
    EXPECT_EQ(t->integer("ID_COMUNE"), torino);
    EXPECT_EQ(t->text("BELFIORE"), "L219");
    EXPECT_EQ(t->text("PROV"), "TO");
    // Filled fields are left alone; each one that disagrees is named.
    t->setFieldValue("PERS_SESSO", "M");
    t->setFieldValue("PERS_DNASCITA", QDate(1960, 2, 3));
    t->setFieldValue("ID_COMUNE", comune("TORINO DI SANGRO", "CH"));
    // With three filled fields that disagree, takeFromCodiceFiscale changes none of them. It
    // returns the same text codeDisagreement builds, naming sex, date and municipality code in one
    // sentence.
    EXPECT_EQ(Applicants::codeDisagreement(t->record()), Applicants::takeFromCodiceFiscale());
    EXPECT_EQ(Applicants::takeFromCodiceFiscale(),
              QString::fromUtf8("Il codice fiscale indica sesso femminile, nascita il 02/02/60, comune di nascita con codice catastale "
                                "L219: non corrisponde ai dati della persona."));
    EXPECT_EQ(t->text("PERS_SESSO"), "M");
    // A code that is not valid tells nothing.
    t->setFieldValue("PERS_CF", cf.left(15) + (cf.at(15) == QLatin1Char('A') ? "B" : "A"));
    EXPECT_EQ(Applicants::takeFromCodiceFiscale(), QString());
    t->cancel();
}

TEST_F(ApplicantsFixture, TorinoTypedIsTodaysTorinoAndTheCodeComputedIsItsOwn)
{
    ComuniListModel model(*data);
    // Today's municipalities first, the former names after them, marked.
    ASSERT_GT(model.activeCount(), 7000);
    // Two municipalities share the name TORINO: the current one in TO and a former one in CH.
    const int torino = model.rowOfId(comune("TORINO", "TO")), former = model.rowOfId(comune("TORINO", "CH"));
    ASSERT_GE(torino, 0);
    ASSERT_GE(former, 0);
    EXPECT_LT(torino, model.activeCount());
    EXPECT_GE(former, model.activeCount());
    EXPECT_EQ(model.index(torino, 0).data().toString(), "TORINO (TO)");
    EXPECT_EQ(model.index(former, 0).data().toString(), QString::fromUtf8("TORINO (CH) – denominazione cessata"));

    t->append();
    t->setFieldValue("TIPO_RICHIEDENTE", "P");
    t->setFieldValue("PERS_COGNOME", "VERDI");
    t->setFieldValue("PERS_NOME", "GIUSEPPE");
    t->setFieldValue("PERS_SESSO", "M");
    t->setFieldValue("PERS_DNASCITA", QDate(1960, 2, 2));
    // Choosing the current row by the model's id copies its own code, which the computed code must
    // carry right after its name and date parts.
    Applicants::chooseMunicipality(Applicants::Kind::Person, model.idAt(torino));
    ASSERT_TRUE(Applicants::computeCodiceFiscale());
    EXPECT_TRUE(t->text("PERS_CF").startsWith("VRDGPP60B02L219")) << t->text("PERS_CF").toStdString();
    t->cancel();
}
