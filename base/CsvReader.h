#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads delimited text as RFC 4180 describes it, with the separator of the program's lists (";"):
// a field in double quotes may hold the separator, line ends and doubled quotes; records end at
// CR LF, LF or a lone CR; the last record may lack its line end. Empty lines are skipped.
class CsvReader
{
public:
    struct Record
    {
        int line; // where the record starts, counting from 1
        QStringList fields;
    };

    // Throws DataError naming the line of a quoted field that is not closed properly.
    static QList<Record> parse(const QString &text, QChar separator = QLatin1Char(';'));

    // Reads and decodes the file (UTF-8 or Windows-1252, see decodeUtf8OrWindows1252) and parses it.
    static QList<Record> readFile(const QString &path, QChar separator = QLatin1Char(';'));
};
