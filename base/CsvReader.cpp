/*
 * Reads ';'-separated text into records that carry their starting line number, in two ways. parse
 * works on a whole string in memory, with all of its state local. The streaming path runs next,
 * then readLine (cuts one physical line out of a byte buffer filled in 64 KiB chunks), then decode
 * (settles UTF-8 or Windows-1252 for the whole file), then feed (moves the quote state forward one
 * character at a time), and finally endRecord. The record being read lives in member fields, so a
 * quoted field may span many calls to feed. readFile opens a file and drains next.
 */
#include "base/CsvReader.h"

#include "base/DataError.h"
#include "base/TextRules.h"

#include "base/Windows1252.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

QList<CsvReader::Record> CsvReader::parse(const QString &text, QChar separator)
{
    QList<Record> records;
    // current.line is the line the record starts on; endRecord resets it with the line count
    // already advanced past the line end just read.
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
        // fieldStarted is set by a separator or an opening quote, so ";" or "" is kept as a record
        // while a bare empty line is not.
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
        // A quote opens a quoted field only at the start of a field; inside plain text, as in
        // ab"c, it is kept as an ordinary character.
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
                // Line ends inside quotes stay in the field as written, with CR LF as two
                // characters. They are still counted, so later records keep correct line numbers.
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
            // After the closing quote only a separator, a line end or the end of the text may
            // follow: "a"b is refused.
            if (i < n && text.at(i) != separator && !lineEndAt(i))
                throw DataError(QStringLiteral("Riga %1: testo dopo le virgolette di chiusura di un campo").arg(line));
            // The separator or line end is left to the branches below, which end the field or the
            // record.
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
    // The last record, without a line end, is kept when anything was read into it.
    if (fieldStarted || !field.isEmpty())
        endRecord();
    return records;
}

QList<CsvReader::Record> CsvReader::readFile(const QString &path, QChar separator)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Impossibile leggere il file %1").arg(QDir::toNativeSeparators(path)));
    // Goes through the streaming reader, so a file also gets the encoding check and the length
    // limit, which parse, working on text already decoded, does not apply.
    CsvReader reader(file, separator);
    QList<Record> records;
    Record r;
    while (reader.next(&r))
        records << r;
    return records;
}

CsvReader::CsvReader(QIODevice &device, QChar separator, qsizetype maxLine) : m_device(device), m_separator(separator), m_maxLine(maxLine)
{
}

bool CsvReader::readLine(QByteArray *line)
{
    constexpr qint64 Chunk = 64 * 1024;
    for (;;) {
        // A line end in what is buffered, looked for only in the bytes not yet looked at (a CR at the
        // very end waits for the byte after it).
        for (; m_scan < m_buffer.size(); ++m_scan) {
            const char c = m_buffer.at(m_scan);
            if (c == '\n' || c == '\r') {
                if (c == '\r' && m_scan + 1 == m_buffer.size() && !m_atEnd)
                    break;
                qsizetype end = m_scan + 1;
                // CR LF counts as one line end, and the returned line keeps its end bytes; feed
                // treats them as the end of the record.
                if (c == '\r' && end < m_buffer.size() && m_buffer.at(end) == '\n')
                    ++end;
                *line = m_buffer.mid(m_pos, end - m_pos);
                m_pos = m_scan = end;
                return true;
            }
        }
        // m_scan - m_pos is the length of the line so far, still without an end. The check runs
        // after each scan, so a file with no line ends is refused once it passes m_maxLine rather
        // than being buffered whole. m_line + 1 is the line being read, which is not counted yet.
        if (m_scan - m_pos > m_maxLine)
            throw DataError(QStringLiteral("Riga %1: più lunga di %2 caratteri, nessuna riga valida lo è; il file non sembra "
                                           "un elenco separato da punto e virgola")
                                .arg(m_line + 1)
                                .arg(m_maxLine));
        // At the end of the device, what remains is a last line without its end; false only when
        // nothing remains.
        if (m_atEnd) {
            if (m_pos >= m_buffer.size())
                return false;
            *line = m_buffer.mid(m_pos);
            m_pos = m_scan = m_buffer.size();
            return true;
        }
        // What is kept is at most one line being read, so the buffer stays small.
        m_buffer.remove(0, m_pos);
        m_scan -= m_pos;
        m_pos = 0;
        // An empty read marks the end; next then checks the file's error state to tell a failed
        // read from a real end.
        const QByteArray more = m_device.read(Chunk);
        if (more.isEmpty())
            m_atEnd = true;
        m_buffer += more;
    }
}

QString CsvReader::decode(const QByteArray &line)
{
    QByteArrayView bytes(line);
    if (m_line == 1 && bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
        m_encoding = Encoding::Utf8;
        m_encodingLine = 1;
    }
    bool ascii = true;
    for (const char c : bytes) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Plain ASCII lines decide nothing, because both encodings read them the same way.
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    const bool isUtf8 = !utf8.hasError();
    if (m_encoding == Encoding::Undecided) {
        m_encoding = isUtf8 ? Encoding::Utf8 : Encoding::Windows1252;
        m_encodingLine = m_line;
    } else if (isUtf8 != (m_encoding == Encoding::Utf8)) {
        const auto name = [](bool utf) { return utf ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252"); };
        throw DataError(QStringLiteral("Riga %1: il testo è in %2 mentre il file, dalla riga %3, è in %4; salvare il file "
                                       "tutto in una sola codifica")
                            .arg(m_line)
                            .arg(name(isUtf8))
                            .arg(m_encodingLine)
                            .arg(name(!isUtf8)));
    }
    return isUtf8 ? asUtf8 : Windows1252::decode(bytes.toByteArray());
}

bool CsvReader::next(Record *record)
{
    QByteArray raw;
    while (!m_done) {
        // At the end, a read error is reported first, then a quote never closed, and only then is
        // a last record without a line end returned.
        if (!readLine(&raw)) {
            m_done = true;
            if (const auto *file = qobject_cast<QFileDevice *>(&m_device); file && file->error() != QFileDevice::NoError)
                throw DataError(QStringLiteral("Impossibile leggere il file"));
            if (m_inQuotes)
                throw DataError(QStringLiteral("Riga %1: virgolette aperte e mai chiuse").arg(m_quoteLine));
            // endRecord returns false when the last line holds nothing, and next then returns
            // false as well.
            if (m_fieldStarted || !m_field.isEmpty())
                return endRecord(record);
            return false;
        }
        // Counted before decoding, so decode and feed report the line just read by its number.
        ++m_line;
        // feed stops at the first line-end character, which is the last of each line except the
        // final one, so at most one record ends per physical line and the LF of a CR LF is never
        // looked at.
        if (feed(decode(raw), record)) {
            m_recordLength = 0;
            return true;
        }
        // A quoted field that runs on over lines is bounded as one line is.
        m_recordLength = m_inQuotes ? m_recordLength + raw.size() : 0;
        if (m_recordLength > m_maxLine)
            throw DataError(QStringLiteral("Riga %1: un campo tra virgolette prosegue per più di %2 caratteri, nessun campo "
                                           "valido lo fa; controllare le virgolette")
                                .arg(m_recordLine)
                                .arg(m_maxLine));
    }
    return false;
}

bool CsvReader::endRecord(Record *record)
{
    m_fields << m_field;
    m_field.clear();
    // A line holding nothing at all is not a record.
    const bool kept = m_fieldStarted || m_fields.size() > 1 || !m_fields.first().isEmpty();
    if (kept)
        *record = Record{m_recordLine, m_fields};
    m_fields.clear();
    m_fieldStarted = false;
    m_afterQuote = false;
    // The next record starts on the line after the one just counted; a record that is not kept
    // still resets all of this state.
    m_recordLine = m_line + 1;
    return kept;
}

bool CsvReader::feed(const QString &text, Record *record)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Inside quotes every character except a quote goes into the field, line ends included,
        // which is how a field spans several physical lines.
        if (m_inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    m_field += QLatin1Char('"');
                    ++i;
                } else {
                    m_inQuotes = false;
                    m_afterQuote = true;
                }
            } else {
                m_field += c;
            }
            continue;
        }
        const bool lineEnd = c == QLatin1Char('\r') || c == QLatin1Char('\n');
        // As in parse, only a separator or a line end may follow a closing quote; a separator
        // clears m_afterQuote.
        if (m_afterQuote && c != m_separator && !lineEnd)
            throw DataError(QStringLiteral("Riga %1: testo dopo le virgolette di chiusura di un campo").arg(m_line));
        if (lineEnd)
            return endRecord(record); // the line's end is the last of its characters
        // A quote opens quoted text only at the start of a field; m_quoteLine keeps its line so
        // that a quote never closed can be reported by that line.
        if (c == QLatin1Char('"') && m_field.isEmpty()) {
            m_inQuotes = true;
            m_fieldStarted = true;
            m_quoteLine = m_line;
            continue;
        }
        if (c == m_separator) {
            m_fields << m_field;
            m_field.clear();
            m_fieldStarted = true;
            m_afterQuote = false;
            continue;
        }
        m_field += c;
    }
    return false;
}
