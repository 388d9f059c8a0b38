/*
 * Checks that RegisterExport::write saves a listing as a CSV file under the headers it is given.
 * The test fills a fresh program folder with four applicants and points the global dm at that
 * data. It exports the RegisterModel's full listing with the model's headers and a progress
 * callback, then exports a name search with two chosen headers and no callback. Each file is read
 * back through CsvReader and compared row by row.
 */
#include "applicants/RegisterExport.h"
#include "applicants/RegisterModel.h"
#include "base/CsvReader.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Joins each parsed record's fields with '|' so a whole row compares as one string. CsvReader
// undoes any quoting, so the expected rows hold the field text raw.
QStringList readBack(const QString &path)
{
    QStringList lines;
    for (const CsvReader::Record &r : CsvReader::readFile(path))
        lines << r.fields.join('|');
    return lines;
}

} // namespace

TEST(RegisterExport, WritesTheRowsTheGridListsWithItsColumns)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;
    Connection &sql = data.Database1.connection();
    sql.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME) VALUES "
             "('P', 'RSSMRA71C05H501X', 'ROSSI', 'MARIO'), ('P', 'BNCNNA80A41H501Y', 'BIANCHI', 'ANNA'), "
             "('P', 'RSSLRA75A41H501Z', 'ROSSO', 'LAURA')");
    // The firm's name carries double quotes, a semicolon and an accented letter, so it must come
    // back unchanged through the write and the read.
    sql.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', '01234567897', 'CAFFÈ \"ROMA\"; SNC')");
    QTemporaryDir out;

    // The whole register, as its grid lists it (by code).
    RegisterModel model(data);
    std::vector<std::pair<qint64, qint64>> steps;
    // write returns the number of data rows written, here all 4; the callback returns true each
    // time to let the export go on.
    EXPECT_EQ(RegisterExport::write(data.Database1, model.listing(), model.headers(), out.filePath("tutti.csv"),
                                    [&](qint64 done, qint64 total) {
                                        steps.emplace_back(done, total);
                                        return true;
                                    }),
              4);
    // The listing is in code order, so the firm's all-digit code comes first; its Cognome and Nome
    // stay empty and its name fills the last column.
    EXPECT_EQ(readBack(out.filePath("tutti.csv")),
              QStringList({"Codice Fiscale|Cognome|Nome|Persona non fisica", "01234567897|||CAFFÈ \"ROMA\"; SNC",
                           "BNCNNA80A41H501Y|BIANCHI|ANNA|", "RSSLRA75A41H501Z|ROSSO|LAURA|", "RSSMRA71C05H501X|ROSSI|MARIO|"}));
    ASSERT_FALSE(steps.empty());
    // The last progress call reports done equal to total, 4 of 4.
    EXPECT_EQ(steps.back(), std::make_pair(qint64(4), qint64(4)));

    // What a filter leaves: the listing of a search by name.
    EXPECT_EQ(RegisterExport::write(data.Database1, ApplicantQueries::search(data.Database1, "ROSS", ""), {"Codice Fiscale", "Nome"},
                                    out.filePath("trovati.csv"), nullptr),
              2);
    // Only ROSSI and ROSSO start with "ROSS"; the search's second column holds surname and name
    // together, and its rows follow the names, not the codes.
    EXPECT_EQ(readBack(out.filePath("trovati.csv")),
              QStringList({"Codice Fiscale|Nome", "RSSMRA71C05H501X|ROSSI MARIO", "RSSLRA75A41H501Z|ROSSO LAURA"}));

    // Cleared before data is destroyed so the global never points at a dead Tdm.
    dm = nullptr;
}
