#include "base/CsvReader.h"
#include "base/CsvWriter.h"
#include "base/ExportFile.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <QBuffer>

#include <gtest/gtest.h>

TEST(CsvWriter, QuotesOnlyWhatNeedsItAndReadsBackAsWritten)
{
    struct Case
    {
        QString value;
        QString written;
    } cases[] = {
        {"ROSSI", "ROSSI"},
        {"", ""},
        {"CAFFÈ CITTÀ", "CAFFÈ CITTÀ"},
        {"A;B", "\"A;B\""},
        {"DETTA \"LA ROSA\"", "\"DETTA \"\"LA ROSA\"\"\""},
        {"RIGA 1\r\nRIGA 2", "\"RIGA 1\r\nRIGA 2\""},
        {"SOLO\nLF", "\"SOLO\nLF\""},
        {" SPAZI ", " SPAZI "},
        {"0012345", "0012345"},
    };
    QStringList fields;
    for (const Case &c : cases) {
        EXPECT_EQ(CsvWriter::field(c.value), c.written) << c.value.toStdString();
        fields << c.value;
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        CsvWriter w(buffer);
        EXPECT_TRUE(w.write({"Cognome", "Nome"}));
        EXPECT_TRUE(w.write(fields));
        EXPECT_TRUE(w.flush());
    }
    const QByteArray bytes = buffer.data();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                                 "Cognome;Nome\r\nROSSI;;"));
    EXPECT_TRUE(bytes.endsWith(";0012345\r\n"));

    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    CsvReader reader(buffer);
    CsvReader::Record r;
    ASSERT_TRUE(reader.next(&r));
    EXPECT_EQ(r.fields, QStringList({"Cognome", "Nome"}));
    ASSERT_TRUE(reader.next(&r));
    EXPECT_EQ(r.fields, fields);
    EXPECT_FALSE(reader.next(&r));
}

TEST(CsvWriter, AFailedWriteIsReportedAndStopsTheRest)
{
    QBuffer closed; // never opened: every write fails
    CsvWriter w(closed);
    w.write({"A"});
    EXPECT_FALSE(w.flush());
    EXPECT_FALSE(w.write({"B"}));
    EXPECT_FALSE(w.ok());
}

// A spreadsheet takes a cell that starts with = + - @, TAB or CR for a formula, quoted or not: such a
// text goes out after a ', so it shows as written and never runs. Numbers, which cannot hold a formula,
// go out bare, negative ones too; texts made of digits keep their leading zeros.
TEST(CsvWriter, TextsThatStartLikeAFormulaAreNeutralisedNumbersAreNot)
{
    struct Case
    {
        QVariant value;
        QString written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(1)", "'@SUM(1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=A1;B2", "\"'=A1;B2\""},
        {"ROSSI =1", "ROSSI =1"},
        {"-5", "'-5"}, // a text, though it looks like a number
        {-5, "-5"},
        {qlonglong(12345678901), "12345678901"},
        {2.5, "2,5"},
        {QDate(2008, 4, 1), "01/04/2008"},
        {QDate(), ""},
        {"0012345", "0012345"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CsvWriter::field(c.value), c.written) << c.value.toString().toStdString();
    // The list form takes every field as a text.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        CsvWriter w(buffer);
        w.write(QStringList{"-5", "@X"});
    }
    EXPECT_EQ(buffer.data(), "\xEF\xBB\xBF'-5;'@X\r\n");
}

// The CSV that "Esporta" writes: the header, then each value as its column means it; a Number column
// takes a text that is a plain number as a number, a Date column a stored date as a date.
TEST(ExportFile, CsvTypesEachValueByItsColumn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("righe.csv");
    const QList<ExportFile::Column> columns{{"Codice", ExportFile::Kind::Text},
                                            {"N.", ExportFile::Kind::Number},
                                            {"Data", ExportFile::Kind::Date}};
    qint64 written = 0;
    QString error;
    const auto outcome = ExportFile::write(
        path, columns,
        [](const ExportFile::RecordSink &sink) {
            sink({"-1", "-1", "2008-04-01"});
            sink({"=1+1", "=1+1", QDate(1899, 12, 30)});
            sink({"007", "007", "31/12/2009"});
        },
        nullptr, &written, &error);
    ASSERT_EQ(outcome, ExportFile::Outcome::Written) << error.toStdString();
    EXPECT_EQ(written, 3);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "\xEF\xBB\xBF"
                           "Codice;N.;Data\r\n"
                           "'-1;-1;01/04/2008\r\n"
                           "'=1+1;'=1+1;\r\n"
                           "007;007;31/12/2009\r\n"); // a leading zero makes a code, not a number
}

// A run stopped by its progress leaves the file that was there before, as a workbook or as CSV.
TEST(ExportFile, AStoppedRunLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    for (const QString name : {"righe.csv", "righe.xlsx"}) {
        const QString path = dir.filePath(name);
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("PRIMA");
        earlier.close();
        qint64 written = 0;
        QString error;
        const auto outcome = ExportFile::write(
            path, ExportFile::textColumns({"Codice"}),
            [](const ExportFile::RecordSink &sink) {
                for (int i = 0; i < 10000 && sink({QString::number(i)}); ++i) {
                }
            },
            [](qint64 done) { return done < 4000; }, &written, &error);
        EXPECT_EQ(outcome, ExportFile::Outcome::Stopped) << name.toStdString();
        EXPECT_EQ(written, 4000);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), "PRIMA") << name.toStdString();
        earlier.close();
    }
}
