/*
 * Tests the "Crea file" command of the communications window. The fixture adds the entity data, a
 * 2008/1 communication with three requests and a further person for the fiscal-code check to stop
 * on. It also swaps CreateFileAction::folderOpener for a recorder of the shown paths, and TearDown
 * restores the real opener and the entity data. The tests check that commands stay disabled and
 * the window cannot be closed during a run, that the bar shows its phase and progress, and that
 * the file is written and the state set to "C". They also check recovery after a failed write and,
 * away from Windows, opening the file's folder.
 */
#include "communications/gui/CreateFileAction.h"
#include "communications/gui/TdlgDenunce.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

struct CreateFileFixture : OpenFolderTest
{
    // Copied when the fixture is built, because setEnte changes the global entity data and
    // TearDown puts it back.
    TDatiEnte savedEnte = DatiEnte;
    qint64 denuncia = 0;
    // The files whose folder "Crea file" opened (Explorer stays closed during the tests).
    QStringList shownFiles;
    // Called from the recorder, which runs at the end of a successful run while the bar still
    // shows its final value.
    std::function<void()> onShowFile;

    void SetUp() override
    {
        folder.addDelivered("delivered/problemi.html");
        openData();
        setEnte();
        denuncia = addDenuncia(*data, 2008, 1);
        addRichiesta(*data, denuncia, addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data)));
        addRichiesta(*data, denuncia, addCompany(*data, "01234567897", "ALFA SERVIZI S.R.L.", roma(*data)));
        addRichiesta(*data, denuncia, addPerson(*data, "BIANCHI", "ANNA", "F", QDate(1980, 6, 1), roma(*data)));
        // Listed by the consistency check: the run stops on its question.
        addPerson(*data, "VERDI", "LUCA", "M", QDate(1980, 1, 1), roma(*data), QString("VRDLCU80A01H501A"));
        select(*data, denuncia);
        // folderOpener returns an assignable slot, which here records paths instead of opening a
        // file manager.
        CreateFileAction::folderOpener() = [this](const QString &path) {
            shownFiles << path;
            if (onShowFile)
                onShowFile();
        };
    }
    void TearDown() override
    {
        // The real opener is put back so that anything after this fixture uses it again.
        CreateFileAction::folderOpener() = CreateFileAction::showFileInFolder;
        closeData();
        DatiEnte = savedEnte;
    }
    static QToolButton *button(QWidget &w, const char *name) { return w.findChild<QToolButton *>(name); }
    static void shot(QWidget &w, const QString &name)
    {
        QDir().mkpath("/tmp/shots");
        w.grab().save("/tmp/shots/" + name + ".png");
    }
};

TEST_F(CreateFileFixture, CommandsAreDisabledDuringTheRunAndBackAfterIt)
{
    TdlgDenunce w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(button(w, "bCreaFile")->isEnabled());
    auto *bar = w.findChild<QProgressBar *>("ProgressBar1");
    ASSERT_TRUE(bar);

    QStringList enabledDuringRun;
    bool closedDuringRun = true;
    int barAtEnd = -1;
    const QString plainFormat = bar->format();
    QString barDuringQuestion;
    // The answer to the check's question lets the run continue.
    sui.answers.enqueue(true);
    // While the question is shown, the handler records every enabled command and then tries to
    // close the window both by close() and by Escape.
    sui.onShow = [&](const ScriptedUi::Shown &s) {
        if (s.kind == "question") {
            barDuringQuestion = bar->format();
            for (auto *b : w.findChildren<QToolButton *>()) {
                if (b->isEnabled())
                    enabledDuringRun << b->objectName();
            }
            if (w.findChild<QTableView *>("grid1")->isEnabled())
                enabledDuringRun << "grid1";
            w.close();
            QTest::keyClick(&w, Qt::Key_Escape);
            closedDuringRun = !w.isVisible();
            shot(w, "crea-file-durante");
        }
    };
    onShowFile = [&] {
        barAtEnd = bar->value();
        shot(w, "crea-file-fine");
    };
    QTest::mouseClick(button(w, "bCreaFile"), Qt::LeftButton);
    sui.onShow = nullptr;
    EXPECT_EQ(shownFiles, QStringList{folder.file("Trasmissioni/TARVIDO_2008_1.txt")});

    EXPECT_EQ(enabledDuringRun, QStringList());
    EXPECT_FALSE(closedDuringRun);
    // The final value equals the number of requests, three.
    EXPECT_EQ(barAtEnd, 3);
    EXPECT_EQ(bar->maximum(), 3);
    // The bar says what the run is doing, and shows the plain percentage again once it is over.
    EXPECT_EQ(barDuringQuestion, "Controllo dei codici fiscali: %p%");
    EXPECT_EQ(bar->format(), plainFormat);
    EXPECT_TRUE(QFile::exists(folder.file("Trasmissioni/TARVIDO_2008_1.txt")));
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "C");
    EXPECT_TRUE(button(w, "bUscita")->isEnabled());
    EXPECT_TRUE(button(w, "bCreaFile")->isEnabled());
    EXPECT_TRUE(w.findChild<QTableView *>("grid1")->isEnabled());
    shot(w, "crea-file-dopo");
    EXPECT_TRUE(w.close());
}

TEST_F(CreateFileFixture, CommandsComeBackAfterAFailure)
{
    // A directory at the file's path makes writing fail, so the state stays "A" and no folder is
    // shown.
    QDir().mkpath(folder.file("Trasmissioni/TARVIDO_2008_1.txt")); // a folder holds the file's name
    sui.answers.enqueue(true);
    TdlgDenunce w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(button(w, "bCreaFile"), Qt::LeftButton);
    ASSERT_EQ(sui.texts("error").size(), 1);
    EXPECT_TRUE(sui.texts("error").first().startsWith("Impossibile creare il file"));
    EXPECT_EQ(data->ttDENUNCE->text("STATO"), "A");
    EXPECT_TRUE(button(w, "bCreaFile")->isEnabled());
    EXPECT_TRUE(button(w, "bUscita")->isEnabled());
    EXPECT_TRUE(shownFiles.isEmpty());
    EXPECT_TRUE(w.close());
}

#ifndef Q_OS_WIN
// Away from Windows the desktop's file manager opens on the folder; when none does, the clerk is told.
TEST_F(CreateFileFixture, FolderOfTheFileOpensInTheFileManager)
{
    const QString file = folder.file("Trasmissioni/TARVIDO_2008_1.txt");
    // Both outcomes of opening the URL are tried: the URL is always requested, and a message
    // follows only when it fails.
    for (const bool opens : {true, false}) {
        sui.clear();
        sui.openUrlResult = opens;
        CreateFileAction::showFileInFolder(file);
        EXPECT_EQ(sui.texts("url"), QStringList{QUrl::fromLocalFile(folder.file("Trasmissioni")).toString()}) << opens;
        EXPECT_EQ(sui.texts("message"),
                  opens ? QStringList() : QStringList{"Impossibile aprire la cartella \"" + folder.file("Trasmissioni") + "\"."});
    }
}
#endif

} // namespace
