/*
 * Tests the service actions started from the main window: the version history dialog, the guide
 * window and its links, the messages for a missing guide or regulation, and a support request sent
 * to the mailbox named in the INI file. ServiceFixture opens the program folder's data through
 * OpenFolderTest and shows a parent window, so the guide window can be found among its children.
 * Modal dialogs are driven by a zero-delay timer set up before the action is called. The timer
 * fires inside the dialog's own event loop, inspects the dialog and clicks OK, and only then does
 * the action return.
 */
#include "base/ProgramState.h"
#include "data/Tdm.h"
#include "maintenance/gui/ServiceActions.h"
#include "maintenance/gui/TdlgMemo.h"
#include "maintenance/gui/TfrmGuida.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Shots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

struct ServiceFixture : OpenFolderTest
{
    QWidget mainWindow;

    // openData runs before every test, so each one starts with the data module open on a fresh
    // folder.
    void SetUp() override
    {
        openData();
        mainWindow.resize(400, 300);
        mainWindow.show();
    }
    // Copies only the top-level files of the delivered guide (no subfolders). An ASSERT here
    // leaves only this helper, not the test.
    void copyGuide()
    {
        const QDir src(ProgramFolder::resourcesDir() + QStringLiteral("/delivered/guida"));
        QDir().mkpath(folder.file("guida"));
        for (const QString &f : src.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(src.filePath(f), folder.file("guida/" + f)));
    }
};

TEST_F(ServiceFixture, VersionHistoryIsTheSameWindowEveryTimeAndOkOnlyClosesIt)
{
    QStringList texts;
    QList<TdlgMemo *> seen;
    for (int i = 0; i < 2; ++i) {
        // Queued before storico because storico blocks in a modal loop; without the timer nothing
        // would close the dialog and the test would hang.
        QTimer::singleShot(0, [&] {
            auto *dlg = qobject_cast<TdlgMemo *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            seen << dlg;
            EXPECT_EQ(dlg->windowTitle(), "Storico delle versioni");
            auto *memo = dlg->findChild<QTextBrowser *>("Memo1");
            ASSERT_TRUE(memo);
            EXPECT_TRUE(memo->isReadOnly());
            texts << memo->toPlainText();
            saveShot(dlg, "version-history");
            auto *ok = dlg->findChild<QPushButton *>("bOK");
            ASSERT_TRUE(ok);
            EXPECT_EQ(ok->text(), "OK");
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        ServiceActions::storico(&mainWindow);
    }
    ASSERT_EQ(seen.size(), 2);
    // The same pointer both times shows that the dialog is kept and shown again, not built anew.
    EXPECT_EQ(seen.at(0), seen.at(1));
    EXPECT_EQ(texts.at(0), texts.at(1));
    EXPECT_TRUE(texts.at(0).startsWith("Versione 2.00\n")) << texts.at(0).toStdString();
    EXPECT_TRUE(texts.at(0).contains("Versione 6.00\n"));
    EXPECT_TRUE(sui.shown.isEmpty());
}

TEST_F(ServiceFixture, GuideOpensInItsWindowAndEveryInternalLinkLeadsSomewhere)
{
    copyGuide();
    ServiceActions::guida(&mainWindow);
    auto *w = mainWindow.findChild<TfrmGuida *>();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(sui.shown.isEmpty());
    QTextBrowser *b = w->browser();
    EXPECT_TRUE(b->documentTitle().contains("Guida all'uso"));
    // Lets pending events run so the window is laid out before the screenshot.
    QTest::qWait(50);
    saveShot(w, "help-window");

    // Every "#name" the guide links to is an anchor of the page.
    QFile f(folder.file("guida/index.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QStringList missing;
    // Accepts an anchor only in the exact form <a name="x">; a target written as id="x" would be
    // reported as missing.
    for (const auto &m : QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(html)) {
        if (!html.contains(QStringLiteral("<a name=\"%1\">").arg(m.captured(1))))
            missing << m.captured(1);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();

    // A link inside the guide moves within it; one outside goes to the desktop.
    emit b->anchorClicked(QUrl(QStringLiteral("#aggiornamento")));
    EXPECT_EQ(b->source().fragment(), "aggiornamento");
    EXPECT_TRUE(b->source().isLocalFile());
    saveShot(w, "help-window-section");
    w->findChild<QPushButton *>("bSommario")->click();
    EXPECT_TRUE(b->source().fragment().isEmpty());
    // An external link is passed to the desktop and is not loaded in the browser; bBrowser then
    // opens the guide's index file outside, as the second URL.
    emit b->anchorClicked(QUrl(QStringLiteral("https://www.agenziaentrate.gov.it/")));
    EXPECT_EQ(sui.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://www.agenziaentrate.gov.it/"))});
    w->findChild<QPushButton *>("bBrowser")->click();
    ASSERT_EQ(sui.openedUrls.size(), 2);
    EXPECT_EQ(sui.openedUrls.at(1), QUrl::fromLocalFile(folder.file("guida/index.html")));

    // Asked again, the same window comes forward.
    ServiceActions::guida(&mainWindow);
    EXPECT_EQ(mainWindow.findChildren<TfrmGuida *>().size(), 1);
}

TEST_F(ServiceFixture, MissingGuideAndRegulationAreNamedWithTheirFolder)
{
    ServiceActions::guida(&mainWindow);
    ServiceActions::normativa(&mainWindow);
    const QStringList said = sui.texts("message");
    ASSERT_EQ(said.size(), 2);
    // cleanPath removes any trailing separator, and the guide message puts "\r" between the text
    // and this folder.
    const QString where = QDir::toNativeSeparators(QDir::cleanPath(folder.path()));
    EXPECT_EQ(said.at(0), "La guida all'uso non è presente: manca il file \"guida/index.html\" nella cartella del programma:\r" + where);
    EXPECT_TRUE(said.at(1).contains("Provvedimento_2_ottobre_2006.pdf")) << said.at(1).toStdString();
    EXPECT_TRUE(said.at(1).endsWith(where)) << said.at(1).toStdString();
    EXPECT_FALSE(mainWindow.findChild<TfrmGuida *>());
    EXPECT_TRUE(sui.openedUrls.isEmpty());
}

TEST_F(ServiceFixture, SupportRequestGoesToTheConfiguredMailbox)
{
    QFile ini(folder.file("TARVIDO.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The [ASSISTENZA] EMAIL entry replaces the default mailbox, while the recipient name stays
    // the same.
    ini.write("[ASSISTENZA]\r\nEMAIL=supporto@ente.example\r\n");
    ini.close();
    // DatiEnte is global; it is restored before the assertions, so a failed ASSERT cannot leave
    // the changed values for later tests.
    const TDatiEnte saved = DatiEnte;
    DatiEnte.Denominazione = QStringLiteral("COMUNE DI VALDORA");
    DatiEnte.Responsabile = QString();
    ServiceActions::scrivici(&mainWindow);
    DatiEnte = saved;
    ASSERT_EQ(sui.openedUrls.size(), 1);
    EXPECT_EQ(sui.openedUrls.first().path(QUrl::FullyDecoded), "Assistenza Quorvel <supporto@ente.example>");
    EXPECT_EQ(QUrlQuery(sui.openedUrls.first()).queryItemValue("subject", QUrl::FullyDecoded), "Messaggio da :COMUNE DI VALDORA");
}

} // namespace
