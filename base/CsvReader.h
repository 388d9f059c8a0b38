#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// Reads delimited text as RFC 4180 describes it, with the separator of the program's lists (";"):
// a field in double quotes may hold the separator, line ends and doubled quotes; records end at
// CR LF, LF or a lone CR; the last record may lack its line end. Empty lines are skipped.
//
// A file is read as a stream, one record at a time, so its size does not matter. Its text is wholly
// UTF-8 or wholly Windows-1252 (what Windows editors save): the first line that is not plain ASCII
// decides, and a later line in the other one is refused by its number.
//
// A line (or a quoted field over several lines) longer than any list of the program holds is refused
// by its number as soon as it is seen: each byte is looked at once, and what is held in memory stays
// within one line, whatever the file.
class CsvReader
{
public:
    struct Record
    {
        int line; // where the record starts, counting from 1
        QStringList fields;
    };

    // Longer than any line of the program's lists (municipalities, provisions), with room to spare.
    static constexpr qsizetype MaxLine = 64 * 1024;

    explicit CsvReader(QIODevice &device, QChar separator = QLatin1Char(';'), qsizetype maxLine = MaxLine);

    // The next record; false at the end. Throws DataError naming the line of a quoted field that is
    // not closed properly, of a line in another encoding than the file's, or of a line longer than
    // the longest the reader takes (in bytes).
    bool next(Record *record);

    // Throws DataError naming the line of a quoted field that is not closed properly.
    static QList<Record> parse(const QString &text, QChar separator = QLatin1Char(';'));

    // Reads the whole file (see the stream above); for small files.
    static QList<Record> readFile(const QString &path, QChar separator = QLatin1Char(';'));

private:
    bool readLine(QByteArray *line); // a physical line with its end
    QString decode(const QByteArray &line);
    // Parses one physical line; true when it ended a record, which is then in *record.
    bool feed(const QString &text, Record *record);
    bool endRecord(Record *record);

    enum class Encoding { Undecided, Utf8, Windows1252 };

    QIODevice &m_device;
    QChar m_separator;
    QByteArray m_buffer;
    qsizetype m_pos = 0;  // where the next line starts
    qsizetype m_scan = 0; // bytes before it were looked at already
    qsizetype m_maxLine;
    qsizetype m_recordLength = 0; // bytes of the lines of a record not ended yet
    bool m_atEnd = false;
    bool m_done = false;
    Encoding m_encoding = Encoding::Undecided;
    int m_line = 0;         // physical lines read
    int m_encodingLine = 0; // the line that decided the encoding

    // The record being read.
    QStringList m_fields;
    QString m_field;
    int m_recordLine = 1;
    bool m_fieldStarted = false;
    bool m_inQuotes = false;
    bool m_afterQuote = false;
    int m_quoteLine = 0;
};
