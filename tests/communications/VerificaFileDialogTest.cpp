#include "applicants/CodiceFiscale.h"
#include "communications/gui/TdlgVerificaFile.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

TEST(VerificaFileDialog, ListsTheProblemsWithASummaryAndSavesThemAsCsv)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;

    const QByteArray bytes = fileBytes(rossiMarioFile({"99", "123", QDate(2008, 1, 15), QDate()}));
    const QString path = folder.file("Trasmissioni/vecchio.txt");
    ASSERT_TRUE(writeFile(path, bytes));

    TdlgVerificaFile d;
    sui.fileNames.enqueue(path);
    d.bScegli->click();
    const QAbstractItemModel *m = d.grid->model();
    ASSERT_EQ(m->rowCount(), 2);
    auto row = [&](int r) {
        QStringList cols;
        for (int c = 0; c < m->columnCount(); ++c)
            cols << m->index(r, c).data().toString();
        return cols.join('|');
    };
    EXPECT_EQ(row(0), "2|115-116|Codice del provvedimento|errore|Codice del provvedimento \"99\": non è nella tabella dei provvedimenti");
    EXPECT_EQ(row(1), "2|141-148|Data di fine|avviso|Data di fine \"\": mancante");
    EXPECT_EQ(d.lSommario->text(), QDir::toNativeSeparators(path) + ": 3 record, 1 errore, 1 avviso");
    ASSERT_TRUE(d.bSalva->isEnabled());

    const QString csv = folder.file("elenco.csv");
    sui.fileNames.enqueue(csv);
    d.bSalva->click();
    EXPECT_EQ(
        readFile(csv),
        "Record;Colonne;Campo;Gravit\xe0;Testo\r\n"
        "2;115-116;Codice del provvedimento;errore;\"Codice del provvedimento \"\"99\"\": non \xe8 nella tabella dei provvedimenti\"\r\n"
        "2;141-148;Data di fine;avviso;\"Data di fine \"\"\"\": mancante\"\r\n");
    dm = nullptr;
}

} // namespace
