/*
 * Stores a report's rows packed in one byte buffer. put() writes each value as a tag byte followed
 * by its payload, and addRow() records in m_starts the offset where each row begins. value() jumps
 * to a row's offset and steps over the values before the wanted field with get(), decoding only
 * the one it returns. Reading field n therefore costs n skips.
 */
#include "report/ReportData.h"

#include <QDate>
#include <QDateTime>

#include <cstring>

namespace {

// Null, Yes and No carry no payload after the tag; Text carries a length and UTF-8 bytes; the
// others carry 8 raw bytes.
enum Tag : char { Null, Text, Whole, Date, DateTime, Real, Yes, No };

// Seven bits per byte, lowest first, with the high bit set while more bytes follow. For example
// 300 is written as 0xAC 0x02.
void putSize(QByteArray &out, quint64 n)
{
    while (n >= 0x80) {
        out.append(char(n | 0x80));
        n >>= 7;
    }
    out.append(char(n));
}

quint64 getSize(const char *&p)
{
    quint64 n = 0;
    int shift = 0;
    for (;;) {
        const auto b = quint8(*p++);
        n |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return n;
        shift += 7;
    }
}

template <typename T>
void putRaw(QByteArray &out, T v)
{
    // The bytes are in the machine's own order; the buffer is read back only by getRaw in the same
    // process.
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

template <typename T>
T getRaw(const char *&p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

void put(QByteArray &out, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        out.append(char(Null));
        return;
    }
    // Every integer type is widened to qint64, a float to double, dates to Julian day numbers and
    // date-times to milliseconds since the epoch. Any other type is stored as its toString() text.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        out.append(char(Whole));
        putRaw<qint64>(out, v.toLongLong());
        return;
    case QMetaType::QDate:
        out.append(char(Date));
        putRaw<qint64>(out, v.toDate().toJulianDay());
        return;
    case QMetaType::QDateTime:
        out.append(char(DateTime));
        putRaw<qint64>(out, v.toDateTime().toMSecsSinceEpoch());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        out.append(char(Real));
        putRaw<double>(out, v.toDouble());
        return;
    case QMetaType::Bool: out.append(char(v.toBool() ? Yes : No)); return;
    default: {
        const QByteArray text = v.toString().toUtf8();
        out.append(char(Text));
        putSize(out, quint64(text.size()));
        out.append(text);
    }
    }
}

// Reads one value, or only steps over it when `skip`.
QVariant get(const char *&p, bool skip)
{
    switch (Tag(*p++)) {
    case Null: return {};
    case Text: {
        const auto n = qsizetype(getSize(p));
        const char *s = p;
        p += n;
        return skip ? QVariant() : QVariant(QString::fromUtf8(s, n));
    }
    case Whole: return QVariant(getRaw<qint64>(p));
    case Date: return QVariant(QDate::fromJulianDay(getRaw<qint64>(p)));
    case DateTime: return QVariant(QDateTime::fromMSecsSinceEpoch(getRaw<qint64>(p)));
    case Real: return QVariant(getRaw<double>(p));
    case Yes: return QVariant(true);
    case No: return QVariant(false);
    }
    return {};
}

} // namespace

int ReportData::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void ReportData::addRow(const QVariantList &values)
{
    // Each row writes exactly as many values as there are fields; QVariantList::value gives a null
    // variant past the list's end.
    m_starts.append(m_bytes.size());
    for (int i = 0; i < m_fields.size(); ++i)
        put(m_bytes, values.value(i));
}

QVariant ReportData::value(int row, int field) const
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= m_fields.size())
        return {};
    const char *p = m_bytes.constData() + m_starts.at(row);
    // Skipped values are stepped over without building strings, so a text ahead of the wanted
    // field costs no decoding.
    for (int i = 0; i < field; ++i)
        get(p, true);
    return get(p, false);
}
