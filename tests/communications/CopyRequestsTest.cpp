/*
 * Tests copying selected requests from one communication to another, both through RequestCopy
 * directly and through the button and window that start it. The fixture opens a data folder and
 * adds three communications, two applicants and four requests on the closed 2010/1 communication,
 * which it leaves as the current DENUNCE row. RequestCopy::copiaIn takes its source from that
 * current row. Each test runs a copy with a scripted destination and a progress recorder, then
 * compares the stored rows, the texts recorded by `sui`, the progress sequence and the busy depth
 * against fixed expectations.
 */
#include "communications/Communication.h"
#include "communications/Communications.h"
#include "communications/RequestCopy.h"
#include "communications/RequestsModel.h"
#include "communications/TransmissionFile.h"
#include "communications/gui/CopyPrintActions.h"
#include "communications/gui/TdlgDenunce.h"
#include "communications/gui/TdlgSelDenuncia.h"
#include "data/Tdm.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Shots.h"
#include "tests/support/TableRows.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Keeps the last maximum and every value in the order it was set, so a test can compare the whole
// progress sequence; a maximum of -1 means setMaximum was never called.
struct RecordingProgress final : TransmissionProgress
{
    int maximum = -1;
    QList<int> values;
    void setMaximum(int m) override { maximum = m; }
    void setValue(int v) override { values << v; }
};

struct CopyFixture : OpenFolderTest
{
    // `source` is the closed 2010/1 communication that has a file name, and `other` is the open
    // 2010/2 one used as the destination; `requests` holds the four source request keys in
    // insertion order.
    qint64 source = 0;
    qint64 other = 0;
    QList<qint64> requests;

    void SetUp() override
    {
        // The folder must be open before any row can be inserted.
        openData();
        other = addCommunication(2010, 2, "A");
        // This communication is in a different year, so it never shows up among the 2010
        // destinations; the empty-picker test locates it by its year.
        addCommunication(2011, 1, "C");
        source = addCommunication(2010, 1, "C", "/tmp/TARVIDO_2010_1.txt");
        const qint64 rossi = addApplicant("P", "ROSSI", QVariant());
        const qint64 acme = addApplicant("A", QVariant(), "ACME SRL");
        // The four requests cover leading zeros, a missing end date, a missing applicant together
        // with a missing start date, and one row that the main copy test leaves unselected.
        requests << addRequest(source, rossi, "01", "000123", "2010-01-15", "2010-12-31");
        requests << addRequest(source, acme, "07", "4567", "2010-03-01", QVariant());
        requests << addRequest(source, QVariant(), "12", "89", QVariant(), "2011-06-30");
        requests << addRequest(source, rossi, "03", "555", "2010-05-05", "2010-05-06");
        // copiaIn reads the source through Communication::at on the current DENUNCE row, so the
        // fixture leaves the cursor on the source.
        data->ttDENUNCE->moveToKey(source);
    }
    qint64 addCommunication(int anno, int progressivo, const QString &stato, const QString &file = QString())
    {
        return TableRows::addCommunication(*data, anno, progressivo, stato, file);
    }
    qint64 addApplicant(const QString &tipo, const QVariant &cognome, const QVariant &denominazione)
    {
        return TableRows::addApplicant(*data, tipo, cognome, denominazione);
    }
    qint64 addRequest(qint64 denuncia, const QVariant &richiedente, const QString &codice, const QVariant &numero, const QVariant &inizio,
                      const QVariant &fine)
    {
        // Creation date, transmission count and parent are filled here so that the copy test can
        // show that they are not carried over: they come back as NULL.
        return TableRows::insert(*data, "RICHIESTE",
                                 {{"ID_DENUNCIA", denuncia},
                                  {"ID_RICHIEDENTE", richiedente},
                                  {"CODICE", codice},
                                  {"NUMERO", numero},
                                  {"DATA_INIZIO", inizio},
                                  {"DATA_FINE", fine},
                                  {"DATA_CREAZIONE", "2010-01-01"},
                                  {"NUM_TRASM", 1},
                                  {"PADRE", 0}});
    }
    // Every stored value of the requests of a communication, one text per row, by key.
    QStringList rowsOf(qint64 denuncia)
    {
        QStringList out;
        Statement q(sql(), "SELECT ID_RICHIEDENTE, CODICE, NUMERO, DATA_INIZIO, DATA_FINE, DATA_CREAZIONE, NUM_TRASM, "
                           "PADRE FROM RICHIESTE WHERE ID_DENUNCIA = ? ORDER BY ID_RICHIESTA");
        q.bind(1, denuncia);
        while (q.step()) {
            QStringList values;
            // Eight columns, matching the SELECT; NULL is written as the word so that it reads
            // differently from an empty string.
            for (int i = 0; i < 8; ++i)
                values << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << values.join('|');
        }
        return out;
    }
    QStringList communications()
    {
        QStringList out;
        // COALESCE turns a missing file name into an empty field, so every row has three fields.
        Statement q(sql(), "SELECT ID_DENUNCIA, STATO, COALESCE(NOME_FILE, '') FROM DENUNCE ORDER BY ID_DENUNCIA");
        while (q.step())
            out << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString();
        return out;
    }
    // The picker lambda returns `destination`, and nullopt acts as a cancelled choice; `picks`
    // counts how often the picker was asked. `copied` stays false unless copiaIn returns inside
    // `guarded`.
    bool run(const QList<qint64> &selected, std::optional<qint64> destination, RecordingProgress *progress, int *picks = nullptr)
    {
        bool copied = false;
        guarded([&] {
            copied = RequestCopy::copiaIn(
                *data, Communication::at(*data->ttDENUNCE), selected,
                [&] {
                    if (picks)
                        ++*picks;
                    return destination;
                },
                progress, sui);
        });
        return copied;
    }
};

} // namespace

TEST_F(CopyFixture, RefusesAnOpenSourceAnEmptySelectionAndACancelledPicker)
{
    const QStringList before = rowsOf(source) + rowsOf(other);
    int picks = 0;

    // Making the open "A" communication current makes it the source, and the copy is refused with
    // a message.
    data->ttDENUNCE->moveToKey(other); // "A"
    EXPECT_FALSE(run({requests.at(0)}, other, nullptr, &picks));
    EXPECT_EQ(sui.texts(), QStringList{"Impossibile copiare le richieste da una comunicazione ancora Aperta in "
                                       "una'altra comunicazione"});
    EXPECT_EQ(sui.shown.first().kind, "message");

    sui.clear();
    data->ttDENUNCE->moveToKey(source);
    // With an empty selection the copy is refused before the picker is asked, so `picks` stays 0.
    EXPECT_FALSE(run({}, other, nullptr, &picks));
    EXPECT_EQ(sui.texts(), QStringList{"Non vi sono richieste selezionate. Per selezionare una richiesta cliccare "
                                       "sulla riga corrispondente tenendo premuto il tasto CTRL"});
    EXPECT_EQ(picks, 0);

    sui.clear();
    RecordingProgress progress;
    // Cancelling the picker ends the run with no message, no progress value and no busy state, and
    // no row changes.
    EXPECT_FALSE(run({requests.at(0)}, std::nullopt, &progress, &picks));
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(sui.texts().isEmpty());
    EXPECT_TRUE(progress.values.isEmpty());
    EXPECT_EQ(sui.maxBusyDepth, 0);
    EXPECT_EQ(rowsOf(source) + rowsOf(other), before);
}

TEST_F(CopyFixture, CopiesTheSelectedRequestsInOneRunAndLeavesTheOriginals)
{
    const QStringList originals = rowsOf(source);
    const QStringList states = communications();
    // The focused row is set here so that the test can show later that the run puts the cursor
    // back on it.
    data->ttRICHIESTE->moveToKey(requests.at(1)); // the grid's focused row
    RecordingProgress progress;

    // The selection's order, not the grid's.
    ASSERT_TRUE(run({requests.at(2), requests.at(0), requests.at(1)}, other, &progress));
    EXPECT_EQ(sui.texts(), QStringList{"Operazione completata. Le richieste sono state copiate nella comunicazione "
                                       "selezionata"});
    // The applicant keys were local to SetUp, so they are read back by surname and company name.
    const QString rossi = QString::number(sql()
                                              .scalar("SELECT ID_RICHIEDENTE FROM RICHIEDENTI WHERE PERS_COGNOME = "
                                                      "'ROSSI'")
                                              .toLongLong());
    const QString acme = QString::number(sql()
                                             .scalar("SELECT ID_RICHIEDENTE FROM RICHIEDENTI WHERE DENOMINAZIONE = "
                                                     "'ACME SRL'")
                                             .toLongLong());
    // Missing dates become the zero date, leading zeros go, the defaults of a new request are not applied.
    EXPECT_EQ(rowsOf(other),
              (QStringList{"NULL|12|89|1899-12-30|2011-06-30|NULL|NULL|NULL", rossi + "|01|123|2010-01-15|2010-12-31|NULL|NULL|NULL",
                           acme + "|07|4567|2010-03-01|1899-12-30|NULL|NULL|NULL"}));
    EXPECT_EQ(rowsOf(source), originals);
    EXPECT_EQ(communications(), states);
    EXPECT_FALSE(data->Database1.inTransaction());

    // The maximum is the number of selected requests. The values start at 0, go up by one per
    // copied row, and fall back to 0 when the run ends.
    EXPECT_EQ(progress.maximum, 3);
    EXPECT_EQ(progress.values, (QList<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(sui.busyDepth, 0);
    // A positive maximum depth shows that the busy state was entered, and a current depth of 0
    // shows that it was left again.
    EXPECT_GT(sui.maxBusyDepth, 0);
    EXPECT_EQ(data->ttRICHIESTE->key(), requests.at(1));
    EXPECT_EQ(data->ttRICHIESTE->recordCount(), 4);

    // Copying again makes second copies: nothing checks for duplicates.
    sui.clear();
    ASSERT_TRUE(run({requests.at(3)}, other, nullptr));
    EXPECT_EQ(rowsOf(other).size(), 4);
}

// copiedNumber drops leading zeros but keeps one zero when all digits are zeros, trims surrounding
// spaces and accepts values beyond 32 and 64-bit-looking lengths. It throws DataError on a letter,
// a sign, a decimal point or an inner space.
TEST_F(CopyFixture, NumbersLoseTheirLeadingZerosWhateverTheirLength)
{
    const struct
    {
        const char *stored;
        const char *copied;
    } cases[] = {{"000123", "123"}, {"", ""},  {"0000", "0"}, {"1234567890123456", "1234567890123456"}, {"4294967296", "4294967296"},
                 {" 42 ", "42"},    {"7", "7"}};
    for (const auto &c : cases)
        EXPECT_EQ(RequestCopy::copiedNumber(c.stored), c.copied) << c.stored;
    for (const char *bad : {"12A", "-5", "1.5", "12 34"})
        EXPECT_THROW(RequestCopy::copiedNumber(bad), DataError) << bad;

    // Through a run: an empty number and one beyond 32 bits copy like any other.
    const qint64 empty = addRequest(source, QVariant(), "01", "", "2010-01-01", "2010-02-01");
    const qint64 longer = addRequest(source, QVariant(), "01", "0009876543210123", "2010-01-01", "2010-02-01");
    const qint64 none = addRequest(source, QVariant(), "01", QVariant(), "2010-01-01", "2010-02-01");
    ASSERT_TRUE(run({empty, longer, none}, other, nullptr)) << sui.texts().join('\n').toStdString();
    Statement q(sql(), "SELECT NUMERO FROM RICHIESTE WHERE ID_DENUNCIA = ? ORDER BY ID_RICHIESTA");
    q.bind(1, other);
    QStringList numbers;
    while (q.step())
        numbers << (q.value(0).isNull() ? "NULL" : "'" + q.value(0).toString() + "'");
    // An empty number stays empty rather than becoming NULL, and NULL stays NULL.
    EXPECT_EQ(numbers, (QStringList{"''", "'9876543210123'", "NULL"}));
}

TEST_F(CopyFixture, AFailedRunLeavesNothingAndSaysSo)
{
    // "12A" makes copiedNumber throw in the middle of the run, after the rows before it have been
    // written.
    const qint64 bad = addRequest(source, QVariant(), "01", "12A", "2010-01-01", "2010-02-01");
    const QStringList originals = rowsOf(source);
    data->ttRICHIESTE->moveToKey(requests.at(3));
    RecordingProgress progress;

    // Two copies are written before the bad number stops the run.
    EXPECT_FALSE(run({requests.at(0), requests.at(1), bad, requests.at(2)}, other, &progress));
    // A general message comes first, and then an error whose text names the bad value.
    ASSERT_EQ(sui.shown.size(), 2);
    EXPECT_EQ(sui.shown.at(0).kind, "message");
    EXPECT_EQ(sui.shown.at(0).text, "Si è verificato un errore durante la copia. L'operazione è stata annullata.");
    EXPECT_EQ(sui.shown.at(1).kind, "error");
    EXPECT_TRUE(sui.shown.at(1).text.contains("12A")) << sui.shown.at(1).text.toStdString();

    // Two rows were written before the failure, yet none remain: the run is undone as a whole, and
    // no transaction is left open.
    EXPECT_TRUE(rowsOf(other).isEmpty());
    EXPECT_EQ(rowsOf(source), originals);
    EXPECT_FALSE(data->Database1.inTransaction());
    EXPECT_EQ(progress.maximum, 4);
    // The bar counts the two rows that were written and is reset to 0 even though the run failed.
    EXPECT_EQ(progress.values, (QList<int>{0, 1, 2, 0}));
    EXPECT_EQ(sui.busyDepth, 0);
    EXPECT_EQ(data->ttRICHIESTE->key(), requests.at(3));

    // A request gone since it was selected fails the same way.
    sui.clear();
    // The request is deleted after it was selected, so the copy cannot find it.
    sql().exec("DELETE FROM RICHIESTE WHERE ID_RICHIESTA = ?", {requests.at(2)});
    EXPECT_FALSE(run({requests.at(0), requests.at(2)}, other, nullptr));
    EXPECT_EQ(sui.texts("message"), QStringList{"Si è verificato un errore durante la copia. L'operazione è stata annullata."});
    EXPECT_EQ(sui.texts("error").size(), 1);
    EXPECT_TRUE(rowsOf(other).isEmpty());
}

TEST_F(CopyFixture, PickerListsTheOtherCommunicationsOfTheYear)
{
    // The 2010/3 "T" communication is listed. The 2009 one and the 2011 one from SetUp are in
    // other years, and the source itself is left out, so two entries remain.
    addCommunication(2010, 3, "T");
    addCommunication(2009, 4, "C");
    data->ttDENUNCE->moveToKey(source);
    const auto list = RequestCopy::destinations(data->Database1, 2010, source);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).id, other);
    EXPECT_EQ(list.at(0).progressivo, 2);
    EXPECT_EQ(list.at(1).descrizione, "Comunicazione n. 3 / 2010");
    EXPECT_EQ(list.at(1).anno, 2010);

    // Driven as the user would: the message first, then the list on the highest number.
    TdlgSelDenuncia picker;
    int seen = -1;
    QString current;
    // exec() blocks, so a zero-delay timer drives the dialog from inside its own event loop once
    // it is shown.
    QTimer::singleShot(0, &picker, [&] {
        seen = picker.GridSel->model()->rowCount();
        // Column 1 holds the description, so this records which row the dialog opened on.
        current = picker.GridSel->currentIndex().siblingAtColumn(1).data().toString();
        EXPECT_EQ(picker.windowTitle(), "Selezione Denuncia");
        EXPECT_EQ(picker.GridSel->model()->headerData(0, Qt::Horizontal).toString(), "Annualità");
        EXPECT_EQ(picker.GridSel->model()->headerData(1, Qt::Horizontal).toString(), "Descrizione");
        saveShot(&picker, "TdlgSelDenuncia");
        QTest::mouseClick(picker.findChild<QPushButton *>("bSeleziona"), Qt::LeftButton);
    });
    EXPECT_EQ(picker.exec(), QDialog::Accepted);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(current, "Comunicazione n. 3 / 2010");
    // Accepting stores the chosen row's id.
    EXPECT_EQ(picker.DestinationId, list.at(1).id);
    EXPECT_EQ(sui.texts(), QStringList{"Selezionare la denuncia di destinazione, ovvero la denuncia nella quale\r"
                                       " copiare le richieste selezionate."});
    // Once the dialog has closed, its grid model has no rows.
    EXPECT_EQ(picker.GridSel->model()->rowCount(), 0); // the query is closed with the picker

    // "Annulla".
    QTimer::singleShot(0, &picker, [&] { QTest::mouseClick(picker.findChild<QPushButton *>("bAnnulla"), Qt::LeftButton); });
    EXPECT_EQ(picker.exec(), QDialog::Rejected);
    // Cancelling resets the chosen id to 0.
    EXPECT_EQ(picker.DestinationId, 0);
}

TEST_F(CopyFixture, PickerWithNothingToChooseCanOnlyBeCancelled)
{
    // The 2011 communication is alone in its year, so nothing can be listed.
    data->ttDENUNCE->locate(QStringLiteral("ANNO"), 2011);
    EXPECT_TRUE(RequestCopy::destinations(data->Database1, 2011, data->ttDENUNCE->key()).isEmpty());
    TdlgSelDenuncia picker;
    bool stillOpen = false;
    QTimer::singleShot(0, &picker, [&] {
        EXPECT_EQ(picker.GridSel->model()->rowCount(), 0);
        // With an empty grid "Seleziona" leaves the dialog open, and only "Annulla" closes it.
        QTest::mouseClick(picker.findChild<QPushButton *>("bSeleziona"), Qt::LeftButton);
        stillOpen = picker.isVisible();
        QTest::mouseClick(picker.findChild<QPushButton *>("bAnnulla"), Qt::LeftButton);
    });
    EXPECT_EQ(picker.exec(), QDialog::Rejected);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(sui.texts(), QStringList{"Non vi sono denuncie in cui copiare la richiesta selezionata.\rE' necessario "
                                       "creare una nuova denuncia della stesssa annualità di quella corrente."});
}

TEST_F(CopyFixture, TheButtonRunsThePickerTheBarAndTheSelection)
{
    QWidget window;
    QProgressBar bar(&window);
    bar.setValue(0);
    QList<bool> busy;
    int cleared = 0;
    // The timer fires while the picker's modal loop runs, so the picker is the active modal
    // widget.
    QTimer::singleShot(0, &window, [&] {
        auto *picker = qobject_cast<TdlgSelDenuncia *>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        QTest::mouseClick(picker->bSeleziona, Qt::LeftButton);
    });
    sui.clear();
    CopyPrintActions::copySelected(
        &window, Communication::at(*dm->ttDENUNCE), {requests.at(0), requests.at(3)}, &bar, [&](bool b) { busy << b; }, [&] { ++cleared; });
    EXPECT_EQ(sui.texts().last(), "Operazione completata. Le richieste sono state copiate nella comunicazione "
                                  "selezionata");
    EXPECT_EQ(rowsOf(other).size(), 2);
    // Busy goes on and then off around the run. A successful run clears the selection once, and
    // the bar keeps its maximum of 2 while its value returns to 0.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(bar.maximum(), 2);
    EXPECT_EQ(bar.value(), 0);

    // A failed run keeps the selection and shows the error after the copy's message.
    const qint64 bad = addRequest(source, QVariant(), "01", "X", QVariant(), QVariant());
    sui.clear();
    busy.clear();
    QTimer::singleShot(0, &window, [&] {
        // seleziona is called directly, and nothing happens if no picker is modal.
        if (auto *picker = qobject_cast<TdlgSelDenuncia *>(QApplication::activeModalWidget()))
            picker->seleziona();
    });
    CopyPrintActions::copySelected(
        &window, Communication::at(*dm->ttDENUNCE), {bad}, &bar, [&](bool b) { busy << b; }, [&] { ++cleared; });
    // The count is still 1 because a failed run does not clear the selection.
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(sui.texts("error").size(), 1);
    EXPECT_EQ(rowsOf(other).size(), 2);
}

TEST_F(CopyFixture, CopiaInOfTheCommunicationWindowCopiesItsSelection)
{
    data->ttRICHIESTE->refresh();
    TdlgDenunce w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *copia = w.findChild<QToolButton *>("bCopiaIn");
    ASSERT_TRUE(copia && copia->isEnabled());
    QTableView *grid = w.grid();
    // rowOfKey maps a request key to its grid row, and the click lands in the middle of that row's
    // column 1 cell; the Control modifier adds to the selection.
    auto click = [&](qint64 key, Qt::KeyboardModifiers mods) {
        const QRect r = grid->visualRect(grid->model()->index(w.model()->rowOfKey(key), 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, r.center());
    };
    click(requests.at(1), Qt::NoModifier);
    click(requests.at(2), Qt::ControlModifier);
    ASSERT_EQ(w.selectedRequestKeys().size(), 2);
    bool busyDuringPick = true;
    QTimer::singleShot(0, &w, [&] {
        auto *picker = qobject_cast<TdlgSelDenuncia *>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        // The copy button is disabled while the picker is open.
        busyDuringPick = !copia->isEnabled();
        QTest::mouseClick(picker->bSeleziona, Qt::LeftButton);
    });
    QTest::mouseClick(copia, Qt::LeftButton);
    EXPECT_EQ(sui.texts().last(), "Operazione completata. Le richieste sono state copiate nella comunicazione selezionata");
    EXPECT_EQ(rowsOf(other).size(), 2);
    EXPECT_FALSE(busyDuringPick);
    // After success the selection is cleared, the bar is reset and the button is enabled again.
    EXPECT_TRUE(w.selectedRequestKeys().isEmpty());
    EXPECT_EQ(w.progressBar()->value(), 0);
    EXPECT_TRUE(copia->isEnabled());
    EXPECT_EQ(w.model()->rowCount(), 4); // the source is as it was
}
