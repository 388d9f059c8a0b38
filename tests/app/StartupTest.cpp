/*
 * Checks two start-up rules on their own. planStartup takes today, the last update check, the
 * first-run flag and the body's settings, and decides whether to ask about updates, open the
 * settings or report them incomplete. settingsProblems builds the single message the settings
 * dialog's Salva shows: a heading, then one line per problem, each ending in \r, or an empty
 * string when every check passes. Each table of cases is checked entry by entry, with the inputs
 * streamed on failure.
 */
#include "app/SettingsValidation.h"
#include "app/StartupPlan.h"
#include "base/ProgramState.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

TEST(StartupPlan, UpdateQuestionBySevenDaysAndSettingsOnFirstRunOrMissingCode)
{
    TDatiEnte complete;
    complete.Belfiore = "H501";
    complete.Denominazione = "COMUNE DI ROMA";
    TDatiEnte noBelfiore = complete;
    noBelfiore.Belfiore.clear();
    TDatiEnte noName = complete;
    noName.Denominazione.clear();
    struct Case
    {
        int today, prova;
        bool prima;
        TDatiEnte ente;
        bool ask, settings, incomplete;
    } cases[] = {
        {46000, 0, true, TDatiEnte(), true, true, false}, // first start with no file
        {46001, 46000, false, complete, false, false, false}, {46008, 46001, false, complete, true, false, false},
        {46006, 46000, false, complete, false, false, false}, {46000, 46000, false, noBelfiore, false, true, false},
        {46000, 46000, false, noName, false, false, true},
    };
    // The gap between prova and today decides the question: 1 and 6 give none, while 7 (46008
    // against 46001) gives one. A missing Belfiore opens the settings, but a missing name only
    // brings the incomplete message.
    for (const Case &c : cases) {
        const StartupPlan p = planStartup(c.today, c.prova, c.prima, c.ente);
        EXPECT_EQ(p.askUpdate, c.ask) << c.today << " " << c.prova;
        EXPECT_EQ(p.openSettings, c.settings) << c.today << " " << c.prova;
        EXPECT_EQ(p.incompleteMessage, c.incomplete) << c.today << " " << c.prova;
    }
}

namespace {

// Settings that pass every check of "Salva".
TDatiEnte romeSettings()
{
    TDatiEnte ok;
    ok.Denominazione = "COMUNE DI ROMA";
    ok.Indirizzo = "VIA";
    ok.Cap = "00100";
    ok.Citta = "ROMA";
    ok.Belfiore = "H501";
    ok.Provincia = "RM";
    // A fiscal code whose check digit passes; the tests below change one field at a time from
    // here.
    ok.CodiceFiscale = "02438750586";
    return ok;
}

} // namespace

TEST(SettingsValidation, ListsEveryProblemInOrder)
{
    TDatiEnte empty;
    EXPECT_EQ(settingsProblems(empty),
              QString::fromUtf8("Sono stati riscontrati i seguenti problemi:\rDenominazione Ente - campo obbligatorio\r"
                                "Indirizzo - campo obbligatorio\rCAP - campo obbligatorio\rCittà - campo obbligatorio\r"
                                "Codice belfiore dell'ente - campo obbligatorio\rProvincia - campo obbligatorio\r"
                                "Codice Fiscale Ente - valore errato o mancante\r"));
    const TDatiEnte ok = romeSettings();
    EXPECT_EQ(settingsProblems(ok), QString());
    TDatiEnte blanks = ok;
    // Only blanks still count as an empty name. The code of ten digits and a blank is one digit
    // short once the blank is dropped.
    blanks.Denominazione = "   ";
    blanks.CodiceFiscale = "0243875058 "; // ten characters and a blank
    EXPECT_EQ(settingsProblems(blanks), "Sono stati riscontrati i seguenti problemi:\rDenominazione Ente - campo obbligatorio\r"
                                        "Codice Fiscale Ente - valore errato o mancante\r");
}

TEST(SettingsValidation, RefusesACapThatIsNotFiveDigitsAtSalva)
{
    TDatiEnte ente = romeSettings();
    const struct
    {
        const char *cap;
        bool accepted;
    } cases[] = {{"00186", true}, {" 00186 ", true}, {"00A86", false}, {"ROMA", false}, {"0018", false}, {"001866", false}};
    for (const auto &c : cases) {
        ente.Cap = c.cap;
        EXPECT_EQ(settingsProblems(ente),
                  c.accepted
                      ? QString()
                      : QString::fromUtf8("Sono stati riscontrati i seguenti problemi:\rCAP - non è valido: deve essere di 5 cifre\r"))
            << c.cap;
    }
}

TEST(SettingsValidation, RefusesAFiscalCodeWhoseCheckDigitIsWrong)
{
    TDatiEnte ente = romeSettings();
    const struct
    {
        const char *code;
        const char *problem; // nullptr: accepted
    } cases[] = {
        {"02438750586", nullptr},
        {"02438750586 ", nullptr}, // the blank is not counted
        {"02438750587", "Codice Fiscale Ente - non è valido: cifra di controllo errata"},
        {"80016290480", nullptr},
        {"80016290489", "Codice Fiscale Ente - non è valido: cifra di controllo errata"},
        {"0243875058A", "Codice Fiscale Ente - non è valido: deve essere di 11 cifre"},
        {"PROVAPROVA1", "Codice Fiscale Ente - non è valido: deve essere di 11 cifre"},
    };
    // A trailing blank is dropped before counting. A wrong check digit has its own message, and
    // any letter fails the digits test before the check digit is looked at.
    for (const auto &c : cases) {
        ente.CodiceFiscale = c.code;
        // A problem gives the heading plus that one line; nullptr stands for the empty string.
        const QString expected = c.problem ? QString::fromUtf8("Sono stati riscontrati i seguenti problemi:\r")
                                                 + QString::fromUtf8(c.problem) + "\r"
                                           : QString();
        EXPECT_EQ(settingsProblems(ente), expected) << c.code;
    }
}
