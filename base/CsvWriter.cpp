/*
 * Formats each value as ';'-separated UTF-8 and gathers whole records in m_buffer, which goes to
 * the device once it reaches BlockBytes, on flush and at destruction. write turns texts into
 * variants, so both entry points pass through writeValues and the QVariant form of field; that
 * form sends texts on to the QString form, which guards formulas and quotes the text.
 */
#include "base/CsvWriter.h"

#include <QDate>
#include <QIODevice>

namespace {
// The buffer is written out once it holds this many bytes (64 KiB).
constexpr qsizetype BlockBytes = 1 << 16;
}

CsvWriter::CsvWriter(QIODevice &device, QChar separator) : m_device(device), m_separator(separator)
{
    m_buffer.reserve(BlockBytes + 4096);
    // The byte order mark comes before any record and goes out with the first flush, so an export
    // with no rows still holds it.
    m_buffer.append("\xEF\xBB\xBF");
}

CsvWriter::~CsvWriter()
{
    flush();
}

bool CsvWriter::startsLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r': return true;
    default: return false;
    }
}

QString CsvWriter::field(const QString &text, QChar separator)
{
    // The ' is added before the quoting test, so =a;b becomes "'=a;b" inside double quotes.
    const QString value = startsLikeFormula(text) ? QLatin1Char('\'') + text : text;
    bool quote = false;
    for (QChar c : value) {
        if (c == separator || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool CsvWriter::write(const QStringList &fields)
{
    QVariantList values;
    values.reserve(fields.size());
    for (const QString &f : fields)
        values << f;
    return writeValues(values);
}

QString CsvWriter::field(const QVariant &value, QChar separator)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return value.toString();
    case QMetaType::Double: {
        // The decimal comma of a spreadsheet set up for Italy.
        QString n = QString::number(value.toDouble(), 'g', 15);
        n.replace(QLatin1Char('.'), QLatin1Char(','));
        return n;
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    default: return field(value.toString(), separator);
    }
}

bool CsvWriter::writeValues(const QVariantList &values)
{
    if (!m_ok)
        return false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_buffer.append(QString(m_separator).toUtf8());
        m_buffer.append(field(values.at(i), m_separator).toUtf8());
    }
    m_buffer.append("\r\n");
    // Only whole records are in the buffer, so a flush never splits a record.
    if (m_buffer.size() >= BlockBytes)
        return flush();
    return true;
}

bool CsvWriter::flush()
{
    if (!m_ok)
        return false;
    if (!m_buffer.isEmpty()) {
        // A short write stops all later output: m_ok stays false and the buffered bytes are
        // dropped.
        if (m_device.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.clear();
    }
    return m_ok;
}
