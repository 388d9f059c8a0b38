#include "applicants/CodiceFiscale.h"
#include "base/Settings.h"
#include "communications/Communication.h"
#include "communications/TransmissionFileState.h"
#include "communications/gui/TdlgImportaTrasmissioni.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

namespace L = TransmissionLayout;

// ROSSI MARIO's file as communication `progressivo` of 2008.
QByteArray communicationFile(int progressivo)
{
    QStringList records = rossiMarioFile({"01", "123", QDate(2008, 1, 15), QDate(2009, 1, 14)});
    const auto put = [&](int record, const L::Field &f) {
        records[record].replace(f.start - 1, f.width, QString::number(progressivo).rightJustified(f.width, '0'));
    };
    put(0, L::Header.progressivo);
    put(1, L::DetailProgressivo);
    put(2, L::Trailer.progressivo);
    return fileBytes(records);
}

TEST(ImportaTrasmissioniDialog, PreviewWritesNothingOffersTheSettingsThenImports)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;
    const TDatiEnte saved = DatiEnte;
    DatiEnte = TDatiEnte{};

    ASSERT_TRUE(writeFile(folder.file("vecchi/TARVIDO_2008_1.txt"),
                          fileBytes(rossiMarioFile({"01", "123", QDate(2008, 1, 15), QDate(2009, 1, 14)}))));
    auto count = [&](const char *table) { return db(data).scalar(QString("SELECT count(*) FROM %1").arg(table)).toInt(); };

    TdlgImportaTrasmissioni d;
    EXPECT_FALSE(d.bImporta->isEnabled());
    d.ePercorso->setText(folder.file("vecchi"));
    d.rbCreate->setChecked(true);
    sui.answers.enqueue(true); // take the public body's data from the file
    d.bAnteprima->click();
    EXPECT_TRUE(d.mElenco->toPlainText().contains("Comunicazioni importate: 1\nRichieste importate: 1\nRichiedenti nuovi: 1"))
        << d.mElenco->toPlainText().toStdString();
    EXPECT_EQ(count("DENUNCE") + count("RICHIEDENTI"), 0);
    EXPECT_EQ(sui.texts("question").size(), 1);
    EXPECT_EQ(DatiEnte.Denominazione, ""); // only with the import
    ASSERT_TRUE(d.bImporta->isEnabled());

    d.bImporta->click();
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI PROVA");
    EXPECT_EQ(DatiEnte.CodiceFiscale, "02438750586");
    EXPECT_EQ(DatiEnte.Cap, "00186");
    EXPECT_EQ(count("DENUNCE"), 1);
    EXPECT_EQ(count("RICHIESTE"), 1);
    EXPECT_EQ(db(data).scalar("SELECT STATO FROM DENUNCE").toString(), "C");
    EXPECT_TRUE(sui.texts("message").value(0).startsWith("Importazione completata.")) << sui.texts().join('|').toStdString();
    EXPECT_FALSE(d.bImporta->isEnabled());

    // A second preview: the communication is there with the same records, nothing more to import.
    d.bAnteprima->click();
    EXPECT_TRUE(d.mElenco->toPlainText().contains("saltato")) << d.mElenco->toPlainText().toStdString();
    EXPECT_FALSE(d.bImporta->isEnabled());

    DatiEnte = saved;
    dm = nullptr;
}

// The body's data accepted from the file reach TARVIDO.INI only with the import's commit; declined, the
// communication imported says why its file is not current.
TEST(ImportaTrasmissioniDialog, TheBodysDataFromTheFileAreWrittenOnlyWithTheImport)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;
    const TDatiEnte saved = DatiEnte;
    DatiEnte = TDatiEnte{};
    // Inside Trasmissioni, where the window compares an imported communication's file with its data.
    ASSERT_TRUE(writeFile(folder.file("Trasmissioni/vecchi/TARVIDO_2008_1.txt"), communicationFile(1)));
    const QString ini = Settings::programFile(data.AppPath);
    auto iniHolds = [&](const char *text) { return readFile(ini).contains(text); };

    TdlgImportaTrasmissioni d;
    d.ePercorso->setText(folder.file("Trasmissioni/vecchi"));
    // "Sì" to the body's data, then the import stopped while writing: neither memory nor file have them.
    sui.answers.enqueue(true);
    d.bAnteprima->click();
    ASSERT_TRUE(d.bImporta->isEnabled());
    QMetaObject::Connection stop = QObject::connect(d.progressBar, &QProgressBar::valueChanged, &d, [&] {
        if (d.progressBar->format().startsWith(TransmissionImport::writeStep()))
            d.bAnnulla->click();
    });
    d.bImporta->click();
    QObject::disconnect(stop);
    EXPECT_EQ(db(data).scalar("SELECT count(*) FROM DENUNCE").toInt(), 0);
    EXPECT_EQ(DatiEnte.Denominazione, "");
    EXPECT_FALSE(iniHolds("COMUNE DI PROVA"));

    // "No" to them: the communication comes in, its file shown as differing in the body's data only.
    sui.answers.enqueue(false);
    d.bAnteprima->click();
    DatiEnte.Denominazione = "COMUNE DI ALTROVE";
    DatiEnte.CodiceFiscale = "00123456782";
    d.bImporta->click();
    const qint64 id = db(data).scalar("SELECT ID_DENUNCIA FROM DENUNCE").toLongLong();
    ASSERT_GT(id, 0) << sui.texts().join(" | ").toStdString();
    EXPECT_EQ(transmissionFileStateText(transmissionFileState(data.Database1, Communication::read(data.Database1, id))),
              "File non aggiornato: dati dell'Ente diversi da quelli del file");
    EXPECT_FALSE(iniHolds("COMUNE DI PROVA"));

    DatiEnte = saved;
    dm = nullptr;
}

// The folder is chosen through the chooser; "Annulla" during the writing, after the first of two
// communications went into the open transaction, leaves every table as it was.
TEST(ImportaTrasmissioniDialog, AFolderIsChosenAndAStoppedImportWritesNothing)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;
    const TDatiEnte saved = DatiEnte;
    setEnte();
    DatiEnte.CodiceFiscale = "02438750586"; // the files' public body
    for (int n : {1, 2})
        ASSERT_TRUE(writeFile(folder.file(QString("vecchi/TARVIDO_2008_%1.txt").arg(n)), communicationFile(n)));
    auto count = [&](const char *table) { return db(data).scalar(QString("SELECT count(*) FROM %1").arg(table)).toInt(); };

    TdlgImportaTrasmissioni d;
    sui.fileNames.enqueue(folder.file("vecchi"));
    d.bScegli->click();
    ASSERT_EQ(sui.texts("folder").size(), 1);
    EXPECT_EQ(sui.texts("folder").first(), data.AppPath) << "the chooser opens at the program's folder";
    EXPECT_EQ(d.ePercorso->text(), QDir::toNativeSeparators(folder.file("vecchi")));
    // A cancelled chooser keeps the path; the next one opens where the path points.
    d.bScegli->click();
    EXPECT_EQ(d.ePercorso->text(), QDir::toNativeSeparators(folder.file("vecchi")));
    EXPECT_EQ(sui.texts("folder").last(), folder.file("vecchi"));

    d.bAnteprima->click();
    ASSERT_TRUE(d.bImporta->isEnabled()) << d.mElenco->toPlainText().toStdString();
    EXPECT_TRUE(d.mElenco->toPlainText().contains("Comunicazioni importate: 2")) << d.mElenco->toPlainText().toStdString();

    int denunceSeen = -1;
    QObject::connect(d.progressBar, &QProgressBar::valueChanged, &d, [&](int value) {
        if (!d.progressBar->format().startsWith(TransmissionImport::writeStep()) || value != 1 || denunceSeen >= 0)
            return;
        EXPECT_TRUE(d.running());
        EXPECT_TRUE(d.bAnnulla->isEnabled());
        EXPECT_FALSE(d.bChiudi->isEnabled());
        denunceSeen = count("DENUNCE");
        d.bAnnulla->click();
    });
    d.bImporta->click();
    EXPECT_EQ(denunceSeen, 1) << "stopped while the first communication was written";
    for (const char *table : {"DENUNCE", "RICHIESTE", "RICHIEDENTI"})
        EXPECT_EQ(count(table), 0) << table;
    EXPECT_EQ(sui.texts("message"), QStringList{"Importazione interrotta: nulla è stato scritto."});
    EXPECT_FALSE(d.running());
    EXPECT_TRUE(d.bChiudi->isEnabled());
    EXPECT_FALSE(d.bImporta->isEnabled());

    // Nothing half-done stays behind: a new preview and import take both communications.
    d.bAnteprima->click();
    d.bImporta->click();
    EXPECT_EQ(count("DENUNCE"), 2);
    EXPECT_EQ(count("RICHIESTE"), 2);
    EXPECT_EQ(count("RICHIEDENTI"), 1);

    DatiEnte = saved;
    dm = nullptr;
}

// The check's warnings are in the preview; a file of another public body than the settings' is
// imported only when the user says so.
TEST(ImportaTrasmissioniDialog, WarningsAreShownAndAnotherBodysFileIsAskedFor)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;
    const TDatiEnte saved = DatiEnte;
    setEnte(); // codice fiscale 00123456782, the file carries 02438750586
    QStringList records = rossiMarioFile({"01", "123", QDate(2008, 1, 15), QDate(2009, 1, 14)});
    records[1].replace(L::Person.dataNascita.start - 1, 8, "16012008"); // born after the start
    const QString path = folder.file("vecchi/TARVIDO_2008_1.txt");
    ASSERT_TRUE(writeFile(path, fileBytes(records)));
    auto count = [&](const char *table) { return db(data).scalar(QString("SELECT count(*) FROM %1").arg(table)).toInt(); };

    TdlgImportaTrasmissioni d;
    d.ePercorso->setText(path);
    d.bAnteprima->click();
    const QString shown = d.mElenco->toPlainText();
    const QString file = QDir::toNativeSeparators(path);
    EXPECT_TRUE(shown.contains(file
                               + ":1:2-12: avviso: Codice fiscale dell'ente \"02438750586\": file di un altro ente: nelle "
                                 "impostazioni il codice fiscale è 00123456782"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(file + ":2:70-77: avviso: Data di nascita \"16012008\": data di nascita successiva alla data di inizio"))
        << shown.toStdString();
    ASSERT_TRUE(d.bImporta->isEnabled());

    sui.answers.enqueue(false);
    d.bImporta->click();
    ASSERT_EQ(sui.texts("question").size(), 1);
    EXPECT_TRUE(sui.texts("question").first().contains("di un ente diverso da quello delle impostazioni"))
        << sui.texts("question").first().toStdString();
    EXPECT_TRUE(sui.texts("question").first().contains(file));
    EXPECT_EQ(count("DENUNCE"), 0);

    sui.answers.enqueue(true);
    d.bImporta->click();
    EXPECT_EQ(sui.texts("question").size(), 2);
    EXPECT_EQ(count("DENUNCE"), 1);
    EXPECT_EQ(count("RICHIESTE"), 1);

    DatiEnte = saved;
    dm = nullptr;
}

} // namespace
