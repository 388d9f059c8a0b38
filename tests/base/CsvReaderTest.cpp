#include "base/CsvReader.h"
#include "base/DataError.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

QList<CsvReader::Record> readStream(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CsvReader reader(buffer);
    QList<CsvReader::Record> records;
    CsvReader::Record r;
    while (reader.next(&r))
        records << r;
    return records;
}

} // namespace

// The stream reads its file in blocks: records and line numbers must not depend on where a block ends,
// whatever the line ends (a CR LF split between two blocks is one line end).
TEST(CsvReader, StreamReadsAcrossBlocksAsTheWholeTextParses)
{
    const char *const ends[] = {"\r\n", "\r", "\n"};
    QByteArray bytes = "CODICE;NOME\r\n";
    for (int i = 0; i < 30000; ++i) {
        if (i % 997 == 0)
            bytes += "\"Q" + QByteArray::number(i) + "\";\"SU\r\nDUE; RIGHE \"\"CITT\xC3\x80\"\"\"";
        else
            bytes += QByteArray::number(i) + ";NOME " + QByteArray(i % 50, 'X');
        bytes += ends[i % 3];
        if (i % 5000 == 0)
            bytes += ends[(i + 1) % 3]; // an empty line, skipped
    }
    bytes += "ULTIMA;SENZA FINE RIGA";
    ASSERT_GT(bytes.size(), 4 * 64 * 1024);
    // And one CR LF exactly across the first block's end (blocks of 64 KiB).
    QByteArray straddle = "CODICE;NOME\n1;";
    straddle += QByteArray(64 * 1024 - 1 - straddle.size(), 'X') + "\r\n2;DUE\n";
    ASSERT_EQ(straddle.at(64 * 1024 - 1), '\r');
    const QList<CsvReader::Record> split = readStream(straddle);
    ASSERT_EQ(split.size(), 3);
    EXPECT_EQ(split.at(2).line, 3);
    EXPECT_EQ(split.at(2).fields, QStringList({"2", "DUE"}));

    const QList<CsvReader::Record> streamed = readStream(bytes);
    const QList<CsvReader::Record> whole = CsvReader::parse(QString::fromUtf8(bytes));
    ASSERT_EQ(streamed.size(), whole.size());
    ASSERT_EQ(streamed.size(), 30002);
    for (qsizetype i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(streamed.at(i).line, whole.at(i).line) << i;
        ASSERT_EQ(streamed.at(i).fields, whole.at(i).fields) << i;
    }
}

TEST(CsvReader, QuotesNotClosedAreNamedByTheirLine)
{
    for (const QByteArray &bytes : {QByteArray("A;B\n1;\"DUE\n3;4\n"), QByteArray("A;B\r1;\"DUE\r3;4")}) {
        try {
            readStream(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const DataError &e) {
            EXPECT_EQ(e.message(), "Riga 2: virgolette aperte e mai chiuse");
        }
    }
}

// A file of one line far longer than any list holds (40 MB with no line end) is refused by its line as
// soon as the line passes the limit: the reader has then read little more than the limit, and its
// memory stays within it. Before, it read on to the end rescanning its whole buffer at every block.
TEST(CsvReader, ALineLongerThanAnyListHoldsIsRefusedByItsNumberAtOnce)
{
    struct Case
    {
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"CODICE;NOME\n1;UNO\n" + QByteArray(40 * 1024 * 1024, 'X'),
         "Riga 3: più lunga di 65536 caratteri, nessuna riga valida lo è; il file non sembra un elenco separato da punto e virgola"},
        // Lines of their own, but inside one quoted field that never closes.
        {"CODICE;NOME\n1;\"UNO\n" + QByteArray(40 * 1024 * 1024, '\n'),
         "Riga 2: un campo tra virgolette prosegue per più di 65536 caratteri, nessun campo valido lo fa; controllare le "
         "virgolette"},
    };
    for (const Case &c : cases) {
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        CsvReader reader(buffer);
        CsvReader::Record r;
        try {
            while (reader.next(&r)) {
            }
            ADD_FAILURE() << "accepted";
        } catch (const DataError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_LT(buffer.pos(), 4 * CsvReader::MaxLine);
    }

    // A line just within the limit, arriving over many blocks, is read whole.
    const QByteArray longest = "A;" + QByteArray(CsvReader::MaxLine - 4, 'Y') + "\r\n";
    const QList<CsvReader::Record> records = readStream("CODICE;NOME\r\n" + longest + longest + "B;C");
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records.at(2).fields.at(1).size(), CsvReader::MaxLine - 4);
    EXPECT_EQ(records.at(3).line, 4);
}
