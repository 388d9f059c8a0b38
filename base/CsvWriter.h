#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>


class QIODevice;

// Writes delimited text that a spreadsheet set up for Italy opens by a double click: fields separated
// by ";", UTF-8 after a byte order mark (without it the spreadsheet takes the bytes for its own code
// page and garbles the accents), records ended by CR LF, and a field in double quotes, its quotes
// doubled, when it holds the separator, a quote or a line end (RFC 4180). CsvReader reads it back.
// Records are buffered and written in blocks, so a million rows stream through a small buffer.
//
// A spreadsheet evaluates a cell that starts with = + - @ (or TAB or CR) as a formula, quoted or not:
// a text that starts so is written after a ' (the usual defence against formula injection), so a
// name such as =HYPERLINK(…) stays a name. Only values that are numbers (not texts made of digits)
// go out bare, and a number cannot carry a formula.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice &device, QChar separator = QLatin1Char(';'));
    ~CsvWriter(); // writes what is buffered; call flush() to learn whether it reached the device

    CsvWriter(const CsvWriter &) = delete;
    CsvWriter &operator=(const CsvWriter &) = delete;

    // False once a write to the device failed; every later call does nothing.
    bool write(const QStringList &fields);
    // Values by their type: whole and decimal numbers as numbers (decimal comma), dates as dd/MM/yyyy
    // (a missing date as an empty field), anything else as text.
    bool writeValues(const QVariantList &values);
    bool flush();
    bool ok() const { return m_ok; }

    // One text field as it is written.
    static QString field(const QString &value, QChar separator = QLatin1Char(';'));
    // One value as it is written (see writeValues).
    static QString field(const QVariant &value, QChar separator = QLatin1Char(';'));
    // True when a spreadsheet would take a text starting so for a formula.
    static bool startsLikeFormula(const QString &text);

private:
    QIODevice &m_device;
    QChar m_separator;
    QByteArray m_buffer;
    bool m_ok = true;
};
