#include "applicants/CodiceFiscale.h"
#include "communications/gui/TdlgImportaTrasmissioni.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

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
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI PROVA");
    EXPECT_EQ(DatiEnte.CodiceFiscale, "02438750586");
    EXPECT_EQ(DatiEnte.Cap, "00186");
    ASSERT_TRUE(d.bImporta->isEnabled());

    d.bImporta->click();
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

} // namespace
