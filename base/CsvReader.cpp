#include "base/CsvReader.h"

#include "base/DataError.h"
#include "base/TextRules.h"

#include <QDir>
#include <QFile>

QList<CsvReader::Record> CsvReader::parse(const QString &text, QChar separator)
{
    QList<Record> records;
    Record current{1, {}};
    QString field;
    bool fieldStarted = false; // something (even an empty quoted field) was read into the record
    int line = 1;
    const qsizetype n = text.size();
    auto endField = [&] {
        current.fields << field;
        field.clear();
    };
    auto endRecord = [&] {
        endField();
        // A line holding nothing at all is not a record.
        if (fieldStarted || current.fields.size() > 1 || !current.fields.first().isEmpty())
            records << current;
        current = Record{line, {}};
        fieldStarted = false;
    };
    // A line end at i (CR LF, LF or CR): its length, 0 when there is none.
    auto lineEndAt = [&](qsizetype i) -> qsizetype {
        if (text.at(i) == QLatin1Char('\n'))
            return 1;
        if (text.at(i) == QLatin1Char('\r'))
            return i + 1 < n && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1;
        return 0;
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quoted field, up to the quote that is not doubled.
            const int startLine = line;
            fieldStarted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text.at(i);
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (const qsizetype end = lineEndAt(i)) {
                    field += text.mid(i, end);
                    i += end;
                    ++line;
                    continue;
                }
                field += q;
                ++i;
            }
            if (!closed)
                throw DataError(QStringLiteral("Riga %1: virgolette aperte e mai chiuse").arg(startLine));
            if (i < n && text.at(i) != separator && !lineEndAt(i))
                throw DataError(QStringLiteral("Riga %1: testo dopo le virgolette di chiusura di un campo").arg(line));
            continue;
        }
        if (c == separator) {
            endField();
            fieldStarted = true;
            ++i;
            continue;
        }
        if (const qsizetype end = lineEndAt(i)) {
            i += end;
            ++line;
            endRecord();
            continue;
        }
        field += c;
        ++i;
    }
    if (fieldStarted || !field.isEmpty())
        endRecord();
    return records;
}

QList<CsvReader::Record> CsvReader::readFile(const QString &path, QChar separator)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Impossibile leggere il file %1").arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DataError(QStringLiteral("Impossibile leggere il file %1").arg(QDir::toNativeSeparators(path)));
    return parse(decodeUtf8OrWindows1252(bytes), separator);
}
