#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// Writes delimited text that a spreadsheet set up for Italy opens by a double click: fields separated
// by ";", UTF-8 after a byte order mark (without it the spreadsheet takes the bytes for its own code
// page and garbles the accents), records ended by CR LF, and a field in double quotes, its quotes
// doubled, when it holds the separator, a quote or a line end (RFC 4180). CsvReader reads it back.
// Records are buffered and written in blocks, so a million rows stream through a small buffer.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice &device, QChar separator = QLatin1Char(';'));
    ~CsvWriter(); // writes what is buffered; call flush() to learn whether it reached the device

    CsvWriter(const CsvWriter &) = delete;
    CsvWriter &operator=(const CsvWriter &) = delete;

    // False once a write to the device failed; every later call does nothing.
    bool write(const QStringList &fields);
    bool flush();
    bool ok() const { return m_ok; }

    // One field as it is written.
    static QString field(const QString &value, QChar separator = QLatin1Char(';'));

    // A whole file for "Esporta": `header`, then every record `rows` hands to the sink it is given (the
    // sink answers false once the run is to end), written through a temporary file renamed over `path`
    // at the end, so a failed or stopped run leaves an earlier file as it was. `progress(done)` is told
    // after every block of records and at the end; false stops the run.
    enum class Outcome { Written, Stopped, Failed };
    using RecordSink = std::function<bool(const QStringList &fields)>;
    static Outcome writeFile(const QString &path, const QStringList &header, const std::function<void(const RecordSink &)> &rows,
                             const std::function<bool(qint64 done)> &progress, qint64 *written);

private:
    QIODevice &m_device;
    QChar m_separator;
    QByteArray m_buffer;
    bool m_ok = true;
};
