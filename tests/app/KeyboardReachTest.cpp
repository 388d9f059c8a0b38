#include "app/gui/Tfrmmain.h"
#include "base/DayNumbers.h"
#include "base/gui/DialogKeys.h"
#include "base/gui/LinkKeys.h"
#include "communications/Communications.h"
#include "communications/gui/TdlgDenunce.h"
#include "data/Tdm.h"
#include "maintenance/UserGuide.h"
#include "maintenance/gui/ServiceActions.h"
#include "maintenance/gui/TfrmGuida.h"
#include "tests/support/Keyboard.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Keyboard;

namespace {

struct Reach : OpenFolderTest
{
    void SetUp() override
    {
        openData();
        // Settings complete and the update asked today: the main window opens nothing by itself.
        DatiEnte = TDatiEnte();
        DatiEnte.Denominazione = "COMUNE DI TARVIDO";
        DatiEnte.Belfiore = "A952";
        PrimaEsecuzione = false;
        ProvaUpdate = dayNumber(QDate::currentDate());
        UpdateStarted = false;
    }
};

// The main window on the page of the communications, active, its links' label focused as Tab leaves it.
struct MainWindowOnLinks
{
    Tfrmmain window;
    MainWindowOnLinks()
    {
        window.setStartupWait(0);
        window.show();
        QApplication::setActiveWindow(&window);
        QTest::qWait(50); // the steps after the first showing, which select the main page
        window.pagine->setCurrentIndex(1);
        window.htlbl1->setFocus(Qt::TabFocusReason);
    }
};

} // namespace

TEST_F(Reach, AYearsLinkIsAKeyOrTwoAwayAndEnterFollowsIt)
{
    MainWindowOnLinks main;
    QLabel *links = main.window.htlbl1;
    const int last = main.window.lastLinkYear();
    const QString lastYear = QString::number(last), before = QString::number(last - 1);
    struct Case
    {
        QList<Qt::Key> keys;
        QString typed;
        QString selected; // the focused link's text
    } cases[] = {
        {{Qt::Key_End}, QString(), lastYear},
        {{Qt::Key_Left}, QString(), lastYear},
        {{Qt::Key_End, Qt::Key_Left}, QString(), before},
        {{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, QString(), "2006"},
        {{Qt::Key_Home, Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, QString(), "2007"},
        {{Qt::Key_End, Qt::Key_Right, Qt::Key_Right}, QString(), lastYear}, // the arrows never leave the label
        {{}, lastYear.right(2), lastYear},
        {{}, "2010", "2010"},
        {{}, "2", "2006"},
    };
    for (const Case &c : cases) {
        links->clearFocus();
        links->setFocus(Qt::TabFocusReason);
        for (Qt::Key k : c.keys)
            press(k);
        if (!c.typed.isEmpty())
            type(c.typed);
        EXPECT_EQ(focused(), links);
        EXPECT_EQ(links->selectedText(), c.selected) << c.typed.toStdString() << " " << c.keys.size();
    }

    // Home reaches the register's link, the first: Tab then goes on to the search's, as the label does.
    press(Qt::Key_Home);
    EXPECT_EQ(LinkKeys::focusedLink(links), 0);
    press(Qt::Key_Tab);
    EXPECT_EQ(LinkKeys::focusedLink(links), 1);

    // End and Enter: the communication of the last year, in its window.
    bool opened = false;
    onModal<TdlgDenunce>(
        [&](TdlgDenunce *w) {
            opened = true;
            press(Qt::Key_Escape);
            if (w->isVisible())
                w->reject();
        },
        "comunicazione");
    press(Qt::Key_End);
    press(Qt::Key_Return);
    EXPECT_TRUE(opened);
    EXPECT_EQ(sql().scalar("SELECT COUNT(*) FROM DENUNCE WHERE ANNO = ?", {last}).toInt(), 1);
}
