/*
 * Checks how report titles become file names and how a save path is chosen through the Ui
 * interface. The first test passes titles to safeName and compares the exact result, then checks
 * that proposed ends with the cleaned title and the extension. The second test swaps in a stub Ui
 * that returns a preset chosen path and pops queued yes/no answers. It then calls chooseSaveFile
 * for each case and checks both the returned path and the overwrite questions that were asked.
 */
#include "base/OutputFiles.h"

#include "base/Ui.h"

#include <QDir>
#include <QFile>
#include <QQueue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(OutputFiles, TitlesBecomeNamesEveryFileSystemTakes)
{
    // Each case pairs a title with the exact name safeName must return: reserved characters become
    // dashes, trailing dots and blanks are dropped, control characters are replaced, an empty
    // title gives the program's default name, and accented letters stay.
    struct Case
    {
        QString title;
        QString name;
    } cases[] = {
        {"Stampa Comunicazione n. 1 / 2025", "Stampa Comunicazione n. 1 - 2025"},
        {"Anagrafica Richiedenti", "Anagrafica Richiedenti"},
        {"A\\B:C*D?E\"F<G>H|I", "A-B-C-D-E-F-G-H-I"},
        {"Fine con punti... ", "Fine con punti"},
        {"Riga\nnuova\t", "Riga-nuova-"},
        {"", "Tarvido"},
        {"///", "---"},
        {"Caffè città", "Caffè città"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutputFiles::safeName(c.title), c.name) << c.title.toStdString();
    // Only the tail of proposed is checked, because the folder in front of it is not fixed by the
    // test.
    EXPECT_TRUE(OutputFiles::proposed("Comunicazione n. 2 / 2024", "pdf").endsWith("/Comunicazione n. 2 - 2024.pdf"));
}

namespace {

// Answers the chooser with a path and the question with a queued answer, recording what was asked.
struct ChooserUi final : Ui
{
    QString chosen;
    QQueue<bool> answers;
    QStringList asked;
    void showMessage(const QString &) override {}
    void messageBox(const QString &, const QString &, Icon) override {}
    // The default button is appended to each logged question so the test can check that replacing
    // defaults to No. An empty queue answers No, so an unexpected extra question reads as a
    // refusal.
    bool askYesNo(const QString &, const QString &text, Icon, bool defaultNo) override
    {
        asked << text + (defaultNo ? " [No]" : " [Sì]");
        return answers.isEmpty() ? false : answers.dequeue();
    }
    bool askOkCancel(const QString &, const QString &, Icon) override { return false; }
    void showError(const QString &) override {}
    QString openFileName(const QString &, const QString &, const QString &) override { return QString(); }
    // Returns the preset path whatever the caption, proposal and filter; an empty path stands for
    // a cancelled dialog.
    QString saveFileName(const QString &, const QString &, const QString &) override { return chosen; }
    void setBusy(bool) override {}
    void processEvents() override {}
    bool openUrl(const QUrl &) override { return false; }
    void previewReport(const Report &) override {}
};

} // namespace

TEST(OutputFiles, AnExistingFileIsReplacedOnlyAfterYes)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("stampa.pdf");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // chosen is what the dialog returns, answers are queued for askYesNo, result is the expected
    // return (empty on refusal or cancel), and asked says whether exactly one overwrite question
    // must be posed.
    struct Case
    {
        QString chosen;
        QList<bool> answers;
        QString result;
        bool asked;
    } cases[] = {
        {dir.filePath("nuovo"), {}, dir.filePath("nuovo.pdf"), false}, // the extension added
        {dir.filePath("nuovo.PDF"), {}, dir.filePath("nuovo.PDF"), false},
        {existing, {false}, QString(), true},
        {existing, {true}, existing, true},
        {dir.filePath("stampa"), {false}, QString(), true}, // exists once the extension is added
        {QString(), {}, QString(), false},                  // cancelled
    };
    for (const Case &c : cases) {
        // A fresh stub for each case keeps one case's answer queue and question log out of the
        // next.
        ChooserUi ui;
        ui.chosen = c.chosen;
        for (bool a : c.answers)
            ui.answers.enqueue(a);
        EXPECT_EQ(OutputFiles::chooseSaveFile(ui, "Salva come PDF", dir.filePath("proposto.pdf"), "PDF (*.pdf)", "pdf"), c.result)
            << c.chosen.toStdString();
        // ASSERT ends the case before first() could be read on an empty log.
        ASSERT_EQ(ui.asked.size(), c.asked ? 1 : 0) << c.chosen.toStdString();
        if (c.asked) {
            // The question shows the path in native separators. For the case chosen without an
            // extension, it shows the path after the extension was added.
            EXPECT_EQ(ui.asked.first(), QString("Il file \"%1\" esiste già.\rSostituirlo? [No]").arg(QDir::toNativeSeparators(existing)));
        }
    }
}
