#include "base/CsvWriter.h"

#include "base/DurableFile.h"

#include <QIODevice>

namespace {
constexpr qsizetype BlockBytes = 1 << 16;
}

CsvWriter::CsvWriter(QIODevice &device, QChar separator) : m_device(device), m_separator(separator)
{
    m_buffer.reserve(BlockBytes + 4096);
    m_buffer.append("\xEF\xBB\xBF");
}

CsvWriter::~CsvWriter()
{
    flush();
}

QString CsvWriter::field(const QString &value, QChar separator)
{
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
    if (!m_ok)
        return false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_buffer.append(QString(m_separator).toUtf8());
        m_buffer.append(field(fields.at(i), m_separator).toUtf8());
    }
    m_buffer.append("\r\n");
    if (m_buffer.size() >= BlockBytes)
        return flush();
    return true;
}

bool CsvWriter::flush()
{
    if (!m_ok)
        return false;
    if (!m_buffer.isEmpty()) {
        if (m_device.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.clear();
    }
    return m_ok;
}

CsvWriter::Outcome CsvWriter::writeFile(const QString &path, const QStringList &header, const std::function<void(const RecordSink &)> &rows,
                                        const std::function<bool(qint64 done)> &progress, qint64 *written)
{
    *written = 0;
    DurableFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Outcome::Failed;
    CsvWriter out(file);
    out.write(header);
    bool stopped = false;
    rows([&](const QStringList &fields) {
        if (!out.write(fields))
            return false;
        ++*written;
        if (*written % 2000 == 0 && progress && !progress(*written)) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (stopped) {
        file.cancelWriting();
        return Outcome::Stopped;
    }
    if (!out.flush() || !file.commit())
        return Outcome::Failed;
    if (progress)
        progress(*written);
    return Outcome::Written;
}
