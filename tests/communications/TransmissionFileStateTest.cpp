/*
 * Checks how transmissionFileState judges a communication's file against the register: Current
 * while the file holds the data, Stale or StaleEnte once requests, applicants or the body's
 * settings change, Missing or Outside when NOME_FILE cannot be read as a file of Trasmissioni. The
 * FileState fixture creates a communication of two requests and its file in SetUp, so each test
 * starts from a Current file. Cases change one thing, ask for the state and then put data, file
 * and settings back. The same states decide whether markTransmitted refuses to mark the
 * communication and what infoSulFile shows.
 */
#include "communications/Communication.h"
#include "communications/Communications.h"
#include "communications/TransmissionFile.h"
#include "communications/TransmissionFileState.h"
#include "data/TransmissionCopies.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

// One open program folder holding communication 1 of 2008 and its created file.
struct FileState : OpenFolderTest
{
    // Copied when the fixture is built, before setEnte overwrites the global; cases change
    // DatiEnte, so TearDown puts it back.
    TDatiEnte savedEnte = DatiEnte;
    qint64 denuncia = 0, rossi = 0, first = 0;

    void SetUp() override
    {
        folder.addDelivered("delivered/problemi.html");
        openData();
        setEnte();
        // Communication 1 of 2008 with two requests, its file created.
        denuncia = addDenuncia(*data, 2008, 1);
        rossi = addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data));
        first = addRichiesta(*data, denuncia, rossi, "01", "123", QDate(2008, 1, 15), QDate(2008, 12, 31));
        addRichiesta(*data, denuncia, addCompany(*data, "01234567897", "ALFA SERVIZI S.R.L.", roma(*data)), "02", "77");
        select(*data, denuncia);
        // The UI's texts are printed on failure, since every test here depends on this file being
        // Current.
        EXPECT_TRUE(CreateTransmissionFile(*dm, communication(), first, ui())) << sui.texts().join(" | ").toStdString();
        // Clears what the creation showed, so tests see only their own messages and answers.
        sui.clear();
    }
    void TearDown() override
    {
        closeData();
        DatiEnte = savedEnte;
    }
    // Read afresh on each call, so it reflects changes made through the connection.
    Communication communication() { return Communication::read(data->Database1, denuncia); }
    TransmissionFileState state() { return transmissionFileState(data->Database1, communication()); }
    QString path() { return communication().nomeFile; }
    // The file gone from the folder and, where the register keeps the files created, from there too.
    void removeFile()
    {
        QFile::remove(path());
        // The register's copy is deleted too: a copy left there would still count as the file.
        // kept() is false on a database without that table, where only the folder's file exists.
        if (TransmissionCopies::kept(data->Database1))
            db(*data).exec(QStringLiteral("DELETE FROM %1").arg(TransmissionCopies::TableName));
    }
};

} // namespace

// A change to the written data makes the file Stale; a change only to the body's settings makes it
// StaleEnte; a change to neither keeps it Current.
TEST_F(FileState, TheFileIsStaleOnceTheDataItHoldsChange)
{
    // Every case below expects the fixture's file to start Current.
    ASSERT_EQ(state(), TransmissionFileState::Current);
    struct Case
    {
        const char *what;
        std::function<void(FileState &)> change;
        TransmissionFileState expected;
    } cases[] = {
        {"nothing", [](FileState &) {}, TransmissionFileState::Current},
        {"a request added", [](FileState &f) { addRichiesta(*f.data, f.denuncia, f.rossi, "03", "9"); }, TransmissionFileState::Stale},
        {"a request's number changed",
         [](FileState &f) { db(*f.data).exec("UPDATE RICHIESTE SET NUMERO = '124' WHERE ID_RICHIESTA = ?", {f.first}); },
         TransmissionFileState::Stale},
        {"a request deleted", [](FileState &f) { db(*f.data).exec("DELETE FROM RICHIESTE WHERE ID_RICHIESTA = ?", {f.first}); },
         TransmissionFileState::Stale},
        {"an applicant's surname",
         [](FileState &f) { db(*f.data).exec("UPDATE RICHIEDENTI SET PERS_COGNOME = 'ROSSO' WHERE ID_RICHIEDENTE = ?", {f.rossi}); },
         TransmissionFileState::Stale},
        // The requests as written, the body's data not: said so.
        {"the body's name", [](FileState &) { DatiEnte.Denominazione += " NUOVO"; }, TransmissionFileState::StaleEnte},
        {"the body's postal code not a number", [](FileState &) { DatiEnte.Cap = "ABC"; }, TransmissionFileState::StaleEnte},
        {"the body's name and a request",
         [](FileState &f) {
             DatiEnte.Denominazione += " NUOVO";
             db(*f.data).exec("UPDATE RICHIESTE SET NUMERO = '124' WHERE ID_RICHIESTA = ?", {f.first});
         },
         TransmissionFileState::Stale},
        {"another day's creation",
         [](FileState &f) {
             // The header's and the trailer's creation day are no data of the communication.
             QByteArray bytes = readFile(f.path());
             // The header's creation day, written ddMMyyyy, lies at byte 164.
             bytes.replace(164, 8, "01012008");
             // The file's lines are 202 bytes with CR LF, so size - 202 is where the trailer
             // begins; its day lies 171 bytes into it.
             bytes.replace(bytes.size() - 202 + 171, 8, "01012008");
             writeFile(f.path(), bytes);
         },
         TransmissionFileState::Current},
        {"the file deleted", [](FileState &f) { f.removeFile(); }, TransmissionFileState::Missing},
    };
    for (const Case &c : cases) {
        // Saved before the change, because the rollback undoes only database rows, not the global
        // settings or the file's bytes.
        const TDatiEnte ente = DatiEnte;
        const QByteArray bytes = readFile(path());
        {
            // Rolled back at the end of the case.
            Transaction change(db(*data));
            c.change(*this);
            EXPECT_EQ(state(), c.expected) << c.what;
        }
        // Writing the bytes back undoes the cases that edit or delete the file; the copy row
        // removeFile deletes comes back with the rollback.
        writeFile(path(), bytes);
        DatiEnte = ente;
        // ASSERT, so that a case which fails to restore Current stops the loop instead of spoiling
        // every case after it.
        ASSERT_EQ(state(), TransmissionFileState::Current) << "after " << c.what;
    }

    // Above the limit a window passes, only the length is compared: an edit waits for "Segna trasmessa".
    db(*data).exec("UPDATE RICHIESTE SET NUMERO = '124' WHERE ID_RICHIESTA = ?", {first});
    // With 1 as the last argument this communication gets only the length comparison; '123' to
    // '124' keeps the length, so that comparison cannot see it and reports LengthOnly.
    EXPECT_EQ(transmissionFileState(data->Database1, communication(), 1), TransmissionFileState::LengthOnly);
    // With 2 the data are compared in full and the edit is found.
    EXPECT_EQ(transmissionFileState(data->Database1, communication(), 2), TransmissionFileState::Stale);
    addRichiesta(*data, denuncia, rossi, "03", "9");
    // An added request changes the length, so even the length-only comparison reports Stale.
    EXPECT_EQ(transmissionFileState(data->Database1, communication(), 1), TransmissionFileState::Stale);
    // Drops the request just added, leaving only the changed number for the steps below.
    db(*data).exec("DELETE FROM RICHIESTE WHERE NUMERO = '9'");

    // Created again, the file holds the data again.
    db(*data).exec("UPDATE RICHIESTE SET NUMERO = '125' WHERE ID_RICHIESTA = ?", {first});
    ASSERT_EQ(state(), TransmissionFileState::Stale);
    // Creation works from the current rows of the data module, so the communication is selected
    // again first.
    select(*data, denuncia);
    ASSERT_TRUE(CreateTransmissionFile(*dm, communication(), first, ui()));
    EXPECT_EQ(state(), TransmissionFileState::Current);
    // The texts the window and the refusals show for each state.
    EXPECT_EQ(transmissionFileStateText(TransmissionFileState::Stale), "File non aggiornato");
    EXPECT_EQ(transmissionFileStateText(TransmissionFileState::StaleEnte),
              "File non aggiornato: dati dell'Ente diversi da quelli del file");
    EXPECT_TRUE(transmissionFileStateText(TransmissionFileState::LengthOnly).endsWith("controllo completo con Segna trasmessa"));
}

// markTransmitted checks the state before it asks anything, so a Stale or Missing file is refused
// with one message and no question.
TEST_F(FileState, SegnaTrasmessaRefusesAStaleOrMissingFile)
{
    addRichiesta(*data, denuncia, rossi, "03", "9");
    sui.answers.enqueue(true);
    EXPECT_FALSE(Communications::markTransmitted(*dm, communication(), ui()));
    ASSERT_EQ(sui.texts("message").size(), 1);
    EXPECT_TRUE(sui.texts("question").isEmpty());
    EXPECT_TRUE(sui.texts("message").first().startsWith("File non aggiornato"));
    EXPECT_TRUE(sui.texts("message").first().contains("Creare di nuovo il file con \"Crea file\""));
    // The refused mark leaves the state C that creation set.
    EXPECT_EQ(communication().stato, "C");

    select(*data, denuncia);
    ASSERT_TRUE(CreateTransmissionFile(*dm, communication(), first, ui()));
    // Both the folder's file and any register copy are gone, so the state is Missing and the
    // message names the stored path.
    removeFile();
    sui.clear();
    EXPECT_FALSE(Communications::markTransmitted(*dm, communication(), ui()));
    EXPECT_TRUE(sui.texts("message").value(0).contains(path()));
    EXPECT_EQ(communication().stato, "C");

    select(*data, denuncia);
    ASSERT_TRUE(CreateTransmissionFile(*dm, communication(), first, ui()));
    sui.clear();
    // The question markTransmitted asks before marking is answered yes, and the communication
    // moves to T.
    sui.answers.enqueue(true);
    EXPECT_TRUE(Communications::markTransmitted(*dm, communication(), ui()));
    EXPECT_EQ(communication().stato, "T");
}

// NOME_FILE is trusted only as a regular file found inside the program's Trasmissioni: any other
// place gives Outside, and a link or pipe inside gives Missing.
TEST_F(FileState, AStoredPathIsOpenedOnlyAsARegularFileOfTrasmissioni)
{
    // NOME_FILE comes from the data (an import, a restored archive): a path elsewhere keeps its name
    // but is never opened, and inside Trasmissioni only a regular file is read. Opening a pipe would
    // block this test for good.
    const QString copy = folder.file("TARVIDO_2008_1.txt");
    // A copy with the very same bytes, so only where it lies can make the state Outside.
    writeFile(copy, readFile(path()));
    QTemporaryDir elsewhere;
    // Ends with a slash, so appending a name gives a path inside Trasmissioni.
    const QString trasmissioni = folder.file("Trasmissioni/");
#ifdef Q_OS_UNIX
    // On Windows QFile::link makes a shell shortcut, an ordinary file: only a real link can lead out.
    QFile::link(copy, trasmissioni + "COLLEGAMENTO.txt");
#endif
    struct Case
    {
        const char *what;
        QString nomeFile;
        TransmissionFileState expected;
    } cases[] = {
        {"the same file outside Trasmissioni", QDir::toNativeSeparators(copy), TransmissionFileState::Outside},
        {"a way out with ..", trasmissioni + "../TARVIDO_2008_1.txt", TransmissionFileState::Outside},
        {"a network share", "\\\\host\\condivisa\\Trasmissioni\\TARVIDO_2008_1.txt", TransmissionFileState::Outside},
        {"a network share, other slashes", "//host/condivisa/TARVIDO_2008_1.txt", TransmissionFileState::Outside},
        {"a device of Windows", trasmissioni + "NUL", TransmissionFileState::Outside},
        {"a relative name", "Trasmissioni/TARVIDO_2008_1.txt", TransmissionFileState::Outside},
        {"a folder inside", trasmissioni, TransmissionFileState::Outside},
#ifdef Q_OS_UNIX
        {"a link inside to a file outside", trasmissioni + "COLLEGAMENTO.txt", TransmissionFileState::Missing},
        {"a pipe outside", elsewhere.filePath("TUBO"), TransmissionFileState::Outside},
        {"a pipe inside", trasmissioni + "TUBO.txt", TransmissionFileState::Missing},
        {"a device", "/dev/zero", TransmissionFileState::Outside},
#endif
    };
#ifdef Q_OS_UNIX
    // The pipes are made just before the loop; the paths in the list only name them.
    ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere.filePath("TUBO")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(trasmissioni + "TUBO.txt").constData(), 0600), 0);
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // NOME_FILE is set straight in the table, as an import or a restore would leave it.
        db(*data).exec("UPDATE DENUNCE SET NOME_FILE = ? WHERE ID_DENUNCIA = ?", {c.nomeFile, denuncia});
        EXPECT_EQ(state(), c.expected);
        sui.clear();
        Communications::infoSulFile(data->Database1, communication(), ui());
        // fileInfoText takes the state C, the stored name, a flag that stays false here, and
        // whether the name lies outside Trasmissioni.
        EXPECT_EQ(sui.texts("message"),
                  QStringList(Communications::fileInfoText("C", c.nomeFile, false, c.expected == TransmissionFileState::Outside)));
        // "Segna trasmessa" refuses it with its reason and the name the data hold.
        sui.clear();
        EXPECT_FALSE(Communications::markTransmitted(*dm, communication(), ui()));
        EXPECT_TRUE(sui.texts("message").value(0).contains(c.nomeFile)) << sui.texts().join("|").toStdString();
        // Only Outside puts the "not in Trasmissioni" reason first; Missing names the path without
        // it.
        EXPECT_EQ(sui.texts("message").value(0).startsWith("File non presente in Trasmissioni"),
                  c.expected == TransmissionFileState::Outside);
    }
    // The text the window shows for Outside.
    EXPECT_EQ(transmissionFileStateText(TransmissionFileState::Outside), "File non presente in Trasmissioni");
}
