/*
 * Checks what opening the data folder through Tdm does to a municipalities table left at layout
 * version 5. The table becomes the delivered list, and applicants pointing at rows the list drops
 * are moved to the row of their town. The fixture imports a few rows of an older list into
 * COMUNI.DAT, marks the file as version 5 and records each row's ID by code and name. addApplicant
 * then writes register rows against those IDs. Each Tdm lives in its own block, so its files are
 * closed before version() or a read-only connection reads them back.
 */
#include "data/Database.h"
#include "data/ReferenceTables.h"
#include "data/Schema.h"
#include "data/Tdm.h"
#include "tests/support/Files.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TableRows.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A folder laid out by the previous version, with the list as it was delivered then (a few of its rows):
// CALASCIO under the code of Calascibetta, CALASCIBETTA under the one before, CHATILLON twice, GERMANIA
// as a former state, and a state the list never held.
const QByteArray OldList = "CODICE;NOME;PROV;CAP;ATTIVO\n"
                           "B380;CALASCIBETTA;EN;;0\n"
                           "B381;CALASCIBETTA;EN;94010;1\n"
                           "B381;CALASCIO;AQ;;0\n"
                           "B382;CALASCIO;AQ;67020;1\n"
                           "C294;CHATILLON;AO;11024;1\n"
                           "C294;CHATILLON;AO;11024;1\n"
                           "H501;ROMA;RM;00100;1\n"
                           "Z112;GERMANIA;EE;;0\n"
                           "Z999;ATLANTIDE;EE;;0\n";

struct ComuniUpdate : ::testing::Test
{
    ProgramFolder folder;
    QTemporaryDir tmp;
    // Filled in SetUp in ID order, so of the two identical CHATILLON rows the lower ID gets "C294
    // CHATILLON" and the other "C294 CHATILLON 2".
    QMap<QString, qint64> ids; // "CODICE NOME" (and " 2" for the second copy) -> ID in the old list

    QString comuniFile() const { return folder.dataPath() + "COMUNI.DAT"; }

    void SetUp() override
    {
        const QString csv = tmp.filePath("vecchio.csv");
        writeFile(csv, OldList);
        // importCsv replaces the rows of COMUNI.DAT with OldList's nine, written first to a
        // temporary CSV; the version is then set on a new connection.
        ReferenceTables::importCsv(comuniFile(), Schema::comuni(), csv);
        SingleFileDatabase db(comuniFile(), SingleFileDatabase::Open);
        // Version 5 is what makes the next opening run the update; the second test checks that it
        // stays 5 while the update cannot run.
        db.connection().exec("PRAGMA user_version = 5");
        for (const QString &row : TableRows::select(db.connection(), "SELECT CODICE, NOME, ID FROM COMUNI ORDER BY ID")) {
            QString name = row.section('|', 0, 0) + ' ' + row.section('|', 1, 1);
            if (ids.contains(name))
                name += " 2";
            ids.insert(name, row.section('|', 2, 2).toLongLong());
        }
        // Nine data rows must give nine keys; a fatal failure here skips the test body, since
        // every case looks its row up in ids.
        ASSERT_EQ(ids.size(), 9);
    }

    // Type "P" writes a surname and ID_COMUNE, any other type a company name and ID_COMUNE_SEDE;
    // BELFIORE is written for both. The new row's ID comes from the same connection that inserted
    // it.
    qint64 addApplicant(const char *tipo, const char *name, qint64 comune, const char *belfiore)
    {
        SingleFileDatabase db(folder.dataPath() + "RICHIEDENTI.DAT", SingleFileDatabase::Open);
        const bool person = QByteArray(tipo) == "P";
        db.connection().exec(QStringLiteral("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, %1, %2, BELFIORE) VALUES (?, ?, ?, ?)")
                                 .arg(person ? "PERS_COGNOME" : "DENOMINAZIONE", person ? "ID_COMUNE" : "ID_COMUNE_SEDE"),
                             {tipo, name, comune, belfiore});
        return db.connection().lastInsertId();
    }

    int version() const
    {
        SingleFileDatabase db(comuniFile(), SingleFileDatabase::ReadOnly);
        return db.connection().scalar("PRAGMA user_version").toInt();
    }
};

} // namespace

TEST_F(ComuniUpdate, AnOldListBecomesTheDeliveredOneAndApplicantsOfDroppedRowsMoveToTheirTown)
{
    const struct
    {
        const char *what;
        const char *tipo;
        const char *from; // key of `ids`
        // The code stored on the applicant; together with belfioreAfter the cases show that it
        // follows the move only when it matched the old row's code, as X000 stays X000.
        const char *belfiore;
        const char *to;            // CODICE|NOME|PROV of the row pointed at afterwards
        const char *belfioreAfter; // afterwards
    } cases[] = {
        {"a former row with the next code's town", "P", "B381 CALASCIO", "B381", "B382|CALASCIO|AQ", "B382"},
        {"the same, its cadastral code typed by hand", "P", "B381 CALASCIO", "X000", "B382|CALASCIO|AQ", "X000"},
        {"a former row whose town is today's under another code", "P", "B380 CALASCIBETTA", "B380", "B381|CALASCIBETTA|EN", "B381"},
        {"a seat in the second copy of a row", "A", "C294 CHATILLON 2", "C294", "C294|CHATILLON|AO", "C294"},
        {"a row the list keeps", "P", "H501 ROMA", "H501", "H501|ROMA|RM", "H501"},
        {"a row with nowhere to go stays", "P", "Z999 ATLANTIDE", "Z999", "Z999|ATLANTIDE|EE", "Z999"},
    };
    // IDs are kept in the order of cases, so applicants.at(i) belongs to cases[i] in the checks
    // below.
    QList<qint64> applicants;
    for (const auto &c : cases)
        applicants << addApplicant(c.tipo, c.what, ids.value(c.from), c.belfiore);

    {
        ScriptedUi sui;
        Tdm data(folder.path(), false);
        ASSERT_TRUE(data.ttCOMUNI->isOpen() && data.ttRICHIEDENTI->isOpen()) << sui.texts().join("|").toStdString();
        // sui.shown stays empty only if opening raised no message, so the update ran without
        // asking the clerk anything.
        EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
    }
    EXPECT_EQ(version(), Schema::Version);

    SingleFileDatabase comuni(comuniFile(), SingleFileDatabase::ReadOnly);
    Connection &c = comuni.connection();
    // Attaching the register as R lets one query join an applicant to the municipality it points
    // at across the two files.
    c.exec("ATTACH DATABASE ? AS R", {folder.dataPath() + "RICHIEDENTI.DAT"});
    for (int i = 0; i < applicants.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // addApplicant fills only one of the two municipality columns, so IFNULL takes ID_COMUNE
        // for persons and ID_COMUNE_SEDE for the company case.
        EXPECT_EQ(TableRows::select(c, QStringLiteral("SELECT C.CODICE, C.NOME, C.PROV, P.BELFIORE FROM R.RICHIEDENTI P JOIN COMUNI C "
                                                      "ON C.ID = IFNULL(P.ID_COMUNE, P.ID_COMUNE_SEDE) WHERE P.ID_RICHIEDENTE = %1")
                                           .arg(applicants.at(i))),
                  QStringList{QString(cases[i].to) + '|' + cases[i].belfioreAfter});
    }
    // The delivered list, and the one row still pointed at that it lacks.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM COMUNI").toInt(), 13644 + 1);
    // Only one row each remains for CALASCIO (AQ) and CHATILLON (AO): the former B381 CALASCIO row
    // and the second CHATILLON copy are gone, while ATLANTIDE is the extra row counted above.
    EXPECT_EQ(
        TableRows::select(c, "SELECT CODICE FROM COMUNI WHERE (NOME, PROV) IN (('CALASCIO', 'AQ'), ('CHATILLON', 'AO')) ORDER BY CODICE"),
        (QStringList{"B382", "C294"}));
    // GERMANIA came in with ATTIVO 0 and now carries the flag of the delivered list.
    EXPECT_EQ(TableRows::select(c, "SELECT ATTIVO FROM COMUNI WHERE CODICE = 'Z112' AND NOME = 'GERMANIA'"), QStringList{"1"});
    // Municipalities still listed keep their IDs.
    for (const char *kept : {"H501 ROMA", "B382 CALASCIO", "B381 CALASCIBETTA", "C294 CHATILLON", "Z112 GERMANIA"})
        EXPECT_EQ(c.scalar("SELECT CODICE || ' ' || NOME FROM COMUNI WHERE ID = ?", {ids.value(kept)}).toString(), kept);
}

TEST_F(ComuniUpdate, WithoutTheRegisterAtHandTheListWaitsForTheNextOpening)
{
    const qint64 calascio = ids.value("B381 CALASCIO");
    const qint64 person = addApplicant("P", "ROSSI", calascio, "B381");
    const QString richiedenti = folder.dataPath() + "RICHIEDENTI.DAT";
    // With the register file renamed away the update cannot move its applicants, so it must not
    // run at all.
    ASSERT_TRUE(QFile::rename(richiedenti, richiedenti + ".via"));
    {
        ScriptedUi sui;
        Tdm data(folder.path(), false);
        EXPECT_TRUE(data.ttCOMUNI->isOpen());
    }
    // Still 5: COMUNI opened at its old layout and nothing was rewritten.
    EXPECT_EQ(version(), 5);
    ASSERT_TRUE(QFile::rename(richiedenti + ".via", richiedenti));
    {
        ScriptedUi sui;
        Tdm data(folder.path(), false);
        // At the next opening, with the register back, the applicant of the dropped B381 CALASCIO
        // row points at B382.
        EXPECT_EQ(data.Database1.connection()
                      .scalar("SELECT C.CODICE FROM RICHIEDENTI R JOIN COMUNI C ON C.ID = R.ID_COMUNE WHERE "
                              "R.ID_RICHIEDENTE = ?",
                              {person})
                      .toString(),
                  "B382");
    }
    EXPECT_EQ(version(), Schema::Version);
}
