/*
 * Drives the backup and restore dialog and the BackupActions entry points by mouse and by keys. A
 * scripted Ui stands between the code and the user: tests queue file names and yes/no answers on
 * it and read back what was shown, by kind, caption and text. Each test gets a fresh program
 * folder and Ui from the fixture. Parameters are set on the dialog before show(), because the
 * start page and the proposed archive name come from them. whenModal must be called before the
 * action that opens the modal dialog, because its callback runs inside that dialog's event loop.
 */
#include "base/ProgramState.h"
#include "data/Database.h"
#include "data/Tdm.h"
#include "maintenance/gui/BackupActions.h"
#include "maintenance/gui/TdlgBckRstBox.h"
#include "tests/maintenance/BackupTestSupport.h"
#include "tests/support/Keyboard.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Shots.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT_NE because gtest's fatal ASSERT macros only work in functions returning void. A
// missing widget is reported by name, and null is returned.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Each test gets its own scripted Ui and its own program folder. Every data, backup and archive
// path in the tests below is built from that folder.
struct BackupDialogFixture : ::testing::Test
{
    ScriptedUi sui;
    ProgramFolder folder;

    // With base TARVIDO, extension ZIP and this backup folder, the backup page proposes
    // Salvataggi/TARVIDO_ followed by today as ddMMyy and .ZIP, as long as the date option is on.
    void setBackupParams(TdlgBckRstBox &d)
    {
        BackupRestore &p = d.params();
        p.setStartPage(BackupRestore::BackupPage);
        p.setArchiveBaseName("TARVIDO");
        p.setArchiveExtension("ZIP");
        p.setBackupFolder(folder.path() + "Salvataggi/");
        p.setDataFolder(folder.dataPath());
        p.setFiletypes({"*.dat", "*.idx"});
        p.setProgramFolder(folder.path());
    }
};

// Runs `drive` once the action's modal dialog is up, then closes the dialog.
void whenModal(const std::function<void(QWidget *)> &drive)
{
    // A zero-delay timer fires once an event loop runs, and the action's modal dialog runs its own
    // loop. So the lambda runs while that dialog is up, provided it was queued before the action
    // was called.
    QTimer::singleShot(0, [drive] {
        QWidget *modal = QApplication::activeModalWidget();
        // An ASSERT inside the lambda returns only from the lambda, so drive is skipped when no
        // modal widget is up.
        ASSERT_NE(modal, nullptr);
        drive(modal);
        // Closes the dialog only if it is still the active modal one, so a dialog that drive
        // already closed is left alone.
        if (QApplication::activeModalWidget() == modal)
            modal->close();
    });
}

} // namespace

TEST_F(BackupDialogFixture, BackupPageProposesTheNameAndWritesTheArchive)
{
    TdlgBckRstBox d;
    setBackupParams(d);
    d.show();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Utilità"));
    auto *pages = child<QTabWidget>(&d, "pcUtilita");
    EXPECT_FALSE(pages->tabBar()->isVisible());
    EXPECT_EQ(pages->currentWidget(), child<QWidget>(&d, "tsBackup"));
    auto *txtToFile = child<QLineEdit>(&d, "txtToFile");
    auto *ceFloppy = child<QCheckBox>(&d, "ceFloppy");
    auto *ceIncludiData = child<QCheckBox>(&d, "ceIncludiData");
    auto *pbBck = child<QProgressBar>(&d, "pbBck");
    auto *meEsitoBck = child<QPlainTextEdit>(&d, "meEsitoBck");
    const QString backups = QDir::toNativeSeparators(folder.path() + "Salvataggi/");
    // The proposal is the backup folder in native separators, then the base name, an underscore,
    // today's date as ddMMyy, and the extension.
    EXPECT_EQ(txtToFile->text(), backups + "TARVIDO_" + QDate::currentDate().toString("ddMMyy") + ".ZIP");
    EXPECT_TRUE(ceIncludiData->isChecked());
    EXPECT_FALSE(ceFloppy->isChecked());
    EXPECT_FALSE(pbBck->isVisible());
    // The floppy option is shown only where BackupRestore::floppyOffered() says so, so this check
    // holds on every platform.
    EXPECT_EQ(ceFloppy->isVisible(), BackupRestore::floppyOffered());
    EXPECT_EQ(ceIncludiData->text().remove('&'), "Includi informazioni della data nel nome del file");
    saveShot(&d, "backup-page");

    // A typed name is replaced by the proposal whenever an option changes.
    txtToFile->setText("/altro/nome.zip");
    // Unchecking the date option drops the _ddMMyy part and overwrites the typed name.
    ceIncludiData->setChecked(false);
    EXPECT_EQ(txtToFile->text(), backups + "TARVIDO.ZIP");
    ceFloppy->setChecked(true);
    // The floppy option puts the archive at the root of A:, ignoring the backup folder.
    EXPECT_EQ(txtToFile->text(), "A:\\TARVIDO.ZIP");
    ceFloppy->setChecked(false);

    // "Sfoglia..." proposes the backup folder with the archive filter.
    sui.fileNames.enqueue(folder.path() + "scelto.ZIP");
    QTest::mouseClick(child<QPushButton>(&d, "bSfoglia"), Qt::LeftButton);
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].kind, "save");
    // The save chooser receives its start folder and its filter joined by a vertical bar. The
    // filter is built from the archive extension.
    EXPECT_EQ(sui.shown[0].text, folder.path() + "Salvataggi/|Backup files (*.ZIP)");
    EXPECT_EQ(txtToFile->text(), QDir::toNativeSeparators(folder.path() + "scelto.ZIP"));

    sui.clear();
    QTest::mouseClick(child<QPushButton>(&d, "bsalva"), Qt::LeftButton);
    // The archive is written to the name taken from the chooser, not to the proposal.
    EXPECT_EQ(readZip(folder.path() + "scelto.ZIP").size(), 5);
    const QStringList lines = meEsitoBck->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith("Inserimento file..."));
    EXPECT_EQ(lines[7], "Salvataggio terminato con successo.");
    // A single box reports the end of the run, under the caption Salvataggio Archivio.
    EXPECT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].caption, "Salvataggio Archivio");
    EXPECT_FALSE(pbBck->isVisible());
    // After the run the progress bar is hidden again and the page is usable.
    EXPECT_TRUE(child<QWidget>(&d, "tsBackup")->isEnabled());
    saveShot(&d, "backup-page-done");
}

TEST_F(BackupDialogFixture, RestorePageAsksFirstAndShowsOnlyTheLatestRun)
{
    QDir().mkpath(folder.path() + "Salvataggi");
    const QString archive = folder.path() + "Salvataggi/a.zip";
    // A table of communications holding one row, under a name in lower case.
    QTemporaryDir work;
    // A copy of DENUNCE.DAT with one added row, so that the archived table differs from the one in
    // the data folder. The inner block closes the database before the file is read.
    QFile::copy(folder.dataPath() + "DENUNCE.DAT", work.filePath("DENUNCE.DAT"));
    {
        SingleFileDatabase db(work.filePath("DENUNCE.DAT"), SingleFileDatabase::Open);
        db.connection().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2006, 1, 'A')");
    }
    const QByteArray denunce = readFile(work.filePath("DENUNCE.DAT"));
    ASSERT_TRUE(writeZip(archive, withAllTables(folder.dataPath(), {{"denunce.dat", denunce}})));
    const auto before = snapshot(folder.dataPath());

    TdlgBckRstBox d;
    d.params().setStartPage(BackupRestore::RestorePage);
    d.params().setArchiveExtension("zip");
    d.params().setDataFolder(folder.dataPath());
    d.params().setProgramFolder(folder.path());
    d.show();
    auto *pages = child<QTabWidget>(&d, "pcUtilita");
    EXPECT_EQ(pages->currentWidget(), child<QWidget>(&d, "tsRestore"));
    auto *txtFromFile = child<QLineEdit>(&d, "txtFromFile");
    auto *meEsitoRst = child<QPlainTextEdit>(&d, "meEsitoRst");
    EXPECT_TRUE(txtFromFile->text().isEmpty());

    sui.fileNames.enqueue(archive);
    QTest::mouseClick(child<QPushButton>(&d, "bSfoglia2"), Qt::LeftButton);
    EXPECT_EQ(sui.shown[0].kind, "open");
    // With no backup folder set, the open chooser is given the Salvataggi folder without a
    // trailing separator and the lower-case extension set above.
    EXPECT_EQ(sui.shown[0].text, folder.path() + "Salvataggi|Backup files (*.zip)");
    EXPECT_EQ(txtFromFile->text(), QDir::toNativeSeparators(archive));

    // No: nothing happens.
    sui.clear();
    setAnswers(sui, {false});
    QTest::mouseClick(child<QPushButton>(&d, "bRipristina"), Qt::LeftButton);
    // Only the confirmation question is shown; the snapshot proves no file in the data folder
    // changed.
    EXPECT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(snapshot(folder.dataPath()), before);

    // Yes twice: the log holds only the lines of the second run.
    for (int run = 0; run < 2; ++run) {
        sui.clear();
        setAnswers(sui, {true});
        // The log is cleared on every run, so after two runs it holds 8 lines, not 16.
        QTest::mouseClick(child<QPushButton>(&d, "bRipristina"), Qt::LeftButton);
    }
    EXPECT_EQ(readFile(folder.dataPath() + "DENUNCE.DAT"), denunce);
    // Each run kept the tables it replaced in its own archive.
    const QString copies = QDir::toNativeSeparators(folder.path() + "Salvataggi/PRIMA_DEL_RIPRISTINO_");
    const QStringList log = meEsitoRst->toPlainText().split('\n');
    ASSERT_EQ(log.size(), 8) << log.join('|').toStdString();
    EXPECT_EQ(log[0], QDir::toNativeSeparators(folder.dataPath() + "DENUNCE.DAT"));
    EXPECT_EQ(log[5], "Archivio ripristinato :" + QDir::toNativeSeparators(archive));
    EXPECT_EQ(log[6], "Ripristino avvenuto con successo.");
    EXPECT_TRUE(log[7].startsWith("Copia di sicurezza dei dati sostituiti: " + copies)) << log[7].toStdString();
    // There are two safety archives, one for each Yes; the No run left none.
    EXPECT_EQ(QDir(folder.path() + "Salvataggi").entryList({"PRIMA_DEL_RIPRISTINO_*.ZIP"}).size(), 2);
    saveShot(&d, "restore-page");

    // A damaged archive: its error through the default display, the page usable again.
    writeFile(archive, "rotto");
    sui.clear();
    setAnswers(sui, {true});
    QTest::mouseClick(child<QPushButton>(&d, "bRipristina"), Qt::LeftButton);
    // The error goes through showError and no box is shown. The page is enabled again and its
    // progress bar hidden.
    ASSERT_EQ(sui.texts("error").size(), 1);
    EXPECT_TRUE(sui.texts("error").first().contains(QString::fromUtf8("non è un archivio zip")));
    EXPECT_TRUE(sui.texts("box").isEmpty());
    EXPECT_TRUE(child<QWidget>(&d, "tsRestore")->isEnabled());
    EXPECT_FALSE(child<QProgressBar>(&d, "pbrst")->isVisible());
}

TEST_F(BackupDialogFixture, EveryCommandOfBothPagesIsReachedByKeys)
{
    using namespace Keyboard;
    // Records every mouse press; the final check requires none, so every command in this test was
    // reached by keys.
    MouseGuard mouse;
    TdlgBckRstBox d;
    setBackupParams(d);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    auto *txtToFile = child<QLineEdit>(&d, "txtToFile");
    auto *bSfoglia = child<QPushButton>(&d, "bSfoglia");
    auto *bsalva = child<QPushButton>(&d, "bsalva");
    auto *ceIncludiData = child<QCheckBox>(&d, "ceIncludiData");
    EXPECT_EQ(focused(), txtToFile);

    // Tab goes round the visible controls and never into the hidden page tabs.
    QList<QWidget *> visited;
    // Eight Tab presses cover the five controls listed below. Each stop must be visible, which
    // keeps focus out of the hidden tab bar.
    for (int i = 0; i < 8; ++i) {
        press(Qt::Key_Tab);
        ASSERT_TRUE(focused());
        EXPECT_TRUE(focused()->isVisible()) << focused()->metaObject()->className();
        visited << focused();
    }
    for (QWidget *w : {static_cast<QWidget *>(txtToFile), static_cast<QWidget *>(bSfoglia), static_cast<QWidget *>(ceIncludiData),
                       static_cast<QWidget *>(bsalva), static_cast<QWidget *>(child<QPlainTextEdit>(&d, "meEsitoBck"))})
        EXPECT_TRUE(visited.contains(w)) << w->objectName().toStdString();

    // "Sfoglia..." by Space and by Enter; a cancelled chooser keeps the name.
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // An empty name acts as a cancelled chooser, so the text keeps its previous value.
        QString chosen;
    } cases[] = {{Qt::Key_Space, Qt::NoModifier, folder.path() + "uno.ZIP"},
                 {Qt::Key_Return, Qt::NoModifier, QString()},
                 {Qt::Key_Enter, Qt::NoModifier, folder.path() + "due.ZIP"}};
    QString expected = txtToFile->text();
    for (const Case &c : cases) {
        // tabTo fails, and stops the test, when Tab cannot reach the widget.
        ASSERT_TRUE(tabTo(bSfoglia));
        sui.clear();
        sui.fileNames.enqueue(c.chosen);
        press(c.key, c.modifiers);
        ASSERT_EQ(sui.shown.size(), 1) << c.key;
        EXPECT_EQ(sui.shown[0].kind, "save");
        if (!c.chosen.isEmpty())
            expected = QDir::toNativeSeparators(c.chosen);
        EXPECT_EQ(txtToFile->text(), expected) << c.key;
    }

    // Space on the date option rebuilds the name; Enter on "Salva" writes the archive.
    ASSERT_TRUE(tabTo(ceIncludiData));
    // The date option was on, so Space turns it off. The rebuilt name TARVIDO.ZIP replaces the
    // chosen due.ZIP.
    press(Qt::Key_Space);
    EXPECT_EQ(txtToFile->text(), QDir::toNativeSeparators(folder.path() + "Salvataggi/TARVIDO.ZIP"));
    ASSERT_TRUE(tabTo(bsalva));
    sui.clear();
    setAnswers(sui, {true}); // the backup folder is created
    press(Qt::Key_Return);
    EXPECT_EQ(readZip(folder.path() + "Salvataggi/TARVIDO.ZIP").size(), 5);
    EXPECT_EQ(sui.texts("box").size(), 1) << sui.texts().join("|").toStdString();

    // The restore page: the name first, then its chooser and the command.
    TdlgBckRstBox r;
    r.params().setStartPage(BackupRestore::RestorePage);
    r.params().setArchiveExtension("zip");
    r.params().setDataFolder(folder.dataPath());
    r.params().setProgramFolder(folder.path());
    r.show();
    r.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
    auto *txtFromFile = child<QLineEdit>(&r, "txtFromFile");
    // The restore page puts the first focus on the archive name.
    EXPECT_EQ(focused(), txtFromFile);
    sui.clear();
    sui.fileNames.enqueue(folder.path() + "Salvataggi/TARVIDO.ZIP");
    ASSERT_TRUE(tabTo(child<QPushButton>(&r, "bSfoglia2")));
    press(Qt::Key_Space);
    EXPECT_EQ(txtFromFile->text(), QDir::toNativeSeparators(folder.path() + "Salvataggi/TARVIDO.ZIP"));
    setAnswers(sui, {false});
    ASSERT_TRUE(tabTo(child<QPushButton>(&r, "bRipristina")));
    press(Qt::Key_Return);
    ASSERT_EQ(sui.texts("question").size(), 1);
    // The restore question has No as its default answer, so an Enter on it does not restore.
    EXPECT_TRUE(sui.shown.last().defaultNo);
    EXPECT_TRUE(mouse.presses.isEmpty()) << mouse.presses.join(", ").toStdString();
}

TEST_F(BackupDialogFixture, ActionsCloseTheDatabaseAndAlwaysOpenItAgain)
{
    Tdm data(folder.path(), false);
    // The actions reach the open database through the global dm. It is reset at the end, before
    // data is destroyed.
    dm = &data;

    // Backup: the backup folder is created and the tables are closed while the dialog is up.
    bool closedMeanwhile = false;
    whenModal([&](QWidget *modal) {
        // Checked from inside the modal dialog: the table and its database must both be closed
        // while it is up.
        closedMeanwhile = !data.ttRICHIESTE->isOpen() && !data.Database1.isOpen();
        EXPECT_NE(qobject_cast<TdlgBckRstBox *>(modal), nullptr);
        QTest::mouseClick(modal->findChild<QPushButton *>("bsalva"), Qt::LeftButton);
    });
    // Returns only after the dialog that whenModal drove has been closed.
    BackupActions::salvataggio(nullptr);
    EXPECT_TRUE(closedMeanwhile);
    const QString archive = folder.path() + "Salvataggi/TARVIDO_" + QDate::currentDate().toString("ddMMyy") + ".ZIP";
    EXPECT_EQ(readZip(archive).size(), 5);
    // Every table is open again once the action returns.
    for (TableCursor *t : data.tables())
        EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();

    // Restore of something that is not an archive: the error, and the database open again after it.
    const auto before = snapshot(folder.dataPath());
    writeFile(folder.path() + "rotto.zip", "rotto");
    sui.clear();
    setAnswers(sui, {true});
    whenModal([&](QWidget *modal) {
        modal->findChild<QLineEdit *>("txtFromFile")->setText(folder.path() + "rotto.zip");
        QTest::mouseClick(modal->findChild<QPushButton *>("bRipristina"), Qt::LeftButton);
    });
    BackupActions::ripristino(nullptr);
    EXPECT_EQ(sui.texts("error").size(), 1);
    // The broken archive gives one error and leaves the data files exactly as they were.
    EXPECT_EQ(snapshot(folder.dataPath()), before);
    for (TableCursor *t : data.tables())
        EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();

    // The good archive restored through the action: the tables are open on the restored files.
    data.ttDENUNCE->append();
    // The row is added after the archive was made, so a restored table has 0 rows. That count also
    // shows the cursor was reopened on the restored file.
    data.ttDENUNCE->setFieldValue("ANNO", 2030);
    data.ttDENUNCE->setFieldValue("PROGRESSIVO", 1);
    data.ttDENUNCE->setFieldValue("STATO", "A");
    data.ttDENUNCE->post();
    EXPECT_EQ(data.ttDENUNCE->recordCount(), 1);
    sui.clear();
    setAnswers(sui, {true});
    whenModal([&](QWidget *modal) {
        modal->findChild<QLineEdit *>("txtFromFile")->setText(archive);
        QTest::mouseClick(modal->findChild<QPushButton *>("bRipristina"), Qt::LeftButton);
    });
    BackupActions::ripristino(nullptr);
    EXPECT_TRUE(sui.texts("error").isEmpty()) << sui.texts().join("|").toStdString();
    EXPECT_TRUE(data.ttDENUNCE->isOpen());
    EXPECT_EQ(data.ttDENUNCE->recordCount(), 0);
    dm = nullptr;
}
