/*
 * Checks the update dialog from end to end against a local HTTP server. Each test writes the
 * server address and the public half of a signing key into the INI file, then opens the dialog
 * with short time limits and a temporary download folder. It clicks the check button and waits for
 * the updater's finished signal. A scripted UI records messages, questions and the depth of the
 * busy cursor, and a wrapper placed over it notes that depth at each message or question. That
 * lets the tests show that the normal cursor is back before anything is shown. The cases cover no
 * update, unsigned or wrongly signed info, no info file, an unreachable or silent server, a
 * declined question, a bad checksum, and a verified download handed over to be run on exit.
 */
#include "base/ProgramState.h"
#include "data/Tdm.h"
#include "maintenance/RunOnExit.h"
#include "maintenance/Updater.h"
#include "maintenance/gui/ServiceActions.h"
#include "maintenance/gui/TdlgUpdateBox.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Shots.h"
#include "tests/support/SigningKey.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Path on the server where the updater looks for the info file; tests publish, route or count
// requests on it.
const QString infoPath = QStringLiteral("/swupdates/Tarvido/release.inf");

// Lower-case hex SHA-256, in the form the info files carry after SHA256=; any input gives 64 hex
// characters.
QByteArray sha(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Notes how deep the hourglass is at each message, so the order "cursor first, then message" shows.
class CursorAtMessage final : public Ui
{
public:
    // Replaces the current Ui with itself when built and puts the earlier one back when destroyed.
    // The inner ScriptedUi is held by reference, so it must outlive this object.
    explicit CursorAtMessage(ScriptedUi &inner) : m_inner(inner), m_previous(&ui()) { setUi(this); }
    ~CursorAtMessage() override { setUi(m_previous); }
    // busyDepth of the inner UI at each message and yes/no question, in call order; 0 means the
    // hourglass was already off when the text appeared.
    QList<int> depths;

    void showMessage(const QString &text) override
    {
        depths << m_inner.busyDepth;
        m_inner.showMessage(text);
    }
    // Every call other than messages and yes/no questions passes straight through without being
    // recorded, because only those two are timed against the cursor.
    void messageBox(const QString &c, const QString &t, Icon i) override { m_inner.messageBox(c, t, i); }
    bool askYesNo(const QString &c, const QString &t, Icon i, bool d) override
    {
        depths << m_inner.busyDepth;
        return m_inner.askYesNo(c, t, i, d);
    }
    bool askOkCancel(const QString &c, const QString &t, Icon i) override { return m_inner.askOkCancel(c, t, i); }
    void showError(const QString &t) override { m_inner.showError(t); }
    QString openFileName(const QString &c, const QString &f, const QString &x) override { return m_inner.openFileName(c, f, x); }
    QString saveFileName(const QString &c, const QString &f, const QString &x) override { return m_inner.saveFileName(c, f, x); }
    void setBusy(bool busy) override { m_inner.setBusy(busy); }
    void processEvents() override { m_inner.processEvents(); }
    bool openUrl(const QUrl &url) override { return m_inner.openUrl(url); }
    void previewReport(const Report &report) override { m_inner.previewReport(report); }

private:
    ScriptedUi &m_inner;
    Ui *m_previous;
};

// SetUp and TearDown both reset the global UpdateStarted flag and cancel any program queued to run
// on exit, so no test sees what an earlier one left behind.
struct UpdateBoxFixture : OpenFolderTest
{
    CursorAtMessage cursor{sui};
    LoopbackHttpServer server;
    QTemporaryDir downloads;
    SigningKey key;
    QWidget mainWindow;

    void SetUp() override
    {
        UpdateStarted = false;
        configure(server.base());
        openData();
        mainWindow.show();
    }
    void TearDown() override
    {
        // A test that hands over an installer leaves it queued; without this cancel, the next
        // test's RunOnExit::pending() checks would find it.
        RunOnExit::cancel();
        UpdateStarted = false;
        closeData();
    }
    void configure(const QString &serverAddress)
    {
        // Truncate rewrites the file on every call, so a later configure inside a case loop
        // replaces the earlier address; an empty address leaves the file empty, which is the "no
        // server configured" state.
        QFile ini(folder.file("TARVIDO.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The office's own server, with its own key.
        if (!serverAddress.isEmpty())
            ini.write("[AGGIORNAMENTI]\r\nSERVER=" + serverAddress.toUtf8() + "\r\nCHIAVE=" + key.publicKeyBase64().toLatin1() + "\r\n");
    }
    // The 800 ms limits on the info fetch, the https probe and a stalled transfer make the failure
    // cases end quickly; the dialog is shown non-modal so the test can keep clicking it.
    std::unique_ptr<TdlgUpdateBox> dialog()
    {
        auto dlg = std::make_unique<TdlgUpdateBox>(&mainWindow);
        dlg->aup1()->setInfoTimeout(800);
        dlg->aup1()->setHttpsProbeTimeout(800);
        dlg->aup1()->setStallTimeout(800);
        dlg->aup1()->setDownloadFolder(downloads.path());
        dlg->show();
        return dlg;
    }
    // Looks the button up by object name; returns null if no such child exists.
    static QPushButton *button(QWidget *dlg, const char *name) { return dlg->findChild<QPushButton *>(QLatin1String(name)); }
    // Clicks "Avvia Verifica" and waits until the check has ended.
    void check(TdlgUpdateBox *dlg)
    {
        // The spy is made before the click so that a check ending at once still counts; the wait
        // is capped at 10 s.
        QSignalSpy done(dlg->aup1(), &Updater::finished);
        QTest::mouseClick(button(dlg, "bVerifica"), Qt::LeftButton);
        ASSERT_TRUE(done.wait(10000)) << "the check did not end";
    }
};

TEST_F(UpdateBoxFixture, ControlsAndTexts)
{
    auto dlg = dialog();
    EXPECT_EQ(dlg->windowTitle(), "Aggiornamento via Internet");
    auto *label = dlg->findChild<QLabel *>("Label1");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Il programma proverà a contattare il Server Ilvant degli aggiornamenti per vedere se esiste una "
                             "versione più aggiornata del software.");
    EXPECT_EQ(button(dlg.get(), "bVerifica")->text(), "Avvia Verifica");
    EXPECT_EQ(button(dlg.get(), "buscita")->text(), "Uscita");
    auto *bar = dlg->findChild<QProgressBar *>("ProgressBar1");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // Lets the dialog paint before the screenshot is taken.
    QTest::qWait(50);
    saveShot(dlg.get(), "update-dialog");
    QTest::mouseClick(button(dlg.get(), "buscita"), Qt::LeftButton);
    // The exit button rejects the dialog and hides it.
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_FALSE(dlg->isVisible());
}

// Each case resets routes, INI, recorded texts and depths, then runs the check twice on one
// dialog, showing that every outcome leaves the dialog reusable.
TEST_F(UpdateBoxFixture, EachOutcomeShowsItsMessageAfterTheCursorIsBack)
{
    struct Case
    {
        const char *name;
        std::function<void()> serve;
        QString message;
    };
    const Case cases[] = {
        {"no update", [&] { key.publish(server, infoPath, "[Tarvido]\nVersion=8.9\n"); },
         "Al momento nessun aggiornamento è disponibile per questo prodotto."},
        {"not signed", [&] { server.file(infoPath, "[Tarvido]\nVersion=8.9\n"); },
         "Operazione di aggiornamento interrotta: le informazioni di aggiornamento non sono firmate dal produttore"},
        {"signed with another key", [&] { SigningKey().publish(server, infoPath, "[Tarvido]\nVersion=8.9\n"); },
         "Operazione di aggiornamento interrotta: le informazioni di aggiornamento non sono firmate dal produttore"},
        {"no info file", [&] {}, "Nessuna informazione di aggiornamento è stata trovata sul server. Si consiglia di riprovare più tardi"},
        {"unreachable", [&] { configure(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort())); },
         "Impossibile connettersi al server degli aggiornamenti. Si consiglia di riprovare più tardi"},
        {"slow server",
         [&] {
             // A route that sends nothing runs into the 800 ms limits and gives the same message
             // as a closed port.
             server.route(infoPath, {200, {}, {}, LoopbackHttpServer::Mode::Silent, 50});
         },
         "Impossibile connettersi al server degli aggiornamenti. Si consiglia di riprovare più tardi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        configure(server.base());
        // Runs after configure so that the "unreachable" case can overwrite the address just
        // written with a closed port.
        c.serve();
        sui.clear();
        cursor.depths.clear();
        // Reset so that the expectation of exactly 1 below measures this case only; 1 means the
        // cursor was raised once and never nested.
        sui.maxBusyDepth = 0;
        auto dlg = dialog();
        check(dlg.get());
        EXPECT_EQ(sui.texts(), QStringList{c.message});
        // One entry at depth 0: a single message, shown after the busy cursor was released.
        EXPECT_EQ(cursor.depths, QList<int>{0});
        EXPECT_EQ(sui.maxBusyDepth, 1);
        EXPECT_EQ(sui.busyDepth, 0);
        EXPECT_TRUE(dlg->isVisible());
        // The dialog stays usable: the check runs again.
        check(dlg.get());
        // sui is not cleared between the two checks, so the second run appends the same message
        // again.
        EXPECT_EQ(sui.texts(), (QStringList{c.message, c.message}));
        EXPECT_EQ(sui.busyDepth, 0);
    }
    // No outcome in this table begins a download.
    EXPECT_FALSE(UpdateStarted);
}

// The silent route keeps the first check running while the button is clicked twice more. After
// finished, the extra 200 ms wait gives any wrongly started second check time to show before one
// request and one message are counted.
TEST_F(UpdateBoxFixture, SecondClickWhileCheckingStartsNothing)
{
    server.route(infoPath, {200, {}, {}, LoopbackHttpServer::Mode::Silent, 50});
    auto dlg = dialog();
    QSignalSpy done(dlg->aup1(), &Updater::finished);
    QTest::mouseClick(button(dlg.get(), "bVerifica"), Qt::LeftButton);
    QTest::qWait(200);
    QTest::mouseClick(button(dlg.get(), "bVerifica"), Qt::LeftButton);
    QTest::mouseClick(button(dlg.get(), "bVerifica"), Qt::LeftButton);
    ASSERT_TRUE(done.wait(10000));
    QTest::qWait(200);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(server.count(infoPath), 1);
    EXPECT_EQ(sui.maxBusyDepth, 1);
    EXPECT_EQ(sui.busyDepth, 0);
    EXPECT_EQ(sui.texts().size(), 1);
}

// With an empty INI the click reports the missing server at once, with no wait: the updater never
// runs and the cursor is never raised.
TEST_F(UpdateBoxFixture, NoServerConfiguredSaysSoWithoutChecking)
{
    configure(QString());
    auto dlg = dialog();
    QTest::mouseClick(button(dlg.get(), "bVerifica"), Qt::LeftButton);
    EXPECT_EQ(sui.texts(), QStringList{Updater::notConfiguredMessage()});
    EXPECT_FALSE(dlg->aup1()->isRunning());
    EXPECT_EQ(sui.maxBusyDepth, 0);
}

// The queued false answers the upgrade question. The question carries the Message= text and is
// asked with the normal cursor, and no file is requested afterwards.
TEST_F(UpdateBoxFixture, DeclinedQuestionLeavesEverythingAsItWas)
{
    server.file("/swupdates/Tarvido/setup.exe", "x");
    key.publish(server, infoPath,
                "[Tarvido]\nVersion=8.15\nMessage=Correzioni al tracciato\n[File1]\nURL=setup.exe\nSHA256=" + sha("x") + "\n");
    sui.answers.enqueue(false);
    auto dlg = dialog();
    check(dlg.get());
    ASSERT_EQ(sui.texts("question").size(), 1);
    EXPECT_TRUE(sui.texts("question").first().contains("Correzioni al tracciato"));
    EXPECT_EQ(cursor.depths, QList<int>{0}) << "the question comes with the normal cursor";
    EXPECT_TRUE(sui.texts("message").isEmpty());
    EXPECT_EQ(server.count("/swupdates/Tarvido/setup.exe"), 0);
    EXPECT_FALSE(UpdateStarted);
    EXPECT_EQ(sui.busyDepth, 0);
    EXPECT_TRUE(RunOnExit::pending().isEmpty());
}

// The served file's hash differs from the published one. The update aborts with one message and
// the bar goes back to 0, yet UpdateStarted is set, because the download did begin; the rejected
// file is deleted and both windows stay open.
TEST_F(UpdateBoxFixture, RejectedChecksumAbortsAndResetsTheBar)
{
    server.file("/swupdates/Tarvido/setup.exe", "a setup that someone swapped");
    key.publish(server, infoPath, "[Tarvido]\nVersion=8.15\n[File1]\nURL=setup.exe\nSHA256=" + sha("the real setup") + "\n");
    sui.answers.enqueue(true);
    auto dlg = dialog();
    check(dlg.get());
    EXPECT_EQ(sui.texts("message"), QStringList{"Operazione di aggiornamento interrotta"});
    EXPECT_EQ(dlg->findChild<QProgressBar *>("ProgressBar1")->value(), 0);
    EXPECT_TRUE(UpdateStarted) << "set when the download began";
    EXPECT_TRUE(RunOnExit::pending().isEmpty()) << "nothing unverified is run";
    EXPECT_FALSE(QFile::exists(downloads.filePath("setup.exe")));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
}

// The dialog here is made by ServiceActions::aggiornamento, not by dialog(), so the temporary
// download folder set there does not apply.
TEST_F(UpdateBoxFixture, VerifiedDownloadHandsOverAndClosesTheMainWindow)
{
    // The "setup program" leaves a mark when it runs.
    const QByteArray setup = "#!/bin/sh\necho eseguito > \"$(dirname \"$0\")/eseguito.txt\"\n";
    server.file("/swupdates/Tarvido/setup.sh", setup);
    key.publish(server, infoPath, "[Tarvido]\nVersion=8.15\nMessage=Nuova versione\n[File1]\nURL=setup.sh\nSHA256=" + sha(setup) + "\n");
    sui.answers.enqueue(true);
    int barAtEnd = -1;
    QString installer;
    // The zero-delay timer fires once the modal loop of aggiornamento is running, so the active
    // modal widget is the update dialog; it hooks filesReady to capture the bar value and the
    // first file, then clicks.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TdlgUpdateBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        // dlg is captured by value because it is a local of the outer lambda, which has returned
        // by the time filesReady fires.
        QObject::connect(dlg->aup1(), &Updater::filesReady, [&, dlg](const QStringList &files) {
            barAtEnd = dlg->findChild<QProgressBar *>("ProgressBar1")->value();
            installer = files.value(0);
        });
        QTest::mouseClick(button(dlg, "bVerifica"), Qt::LeftButton);
    });
    ServiceActions::aggiornamento(&mainWindow); // returns when the dialog has closed
    // Waits up to 2 s, since the main window is closed through events that may still be queued
    // when aggiornamento returns.
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow.isVisible(), 2000);
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_TRUE(UpdateStarted);
    EXPECT_EQ(barAtEnd, 100);
    EXPECT_TRUE(sui.texts("message").isEmpty());
    EXPECT_EQ(sui.busyDepth, 0);
    // Downloaded into a folder of its own, not the one the test gave any other check.
    const QString privateFolder = QFileInfo(installer).absolutePath();
    EXPECT_EQ(QFileInfo(installer).fileName(), "setup.sh");
    EXPECT_NE(privateFolder, QFileInfo(downloads.path()).absoluteFilePath());
    EXPECT_EQ(RunOnExit::pending(), installer);
#ifdef Q_OS_UNIX
    // Actually launches the script, which writes eseguito.txt beside itself; the file's
    // permissions are printed on failure because downloaded files are made read-only.
    ASSERT_TRUE(RunOnExit::runPending()) << QFile::permissions(installer).toInt();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(privateFolder + "/eseguito.txt"), 5000);
#endif
    EXPECT_TRUE(RunOnExit::pending().isEmpty());
    // Gives the owner write permission back so that removeRecursively can delete the read-only
    // installer and its folder.
    QFile::setPermissions(installer, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir(privateFolder).removeRecursively();
}

} // namespace
