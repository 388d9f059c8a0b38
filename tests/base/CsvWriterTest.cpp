#include "base/CsvReader.h"
#include "base/CsvWriter.h"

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
