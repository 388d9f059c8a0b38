/*
 * Checks that every section name the guide knows is an anchor in the delivered index.html, and
 * that F1 hands its handler the names of the focused widget and its parents, innermost first,
 * which pick the section the guide opens at. The second test drives a modal dialog from a
 * zero-delay timer because exec() blocks until the dialog is rejected. The handler it installs
 * captures locals by reference, so a scoped guard swaps in an empty handler before they go out of
 * scope. The global dm points at a Tdm over the test folder while the guide opens and is cleared
 * at the end.
 */
#include "maintenance/UserGuide.h"
#include "maintenance/gui/ServiceActions.h"
#include "maintenance/gui/TfrmGuida.h"

#include "base/gui/DialogKeys.h"
#include "data/Tdm.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

TEST(HelpSections, EverySectionNamedIsAnAnchorOfTheGuide)
{
    QFile guide(ProgramFolder::resourcesDir() + "/delivered/guida/index.html");
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(guide.readAll());
    for (const auto &[name, section] : UserGuide::sections())
        EXPECT_TRUE(html.contains(QString("<a name=\"%1\">").arg(section))) << name.toStdString() << " -> " << section.toStdString();

    // The innermost name that has a section decides: a page of the main window before the window.
    EXPECT_EQ(UserGuide::section({"listadenunce", "QTableView", "tsTrasmissione", "QWidget", "frmmain", "Tfrmmain"}), "comunicazioni");
    // Neither grid1 nor QTableView has a section here, so a name from the dialog decides, giving
    // "finestra".
    EXPECT_EQ(UserGuide::section({"grid1", "QTableView", "dlgDenunce", "TdlgDenunce"}), "finestra");
    // When no name has a section, the result is an empty string.
    EXPECT_EQ(UserGuide::section({"QLineEdit", "QDialog"}), QString());
}

TEST(HelpSections, F1PassesTheNamesFromTheFocusOutAndTheGuideOpensThereOverAModalWindow)
{
    ScriptedUi sui;
    ProgramFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.file("guida")));
    folder.addDelivered("delivered/guida/index.html", "guida/index.html");
    Tdm data(folder.path(), false);
    dm = &data;

    QWidget owner;
    owner.setObjectName("owner");
    QStringList passed;
    DialogKeys::installHelpKey([&](const QStringList &names) {
        passed = names;
        ServiceActions::guidaAt(&owner, UserGuide::section(names));
    });

    TfrmGuida *guide = nullptr;
    QDialog dialog(&owner);
    dialog.setObjectName("TdlgDenunce"); // the names carry object names as well as class names
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName("eCampo");
    // The steps run from the timer because dialog.exec() below does not return until reject() is
    // called.
    QTimer::singleShot(0, [&] {
        QApplication::setActiveWindow(&dialog);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
        // The guide is looked up among the children of owner, the widget the handler passes to
        // guidaAt.
        guide = owner.findChild<TfrmGuida *>();
        if (guide) {
            // Above the modal dialog the guide takes the keys; Esc gives them back.
            EXPECT_EQ(guide->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(guide->browser()->source().fragment(), "finestra");
            guide->close();
        }
        dialog.reject();
    });
    // Its destructor also runs if an ASSERT returns early, so F1 can never reach the captured
    // passed and owner after this test.
    struct Scoped
    {
        ~Scoped()
        {
            DialogKeys::installHelpKey([](const QStringList &) {});
        }
    } restore;
    dialog.exec();
    EXPECT_EQ(passed.value(0), "eCampo");
    EXPECT_TRUE(passed.contains("TdlgDenunce"));
    // Fails the test if F1 opened no guide at all.
    ASSERT_NE(guide, nullptr);
    dm = nullptr;
}
