/*
 * Tests the codice fiscale consistency check. The fixture opens a data folder that holds the
 * delivered "problemi" print template. Each test adds applicants through the support helpers, runs
 * CheckCodiciFiscali on the data module, and then inspects what the scripted UI showed and the
 * rows left in mtProblemi. The last test feeds random inputs to both storedCfMatches and
 * ComputeCodiceFiscale and requires the two to agree.
 */
#include "applicants/CodiceFiscale.h"
#include "applicants/ConsistencyCheck.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

// The first text shown when problems are found; ListingRules compares it with sui.shown[0].
const QString Message = QStringLiteral(
    "Da controlli effettuati sui dati inseriti, sono stati rilevati alcuni problemi sui Codici Fiscali. Adesso sarà "
    "mostrato un elenco dei soggetti per i quali è stato rilevato il problema.");

struct ConsistencyFixture : OpenFolderTest
{
    void SetUp() override
    {
        // The template must be in the folder for the report preview;
        // MissingTemplateIsNamedAndNoPreviewShown deletes it again to test the other path.
        folder.addDelivered("delivered/problemi.html");
        openData();
    }
    // Turns each CfProblem into "cognome;nome;cf;sesso;dd/MM/yyyy" so a whole run compares as one
    // list; a null date gives an empty last field, e.g. "ROSSI;MARIO;<cf>;M;".
    QStringList listed() const
    {
        QStringList out;
        for (const CfProblem &p : mtProblemi())
            out << QStringList{p.cognome, p.nome, p.cf, p.sesso, p.dnascita.toString("dd/MM/yyyy")}.join(";");
        return out;
    }
};

// All codes match, so the check returns false and shows nothing, and the busy indicator is raised
// during the run and brought back to 0.
TEST_F(ConsistencyFixture, RegisterInOrderShowsNothing)
{
    addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data));
    addPerson(*data, "BIANCHI", "ANNA", "F", QDate(), castelvecchio(*data)); // coded from 30/12/1899
    addCompany(*data, "qualsiasi", "ALFA", roma(*data));
    EXPECT_FALSE(CheckCodiciFiscali(*dm));
    EXPECT_TRUE(sui.shown.isEmpty());
    EXPECT_TRUE(mtProblemi().isEmpty());
    EXPECT_EQ(sui.busyDepth, 0);
    EXPECT_GT(sui.maxBusyDepth, 0);
}

// A large register's check says how far it got as it goes, so the bar of "Crea file" does not sit at 0.
TEST_F(ConsistencyFixture, LargeRegisterReportsHowFarItGot)
{
    const qint64 rm = roma(*data);
    const QString cf = computedCf(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), rm);
    // The recursive CTE counts i from 1 to 10000 and inserts one row per value, each with the
    // correctly computed code, so nothing is listed.
    db(*data).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                   "INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO, PERS_DNASCITA, ID_COMUNE) "
                   "SELECT 'P', ?, 'ROSSI', 'MARIO', 'M', '1971-03-05', ? FROM n",
                   {cf, rm});
    QList<QPair<qint64, qint64>> calls;
    EXPECT_FALSE(CheckCodiciFiscali(*dm, [&](qint64 done, qint64 total) { calls.append({done, total}); }));
    // At least two reports, each with total 10000 and done rising strictly from above 0 up to no
    // more than 10000.
    ASSERT_GE(calls.size(), 2);
    for (int i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].second, 10000);
        EXPECT_GT(calls[i].first, i == 0 ? 0 : calls[i - 1].first);
        EXPECT_LE(calls[i].first, 10000);
    }
}

TEST_F(ConsistencyFixture, ListingRules)
{
    const qint64 rm = roma(*data);
    const QDate d(1971, 3, 5);
    const QString right = computedCf(*data, "ROSSI", "MARIO", "M", d, rm); // RSSMRA71C05H501?
    QString wrongCheck = right;
    // Replaces the check character at index 15 with 'A' or 'B', whichever differs from the right
    // one, so the code no longer matches.
    wrongCheck[15] = right[15] == 'A' ? 'B' : 'A';
    QString omocodia = right;
    omocodia[14] = 'M'; // the last digit of the cadastral code as its omocodia letter
    addPerson(*data, "ROSSI", "MARIO", "M", d, rm, wrongCheck);
    addPerson(*data, "ROSSI", "MARIO", "M", d, rm, right.toLower());
    addPerson(*data, "ROSSI", "MARIO", "M", d, rm, omocodia);
    addPerson(*data, "ROSSI", "MARIO", "m", d, rm, right);              // computed as a woman
    addPerson(*data, "ROSSI", "MARIO", "M", QDate(), rm, right);        // computed from 30/12/1899
    addPerson(*data, "R", "MARIO", "M", d, rm, right);                  // empty computation
    addPerson(*data, "ROSSI", "MARIO", "M", d, rm);                     // in order
    addPerson(*data, "ROSSI", "MARIO", "M", d, QVariant(), wrongCheck); // no birth municipality
    addPerson(*data, "ROSSI", "MARIO", "M", d, 999999, wrongCheck);     // municipality not listed
    addCompany(*data, wrongCheck, "ALFA", rm);                          // not a natural person

    // Returns true because problems were found.
    EXPECT_TRUE(CheckCodiciFiscali(*dm));
    // Six rows are listed, in insertion order. The rows that are not listed are the in-order
    // person, the two without a usable municipality, and the company.
    EXPECT_EQ(listed(), (QStringList{"ROSSI;MARIO;" + wrongCheck + ";M;05/03/1971", "ROSSI;MARIO;" + right.toLower() + ";M;05/03/1971",
                                     "ROSSI;MARIO;" + omocodia + ";M;05/03/1971", "ROSSI;MARIO;" + right + ";m;05/03/1971",
                                     "ROSSI;MARIO;" + right + ";M;", "R;MARIO;" + right + ";M;05/03/1971"}));

    ASSERT_EQ(sui.shown.size(), 2);
    EXPECT_EQ(sui.shown[0].kind, "message");
    EXPECT_EQ(sui.shown[0].text, Message);
    EXPECT_EQ(sui.shown[1].kind, "report");
    ASSERT_EQ(sui.reports.size(), 1);
    const Report &r = sui.reports.first();
    EXPECT_EQ(r.name(), "problemi");
    EXPECT_TRUE(r.variables().isEmpty());
    EXPECT_EQ(r.data().fields(), (QStringList{"cognome", "nome", "cf", "sesso", "dnascita"}));
    // Row 4 is the person with the null birth date, so its dnascita is null.
    ASSERT_EQ(r.data().rowCount(), 6);
    EXPECT_EQ(r.data().value(0, "cf").toString(), wrongCheck);
    EXPECT_EQ(r.data().value(0, "dnascita").toDate(), d);
    EXPECT_TRUE(r.data().value(4, "dnascita").isNull());
    // The delivered template lists the stored code.
    EXPECT_TRUE(r.html().contains(right.toLower()));
    EXPECT_EQ(sui.busyDepth, 0);

    // A second run holds only its own findings.
    data->Database1.connection().exec("DELETE FROM RICHIEDENTI WHERE PERS_CF <> ?", {wrongCheck});
    sui.clear();
    EXPECT_TRUE(CheckCodiciFiscali(*dm));
    EXPECT_EQ(listed(), QStringList{"ROSSI;MARIO;" + wrongCheck + ";M;05/03/1971"});
}

TEST_F(ConsistencyFixture, MissingTemplateIsNamedAndNoPreviewShown)
{
    // Without the template the check still reports problems, but no preview appears; the second
    // text names the missing path with native separators.
    QFile::remove(folder.file("problemi.html"));
    addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data), QString("RSSMRA71C05H501A"));
    EXPECT_TRUE(CheckCodiciFiscali(*dm));
    EXPECT_TRUE(sui.reports.isEmpty());
    ASSERT_EQ(sui.texts().size(), 2);
    EXPECT_EQ(sui.texts()[1],
              "Il modello di stampa \"" + QDir::toNativeSeparators(folder.file("problemi.html")) + "\" non è stato trovato.");
}

// The check computes plain ASCII data without ComputeCodiceFiscale: both must agree on every input.
TEST(StoredCfMatches, AgreesWithComputeCodiceFiscale)
{
    // A fixed seed keeps every failing case reproducible.
    QRandomGenerator rng(4242);
    const QString alphabet = "BCDFGLMNRSTZAEIOUXYKJWaeioubcmz '-ÀÈÒ.1";
    auto word = [&] {
        QString w;
        // Word lengths run from 0 to 39 characters, drawn from consonants, vowels, lower case,
        // accented letters, punctuation and digits.
        const int n = rng.bounded(0, 40);
        for (int i = 0; i < n; ++i)
            w += alphabet.at(rng.bounded(int(alphabet.size())));
        return w;
    };
    const QStringList sexes{"M", "F", "m", "", "MM", "X"};
    const QStringList fixedDates{"", "1899-12-30", "0999-01-31", "2008-02-29", "2008-02-30", "2008-13-01", "abc", "2008-1-1", "1971-03-05"};
    const QStringList belfiori{"H501", "C277", "", "A1", "Z7215", "h501", "È12"};
    for (int i = 0; i < 20000; ++i) {
        const QString cognome = word(), nome = word();
        const QString sesso = sexes.at(rng.bounded(int(sexes.size())));
        const QString belfiore = belfiori.at(rng.bounded(int(belfiori.size())));
        QString iso = fixedDates.at(rng.bounded(int(fixedDates.size())));
        // Half the time the fixed string is replaced by a valid date up to 50000 days after 1
        // January 1900.
        if (rng.bounded(2))
            iso = QDate(1900, 1, 1).addDays(rng.bounded(50000)).toString(Qt::ISODate);
        QDate d = QDate::fromString(iso, Qt::ISODate);
        // Strings that do not parse, such as "2008-02-30" or "abc", are computed as 30/12/1899,
        // and storedCfMatches must do the same with the raw text.
        if (!d.isValid())
            d = QDate(1899, 12, 30);
        // The date is passed with a two-digit year, e.g. 05/03/71.
        const QString expected = ComputeCodiceFiscale(cognome, nome, sesso, d.toString("dd/MM/yy"), belfiore);
        const QByteArray c = cognome.toUtf8(), n = nome.toUtf8(), s = sesso.toUtf8(), b = belfiore.toUtf8(), t = iso.toUtf8();
        const QString context = QStringList{cognome, nome, sesso, iso, belfiore, expected}.join('|');
        ASSERT_TRUE(storedCfMatches(c, n, s, t, b, expected.toUtf8())) << context.toStdString();
        // The mismatching code has its last character flipped between 'A' and 'B', or is "X" when
        // the expected code is empty.
        QByteArray other = expected.isEmpty() ? QByteArray("X") : expected.toUtf8();
        if (!expected.isEmpty())
            other[other.size() - 1] = other.back() == 'A' ? 'B' : 'A';
        ASSERT_FALSE(storedCfMatches(c, n, s, t, b, other)) << context.toStdString();
        // A lower-cased code must not match either; an "x" is appended when the expected code is
        // empty so that the compared value still differs.
        ASSERT_FALSE(storedCfMatches(c, n, s, t, b, expected.toLower().toUtf8() + (expected.isEmpty() ? "x" : "")))
            << context.toStdString();
    }
}

} // namespace
