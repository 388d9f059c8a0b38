#include "data/repair/PageReader.h"

#include "base/Windows1252.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/sqlite/PageChecksum.h"

#include <QDate>

#include <QHash>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The layout read here is SQLite's documented database file format: a 100-byte header on page 1, then
// b-tree pages (a page header, an array of cell pointers, cells), overflow pages chained by their first
// four bytes, and the freelist (trunk pages listing leaf pages). Integers are big-endian.

namespace {

constexpr unsigned char TableInterior = 0x05;
constexpr unsigned char TableLeaf = 0x0D;
constexpr unsigned char IndexInterior = 0x02;
constexpr unsigned char IndexLeaf = 0x0A;

quint32 be16(const unsigned char *p)
{
    return (quint32(p[0]) << 8) | p[1];
}

quint32 be32(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// A varint of one to nine bytes; 0 when it runs past `end`.
int readVarint(const unsigned char *p, const unsigned char *end, qint64 *value)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i) {
        if (p + i >= end)
            return 0;
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            *value = qint64(v);
            return i + 1;
        }
    }
    if (p + 8 >= end)
        return 0;
    *value = qint64((v << 8) | p[8]);
    return 9;
}

// Bytes a value of this serial type takes; -1 for the reserved types.
qint64 serialSize(qint64 type)
{
    static const int fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
    if (type < 0)
        return -1;
    if (type < 12)
        return fixed[type];
    return (type - 12) / 2;
}

bool isIntegerType(qint64 t)
{
    return (t >= 1 && t <= 6) || t == 8 || t == 9;
}

bool isTextType(qint64 t)
{
    return t >= 13 && (t & 1);
}

// The value of an integer serial type (1 to 6, 8, 9).
qint64 integerValue(qint64 type, const unsigned char *p)
{
    if (type == 8 || type == 9)
        return type - 8;
    const int n = int(serialSize(type));
    qint64 v = (p[0] & 0x80) ? -1 : 0; // sign-extended
    for (int i = 0; i < n; ++i)
        v = qint64((quint64(v) << 8) | p[i]);
    return v;
}

QVariant decodeValue(qint64 type, const unsigned char *p)
{
    if (type == 0)
        return {};
    if (isIntegerType(type))
        return QVariant(qlonglong(integerValue(type, p)));
    if (isTextType(type))
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(p), qsizetype(serialSize(type))));
    if (type == 7) {
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | p[i];
        double d;
        static_assert(sizeof d == sizeof bits);
        memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    return QVariant(QByteArray(reinterpret_cast<const char *>(p), qsizetype(serialSize(type))));
}

// A record's serial types and where each value begins; false unless the header and the values fill the
// payload exactly.
bool splitRecord(const QByteArray &payload, std::vector<qint64> *types, std::vector<qint64> *offsets)
{
    const auto *p = reinterpret_cast<const unsigned char *>(payload.constData());
    const qint64 size = payload.size();
    qint64 headerSize = 0;
    int n = readVarint(p, p + size, &headerSize);
    if (!n || headerSize < n || headerSize > size)
        return false;
    types->clear();
    offsets->clear();
    qint64 at = n;
    qint64 body = headerSize;
    while (at < headerSize) {
        qint64 t = 0;
        const int m = readVarint(p + at, p + headerSize, &t);
        if (!m)
            return false;
        at += m;
        const qint64 s = serialSize(t);
        if (s < 0)
            return false;
        types->push_back(t);
        offsets->push_back(body);
        body += s;
        if (body > size)
            return false;
    }
    return at == headerSize && body == size;
}

Stored storedAs(qint64 serialType)
{
    if (serialType == 0)
        return Stored::Null;
    if (isIntegerType(serialType))
        return Stored::Integer;
    if (serialType == 7)
        return Stored::Real;
    if (isTextType(serialType))
        return Stored::Text;
    return Stored::Blob;
}

// Valid UTF-8 of characters that Windows-1252 holds, without control characters but tab and line ends.
bool textFits(const unsigned char *b, qsizetype n)
{
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }
        char32_t cp = 0;
        int more = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            more = 2;
        } else {
            return false; // a stray byte, or a character beyond U+FFFF, which Windows-1252 does not hold
        }
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if (more == 2 && cp < 0x800)
            return false; // overlong
        if ((cp < 0xA0 || cp > 0xFF) && !Windows1252::canEncode(QString(QChar(char16_t(cp)))))
            return false;
        i += 1 + more;
    }
    return true;
}

bool dateFits(const unsigned char *b, qsizetype n)
{
    if (n != 10 || b[4] != '-' || b[7] != '-')
        return false;
    int parts[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, to[3] = {4, 7, 10};
    for (int k = 0; k < 3; ++k) {
        for (int i = from[k]; i < to[k]; ++i) {
            if (b[i] < '0' || b[i] > '9')
                return false;
            parts[k] = parts[k] * 10 + (b[i] - '0');
        }
    }
    return QDate::isValid(parts[0], parts[1], parts[2]);
}

} // namespace

bool valueFits(FieldType type, Stored stored, const char *text, qsizetype size)
{
    const auto *b = reinterpret_cast<const unsigned char *>(text);
    switch (type) {
    case FieldType::AutoInc: return stored == Stored::Integer;
    case FieldType::Integer:
    case FieldType::SmallInt: return stored == Stored::Null || stored == Stored::Integer;
    case FieldType::Text: return stored == Stored::Null || (stored == Stored::Text && textFits(b, size));
    case FieldType::Date: return stored == Stored::Null || (stored == Stored::Text && dateFits(b, size));
    }
    return false;
}

bool rowFitsTable(const TableDef &table, qint64 key, const QVariantList &values)
{
    if (key < 1 || values.size() < table.originalFieldCount() || values.size() > table.fields.size())
        return false;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        const FieldType type = table.fields.at(i).type;
        if (type == FieldType::AutoInc && v.toLongLong() != key)
            return false;
        if (v.isNull()) {
            if (!valueFits(type, Stored::Null))
                return false;
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            if (!valueFits(type, Stored::Integer))
                return false;
        } else if (v.typeId() == QMetaType::QString) {
            const QByteArray utf8 = v.toString().toUtf8();
            if (!valueFits(type, Stored::Text, utf8.constData(), utf8.size()))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

PageReader::PageReader(const QString &path, const TableDef &table) : m_table(table), m_file(path)
{
    for (const FieldDef &f : table.fields)
        m_fieldTypes.push_back(f.type);
    m_leastFields = table.originalFieldCount();
    if (!m_file.open(QIODevice::ReadOnly))
        return;
    m_size = m_file.size();
    if (m_size <= 0)
        return;
    m_data = m_file.map(0, m_size);
    if (!m_data)
        return;

    m_filePages = quint32(qMin<qint64>(m_size / Schema::PageSize, 0x7FFFFFFE));
    readHeader(m_data);
    if (!m_headerRead) {
        // The header is gone: the program creates its table files with this page size, and with the
        // reserved bytes of the checksums when a page or two says so.
        m_pageSize = m_usable = Schema::PageSize;
        for (quint32 p = 2; p <= qMin<quint32>(m_filePages, 32) && !m_checksums; ++p)
            m_checksums = PageChecksum::matches(m_data + qint64(p - 1) * m_pageSize, m_pageSize);
        if (m_checksums)
            m_usable = m_pageSize - PageChecksum::Reserved;
    }
    m_filePages = quint32(qMin<qint64>(m_size / m_pageSize, 0x7FFFFFFE));
    m_where.resize(size_t(m_filePages) + 1, nullptr);
    for (quint32 p = 1; p <= m_filePages; ++p)
        m_where[p] = m_data + qint64(p - 1) * m_pageSize;
    m_damaged.assign(size_t(m_filePages) + 1, false);
    m_checked.assign(size_t(m_filePages) + 1, 0);
    m_putRight.assign(size_t(m_filePages) + 1, 0);
    if (m_checksums && m_filePages >= 1) {
        check(1);
        if (m_headerRead && m_where[1] != m_data)
            readHeader(m_where[1]);
    }
    m_pages = m_filePages;
    if (m_headerRead) {
        // The page count of the header is valid when written by the same change as the counter beside it.
        // A count far beyond the file is no truncation but a damaged header.
        const unsigned char *h = m_where.size() > 1 ? m_where[1] : m_data;
        const quint32 count = be32(h + 28);
        if (count > 0 && be32(h + 24) == be32(h + 92) && count <= quint64(m_filePages) * 64 + 1024) {
            m_pages = count;
            m_endKnown = true;
        }
    }
    m_state.assign(size_t(m_pages) + 1, State::Unknown);
    m_parent.assign(size_t(m_pages) + 1, 0);
    readFreelist();
    readSchema();
}

PageReader::~PageReader() = default;

void PageReader::readHeader(const unsigned char *h)
{
    static const char magic[] = "SQLite format 3";
    m_headerRead = false;
    if (m_size < 100 || memcmp(h, magic, 16) != 0)
        return;
    quint32 size = be16(h + 16);
    if (size == 1)
        size = 65536;
    const int reserved = h[20];
    if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0 && int(size) - reserved >= 480) {
        m_headerRead = true;
        m_pageSize = int(size);
        m_usable = int(size) - reserved;
        m_checksums = reserved == PageChecksum::Reserved;
    }
}

const unsigned char *PageReader::page(quint32 number) const
{
    if (number < 1 || number > m_pages || number > m_filePages)
        return nullptr;
    if (!m_unchecked)
        check(number);
    return m_where[number];
}

// The page as it was written, or put right when a single bit of it flipped; otherwise it is damaged.
void PageReader::check(quint32 number) const
{
    if (m_checked[number])
        return;
    m_checked[number] = 1;
    if (!m_checksums || PageChecksum::matches(m_where[number], m_pageSize))
        return;
    const qint64 bit = PageChecksum::singleFlippedBit(m_where[number], m_pageSize);
    if (bit < 0) {
        m_damaged[number] = true;
        return;
    }
    ++m_corrected;
    m_putRight[number] = 1;
    if (bit >= qint64(m_usable) * 8)
        return; // the flip is in the checksum: the page itself is as written
    m_copies.emplace_back(reinterpret_cast<const char *>(m_where[number]), m_pageSize);
    m_copies.back()[bit / 8] = char(m_copies.back()[bit / 8] ^ char(1 << (bit % 8)));
    m_where[number] = reinterpret_cast<const unsigned char *>(m_copies.back().constData());
}

bool PageReader::btreeHeader(quint32 number, unsigned char *type, int *cells) const
{
    const unsigned char *d = page(number);
    if (!d)
        return false;
    const int h = headerOffset(number);
    const unsigned char t = d[h];
    if (t != TableLeaf && t != TableInterior && t != IndexLeaf && t != IndexInterior)
        return false;
    const int n = int(be16(d + h + 3));
    const int pointersEnd = h + ((t == TableInterior || t == IndexInterior) ? 12 : 8) + 2 * n;
    if (pointersEnd > m_usable)
        return false;
    int content = int(be16(d + h + 5));
    if (content == 0)
        content = 65536;
    if (n > 0 && (content < pointersEnd || content > m_usable))
        return false;
    const int freeblock = int(be16(d + h + 1));
    if (freeblock != 0 && (freeblock < pointersEnd || freeblock > m_usable - 4))
        return false;
    if (d[h + 7] > 60) // SQLite defragments a page before its fragments reach this
        return false;
    *type = t;
    *cells = n;
    return true;
}

bool PageReader::interiorChildren(quint32 number, Interior *out) const
{
    unsigned char type = 0;
    int cells = 0;
    if (!btreeHeader(number, &type, &cells) || (type != TableInterior && type != IndexInterior))
        return false;
    const unsigned char *d = page(number);
    const int h = headerOffset(number);
    const int pointersEnd = h + 12 + 2 * cells;
    out->page = number;
    out->children.clear();
    out->dividers.clear();
    out->highestDivider = 0;
    auto valid = [&](quint32 child) { return child >= 2 && child <= m_pages && child != number; };
    for (int i = 0; i < cells; ++i) {
        const int off = int(be16(d + h + 12 + 2 * i));
        if (off < pointersEnd || off + 4 > m_usable)
            return false;
        const quint32 child = be32(d + off);
        if (!valid(child))
            return false;
        out->children.push_back(child);
        if (type == TableInterior) {
            qint64 key = 0;
            if (!readVarint(d + off + 4, d + m_usable, &key))
                return false;
            out->highestDivider = qMax(out->highestDivider, key);
            out->dividers.push_back(key);
        }
    }
    const quint32 right = be32(d + h + 8);
    if (!valid(right))
        return false;
    out->children.push_back(right);
    return true;
}

bool PageReader::readCell(quint32 number, int index, QByteArray *out, qint64 *rowid, std::vector<quint32> *overflow) const
{
    const unsigned char *d = page(number);
    const int h = headerOffset(number);
    const int cells = int(be16(d + h + 3));
    const int off = int(be16(d + h + 8 + 2 * index));
    if (off < h + 8 + 2 * cells || off >= m_usable)
        return false;
    const unsigned char *p = d + off;
    const unsigned char *end = d + m_usable;
    qint64 size = 0;
    int n = readVarint(p, end, &size);
    if (!n || size < 0 || size > qint64(m_pages) * m_usable)
        return false;
    p += n;
    n = readVarint(p, end, rowid);
    if (!n)
        return false;
    p += n;
    // How much of the payload stays on the page, as the file format defines it for table leaves.
    const qint64 maxLocal = m_usable - 35;
    const qint64 minLocal = (qint64(m_usable - 12) * 32 / 255) - 23;
    qint64 local = size;
    if (size > maxLocal) {
        const qint64 k = minLocal + (size - minLocal) % (m_usable - 4);
        local = k <= maxLocal ? k : minLocal;
    }
    if (p + local + (local < size ? 4 : 0) > end)
        return false;
    overflow->clear();
    if (local == size) {
        *out = QByteArray::fromRawData(reinterpret_cast<const char *>(p), qsizetype(size));
        return true;
    }
    *out = QByteArray(reinterpret_cast<const char *>(p), qsizetype(local));
    out->reserve(qsizetype(size));
    quint32 next = be32(p + local);
    qint64 remaining = size - local;
    while (remaining > 0) {
        const unsigned char *o = page(next);
        if (!o || next < 2 || (m_state[next] != State::Unknown && m_state[next] != State::Overflow)
            || std::find(overflow->begin(), overflow->end(), next) != overflow->end())
            return false;
        const qint64 chunk = qMin<qint64>(remaining, m_usable - 4);
        out->append(reinterpret_cast<const char *>(o + 4), qsizetype(chunk));
        remaining -= chunk;
        overflow->push_back(next);
        next = be32(o);
    }
    return next == 0;
}

void PageReader::readFreelist()
{
    if (!m_headerRead)
        return;
    quint32 trunk = be32(m_data + 32);
    const quint32 expected = be32(m_data + 36);
    quint32 counted = 0;
    const quint32 perTrunk = quint32(m_usable / 4 - 2);
    while (trunk != 0) {
        const unsigned char *d = page(trunk);
        if (!d || trunk < 2 || m_state[trunk] == State::Free)
            return;
        const quint32 n = be32(d + 4);
        if (n > perTrunk || counted + 1 + n > expected)
            return;
        for (quint32 i = 0; i < n; ++i) {
            const quint32 leaf = be32(d + 8 + 4 * i);
            if (leaf < 2 || leaf > m_pages)
                return;
        }
        // The whole trunk page reads sound: its pages are free.
        m_state[trunk] = State::Free;
        for (quint32 i = 0; i < n; ++i)
            m_state[be32(d + 8 + 4 * i)] = State::Free;
        counted += 1 + n;
        trunk = be32(d);
    }
    m_freelistRead = counted == expected;
}

void PageReader::claimTree(quint32 root, bool table, const std::function<void(quint32)> &leaf)
{
    std::vector<quint32> stack{root};
    while (!stack.empty()) {
        const quint32 p = stack.back();
        stack.pop_back();
        if (p < 1 || p > m_pages || m_state[p] != State::Unknown)
            continue;
        unsigned char type = 0;
        int cells = 0;
        if (!btreeHeader(p, &type, &cells))
            continue;
        const bool interior = table ? type == TableInterior : type == IndexInterior;
        const bool isLeaf = table ? type == TableLeaf : type == IndexLeaf;
        if (!interior && !isLeaf)
            continue;
        if (interior) {
            Interior i;
            if (!interiorChildren(p, &i))
                continue;
            m_state[p] = State::Other;
            for (quint32 c : i.children) {
                if (!m_parent[c])
                    m_parent[c] = p;
                stack.push_back(c);
            }
        } else {
            m_state[p] = State::Other;
            if (leaf)
                leaf(p);
        }
    }
}

void PageReader::readSchema()
{
    struct Entry
    {
        QString type, name;
        qint64 root = 0;
    };
    QList<Entry> entries;
    QByteArray payload;
    std::vector<quint32> overflow;
    std::vector<qint64> types, offsets;
    auto records = [&](quint32 leafPage, const std::function<void(const QVariantList &)> &use) {
        const int cells = int(be16(page(leafPage) + headerOffset(leafPage) + 3));
        for (int i = 0; i < cells; ++i) {
            qint64 rowid = 0;
            if (!readCell(leafPage, i, &payload, &rowid, &overflow) || !splitRecord(payload, &types, &offsets))
                continue;
            QVariantList values;
            for (size_t c = 0; c < types.size(); ++c)
                values << decodeValue(types[c], reinterpret_cast<const unsigned char *>(payload.constData()) + offsets[c]);
            for (quint32 o : overflow)
                m_state[o] = State::Other;
            use(values);
        }
    };
    // sqlite_master: type, name, tbl_name, rootpage, sql.
    claimTree(1, true, [&](quint32 leaf) {
        records(leaf, [&](const QVariantList &v) {
            if (v.size() == 5 && v.at(3).typeId() == QMetaType::LongLong)
                entries << Entry{v.at(0).toString(), v.at(1).toString(), v.at(3).toLongLong()};
        });
    });
    quint32 sequenceRoot = 0;
    for (const Entry &e : std::as_const(entries)) {
        if (e.root < 1 || e.root > m_pages)
            continue;
        if (e.type == QLatin1String("table") && e.name.compare(m_table.name, Qt::CaseInsensitive) == 0)
            m_root = quint32(e.root);
        else
            m_otherRoots.push_back(quint32(e.root));
        if (e.type == QLatin1String("table") && e.name == QLatin1String("sqlite_sequence"))
            sequenceRoot = quint32(e.root);
    }
    // The other trees of the file: their pages are none of the table's.
    if (sequenceRoot) {
        claimTree(sequenceRoot, true, [&](quint32 leaf) {
            records(leaf, [&](const QVariantList &v) {
                if (v.size() == 2 && v.at(0).toString().compare(m_table.name, Qt::CaseInsensitive) == 0
                    && v.at(1).typeId() == QMetaType::LongLong)
                    m_sequence = qMax(m_sequence, v.at(1).toLongLong());
            });
        });
    }
    for (const Entry &e : std::as_const(entries)) {
        if (e.root >= 1 && e.root <= m_pages && quint32(e.root) != m_root && quint32(e.root) != sequenceRoot) {
            // An index's pages are none of the table's whatever their checksums say, and it is rebuilt.
            m_unchecked = e.type == QLatin1String("index");
            claimTree(quint32(e.root), !m_unchecked, {});
            m_unchecked = false;
        }
    }
}

bool PageReader::decodeRecord(const QByteArray &payload, qint64 rowid, bool decode, QVariantList *values) const
{
    std::vector<qint64> &types = m_types, &offsets = m_offsets;
    // A row written before a column was added lacks it: SQLite reads the missing ones as NULL.
    if (rowid < 1 || !splitRecord(payload, &types, &offsets) || types.size() < size_t(m_leastFields) || types.size() > m_fieldTypes.size())
        return false;
    const char *p = payload.constData();
    for (size_t i = 0; i < types.size(); ++i) {
        const FieldType field = m_fieldTypes[i];
        if (field == FieldType::AutoInc) {
            if (types[i] != 0) // the row's key stands in for it
                return false;
            continue;
        }
        const Stored stored = storedAs(types[i]);
        // A row already kept is only told apart from the records of other tables: its texts are not read.
        const bool fits = !decode && stored == Stored::Text ? field == FieldType::Text || field == FieldType::Date
                                                            : valueFits(field, stored, p + offsets[i], qsizetype(serialSize(types[i])));
        if (!fits)
            return false;
    }
    if (decode && values) {
        values->clear();
        for (size_t i = 0; i < types.size(); ++i) {
            if (m_table.fields.at(qsizetype(i)).type == FieldType::AutoInc)
                *values << QVariant(qlonglong(rowid));
            else
                *values << decodeValue(types[i], reinterpret_cast<const unsigned char *>(p) + offsets[i]);
        }
        while (values->size() < m_table.fields.size())
            *values << QVariant();
    }
    return true;
}

PageReader::Leaf PageReader::inspectLeaf(quint32 number, bool reachable, Cells *keep)
{
    if (keep)
        keep->clear();
    Leaf leaf;
    leaf.page = number;
    leaf.reachable = reachable;
    leaf.cells = int(be16(page(number) + headerOffset(number) + 3));
    QByteArray payload;
    std::vector<quint32> overflow;
    qint64 previous = 0;
    bool rising = true;
    bool overflowDamaged = false;
    for (int i = 0; i < leaf.cells; ++i) {
        qint64 rowid = 0;
        if (!readCell(number, i, &payload, &rowid, &overflow)) {
            leaf.rejected << 0;
            continue;
        }
        rising = rising && rowid > previous;
        previous = rowid;
        if (!decodeRecord(payload, rowid, true, nullptr)) {
            leaf.rejected << rowid;
            continue;
        }
        for (quint32 o : overflow) {
            m_state[o] = State::Overflow;
            overflowDamaged = overflowDamaged || isDamaged(o);
        }
        leaf.local = leaf.local && overflow.empty();
        leaf.keys << rowid;
        if (keep) {
            const char *at = payload.constData();
            if (!overflow.empty()) {
                keep->spilled.push_back(payload);
                at = keep->spilled.back().constData();
            }
            keep->cells.push_back({rowid, at, overflow.empty(), keep->types.size(), int(m_types.size())});
            keep->types.insert(keep->types.end(), m_types.begin(), m_types.end());
            keep->offsets.insert(keep->offsets.end(), m_offsets.begin(), m_offsets.end());
        }
    }
    leaf.consistent = leaf.rejected.isEmpty() && rising && !overflowDamaged && !isDamaged(number) && spaceAccounted(number);
    return leaf;
}

// The cells, the free blocks and the fragmented bytes of a table leaf fill its content area exactly,
// without overlapping: a flipped bit in the page header, in a cell pointer or in a cell's sizes shows.
bool PageReader::spaceAccounted(quint32 number) const
{
    const unsigned char *d = page(number);
    const int h = headerOffset(number);
    const int cells = int(be16(d + h + 3));
    int content = int(be16(d + h + 5));
    if (content == 0)
        content = 65536;
    std::vector<std::pair<int, int>> used; // [begin, end)
    used.reserve(size_t(cells) + 8);
    const qint64 maxLocal = m_usable - 35;
    const qint64 minLocal = (qint64(m_usable - 12) * 32 / 255) - 23;
    for (int i = 0; i < cells; ++i) {
        const int off = int(be16(d + h + 8 + 2 * i));
        if (off < content || off >= m_usable)
            return false;
        qint64 size = 0, rowid = 0;
        const int n1 = readVarint(d + off, d + m_usable, &size);
        const int n2 = n1 ? readVarint(d + off + n1, d + m_usable, &rowid) : 0;
        if (!n2 || size < 0)
            return false;
        qint64 local = size;
        if (size > maxLocal) {
            const qint64 k = minLocal + (size - minLocal) % (m_usable - 4);
            local = k <= maxLocal ? k : minLocal;
        }
        const qint64 length = qMax<qint64>(4, n1 + n2 + local + (local < size ? 4 : 0));
        if (off + length > m_usable)
            return false;
        used.emplace_back(off, off + int(length));
    }
    for (int at = int(be16(d + h + 1)), guard = 0; at != 0; ++guard) {
        if (at < content || at + 4 > m_usable || guard > m_usable / 4)
            return false;
        const int size = int(be16(d + at + 2));
        const int next = int(be16(d + at));
        if (size < 4 || at + size > m_usable || (next != 0 && next <= at + size - 1))
            return false;
        used.emplace_back(at, at + size);
        at = next;
    }
    std::sort(used.begin(), used.end());
    qint64 total = d[h + 7];
    for (size_t i = 0; i < used.size(); ++i) {
        if (i > 0 && used[i].first < used[i - 1].second)
            return false;
        total += used[i].second - used[i].first;
    }
    return total == m_usable - content;
}

void PageReader::emitCells(const Cells &cells, const KnownKey &known, const SoundRow &sound) const
{
    for (const Cells::Cell &c : cells.cells) {
        if (!known || !known(c.rowid))
            sound(c.rowid, Record{c.payload, cells.types.data() + c.first, cells.offsets.data() + c.first, c.count, c.onPage});
    }
}

void PageReader::emitLeaf(const Leaf &leaf, const KnownKey &known, const SoundRow &sound, const Row &row)
{
    const quint32 number = leaf.page;
    QByteArray payload;
    std::vector<quint32> overflow;
    QVariantList values;
    if (leaf.sound && sound) {
        // Every cell of the page was read and checked whole by inspectLeaf.
        for (int i = 0; i < leaf.cells; ++i) {
            qint64 rowid = 0;
            if (!readCell(number, i, &payload, &rowid, &overflow) || known(rowid) || !splitRecord(payload, &m_types, &m_offsets))
                continue;
            sound(rowid, Record{payload.constData(), m_types.data(), m_offsets.data(), int(m_types.size()), overflow.empty()});
        }
        return;
    }
    if (leaf.sound) {
        for (int i = 0; i < leaf.cells; ++i) {
            qint64 rowid = 0;
            if (!readCell(number, i, &payload, &rowid, &overflow) || known(rowid))
                continue;
            if (decodeRecord(payload, rowid, true, &values))
                row(rowid, values, Verdict::Sound);
        }
        return;
    }
    // A damaged page: each key is judged by where its page belongs and by its neighbours on the page.
    std::vector<qint64> keys(size_t(leaf.cells), 0);
    std::vector<bool> readable(size_t(leaf.cells), false);
    for (int i = 0; i < leaf.cells; ++i)
        readable[size_t(i)] = readCell(number, i, &payload, &keys[size_t(i)], &overflow);
    for (int i = 0; i < leaf.cells; ++i) {
        if (!readable[size_t(i)])
            continue;
        qint64 rowid = 0;
        readCell(number, i, &payload, &rowid, &overflow);
        if (!decodeRecord(payload, rowid, true, &values))
            continue;
        bool inOrder = true;
        for (int j = i - 1; j >= 0; --j) {
            if (readable[size_t(j)]) {
                inOrder = keys[size_t(j)] < rowid;
                break;
            }
        }
        for (int j = i + 1; inOrder && j < leaf.cells; ++j) {
            if (readable[size_t(j)]) {
                inOrder = rowid < keys[size_t(j)];
                break;
            }
        }
        bool inPlace = rowid > leaf.low && rowid <= leaf.high;
        if (!leaf.placed) // a page no tree page leads to belongs in a gap of the tree
            inPlace = std::any_of(m_gaps.begin(), m_gaps.end(), [&](const Range &g) { return rowid > g.low && rowid <= g.high; });
        row(rowid, values, inOrder && inPlace ? Verdict::ToCheck : Verdict::Misplaced);
    }
}

void PageReader::walkOurTree(quint32 root, std::vector<quint32> *leaves, QHash<quint32, Range> *ranges)
{
    // Depth first, children in key order, so that the leaves come in key order. Each leaf notes how many
    // unreadable pages the walk met before it: two leaves with the same count have no page between them.
    // Each page carries the keys it may hold, (low, high], from the dividers above it; an interior page
    // whose dividers do not rise inside its own range is damaged, and its range is a gap of the tree.
    struct Item
    {
        quint32 page;
        Range range;
    };
    std::vector<Item> stack{{root, {0, std::numeric_limits<qint64>::max()}}};
    int holes = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        const quint32 p = item.page;
        stack.pop_back();
        unsigned char type = 0;
        int cells = 0;
        Interior i;
        bool intact = p >= 1 && p <= m_pages && m_state[p] == State::Unknown && !isDamaged(p) && btreeHeader(p, &type, &cells)
                      && (type == TableInterior || type == TableLeaf) && (type != TableInterior || interiorChildren(p, &i));
        if (intact && type == TableInterior) {
            qint64 previous = item.range.low;
            for (qint64 divider : i.dividers) {
                intact = intact && divider > previous && divider <= item.range.high;
                previous = divider;
            }
        }
        if (!intact) {
            ++holes;
            m_gaps << item.range;
            continue;
        }
        if (type == TableInterior) {
            m_state[p] = State::OurInterior;
            for (size_t c = i.children.size(); c-- > 0;) {
                const quint32 child = i.children[c];
                if (!m_parent[child])
                    m_parent[child] = p;
                const Range r{c == 0 ? item.range.low : i.dividers[c - 1], c < i.dividers.size() ? i.dividers[c] : item.range.high};
                stack.push_back({child, r});
            }
            m_interiors << i;
        } else {
            m_state[p] = State::OurLeaf;
            m_holesBefore.insert(p, holes);
            leaves->push_back(p);
            ranges->insert(p, item.range);
        }
    }
    m_holesInTree = holes;
}

bool PageReader::looksLikeFreelistTrunk(quint32 number) const
{
    const unsigned char *d = page(number);
    if (!d)
        return false;
    const quint32 next = be32(d);
    const quint32 n = be32(d + 4);
    if (next > m_pages || n > quint32(m_usable / 4 - 2) || (next == 0 && n == 0))
        return false;
    for (quint32 k = 0; k < n; ++k) {
        const quint32 leaf = be32(d + 8 + 4 * k);
        if (leaf < 2 || leaf > m_pages)
            return false;
    }
    return true;
}

void PageReader::scan(const KnownKey &known, const Row &row, const std::function<void(int)> &progress)
{
    scan(known, SoundRow(), row, progress);
}

int PageReader::bindSound(sqlite3_stmt *statement, int first, qint64 key, const Record &record) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(record.payload);
    const int n = record.count;
    for (int i = 0; i < n; ++i) {
        const qint64 type = record.types[i];
        const unsigned char *v = p + record.offsets[i];
        const int at = first + i;
        if (m_fieldTypes[size_t(i)] == FieldType::AutoInc)
            sqlite3_bind_int64(statement, at, key);
        else if (type == 0)
            sqlite3_bind_null(statement, at);
        else if (isTextType(type))
            sqlite3_bind_text(statement, at, reinterpret_cast<const char *>(v), int(serialSize(type)),
                              record.onPage ? SQLITE_STATIC : SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(statement, at, integerValue(type, v)); // the columns hold integers only
    }
    // A row written before a column was added lacks it: NULL, as SQLite reads it.
    for (int i = n; i < m_table.fields.size(); ++i)
        sqlite3_bind_null(statement, first + i);
    return int(m_table.fields.size());
}

StoredValue PageReader::value(qint64 key, const Record &record, int field) const
{
    if (m_fieldTypes[size_t(field)] == FieldType::AutoInc)
        return {Stored::Integer, key, nullptr, 0};
    if (field >= record.count)
        return {};
    const qint64 type = record.types[field];
    const char *v = record.payload + record.offsets[field];
    const Stored stored = storedAs(type);
    if (stored == Stored::Integer)
        return {stored, integerValue(type, reinterpret_cast<const unsigned char *>(v)), nullptr, 0};
    return {stored, 0, v, qsizetype(serialSize(type))};
}

void PageReader::scan(const KnownKey &known, const SoundRow &sound, const Row &row, const std::function<void(int)> &progress)
{
    scan(Handlers{known, {}, {}, {}, sound, row, progress});
}

void PageReader::scan(const Handlers &h)
{
    const KnownKey &known = h.known;
    const SoundRow &sound = h.sound;
    const Row &row = h.row;
    const std::function<void(int)> &progress = h.progress;
    if (!m_data) {
        if (h.treeRead)
            h.treeRead();
        return;
    }
    auto report = [&](quint64 done, quint64 total) {
        if (progress)
            progress(int(done * 100 / qMax<quint64>(total, 1)));
    };
    std::vector<quint32> treeLeaves;
    QHash<quint32, Range> ranges;
    if (m_root)
        walkOurTree(m_root, &treeLeaves, &ranges);
    else
        m_gaps << Range{0, std::numeric_limits<qint64>::max()};
    const quint32 last = qMin(m_pages, m_filePages);
    const quint64 work = 2 * treeLeaves.size() + last;
    quint64 done = 0;
    for (quint32 p : treeLeaves) {
        Leaf leaf = inspectLeaf(p, true, (sound && !h.page) || h.taken ? &m_cells : nullptr);
        const Range r = ranges.value(p);
        leaf.low = r.low;
        leaf.high = r.high;
        leaf.placed = true;
        leaf.sound = leaf.consistent && std::all_of(leaf.keys.begin(), leaf.keys.end(), [&](qint64 k) { return k > r.low && k <= r.high; });
        // The tree's sound leaves come first in key order: their rows are handed over at once (or the
        // page whole), unless the caller waits for the whole tree to be read.
        if (leaf.sound && h.page) {
            leaf.emitted = leaf.local && h.page(page(p), leaf.keys);
            if (leaf.emitted && h.taken)
                emitCells(m_cells, {}, h.taken);
        } else if (leaf.sound && sound) {
            emitCells(m_cells, known, sound);
            leaf.emitted = true;
        }
        m_leaves << leaf;
        if (++done % 256 == 0)
            report(done, work);
    }
    if (h.treeRead)
        h.treeRead();
    if (!m_freelistRead) {
        // The header does not lead to the freelist: its trunk pages still tell themselves and the free pages
        // they list, whose stale rows must not come back.
        for (quint32 p = 2; p <= last; ++p) {
            if (m_state[p] != State::Unknown || !looksLikeFreelistTrunk(p))
                continue;
            const unsigned char *d = page(p);
            m_state[p] = State::Free;
            for (quint32 k = 0, n = be32(d + 4); k < n; ++k) {
                if (m_state[be32(d + 8 + 4 * k)] == State::Unknown)
                    m_state[be32(d + 8 + 4 * k)] = State::Free;
            }
        }
    }
    // Pages no intact page of a tree leads to: their parent is damaged, or they belong to nothing.
    QList<Interior> orphanInteriors;
    const qsizetype firstOrphan = m_leaves.size();
    for (quint32 p = 1; p <= last; ++p) {
        if (++done % 1024 == 0)
            report(done, work);
        if (m_state[p] != State::Unknown)
            continue;
        unsigned char type = 0;
        int cells = 0;
        if (!btreeHeader(p, &type, &cells))
            continue;
        if (type == TableLeaf) {
            Leaf leaf = inspectLeaf(p, false);
            if (!leaf.keys.isEmpty()) {
                m_state[p] = State::OurLeaf;
                m_leaves << leaf;
            } else {
                m_state[p] = State::Other;
            }
        } else if (type == TableInterior) {
            Interior i;
            if (interiorChildren(p, &i))
                orphanInteriors << i;
            m_state[p] = State::Other;
        } else {
            m_state[p] = State::Other;
        }
    }
    // A page no tree page leads to is sound when it is consistent, lies whole inside one gap of the tree
    // and shares no key range with another such page (a stale copy of a page is not told from its
    // successor).
    std::vector<qsizetype> orphans;
    for (qsizetype k = firstOrphan; k < m_leaves.size(); ++k) {
        Leaf &l = m_leaves[k];
        if (!l.consistent)
            continue;
        const qint64 low = l.keys.first(), high = l.keys.last();
        for (const Range &g : std::as_const(m_gaps)) {
            if (low > g.low && high <= g.high) {
                l.sound = true;
                l.low = g.low;
                l.high = g.high;
                l.placed = true;
            }
        }
        if (l.sound)
            orphans.push_back(k);
    }
    std::sort(orphans.begin(), orphans.end(),
              [&](qsizetype a, qsizetype b) { return m_leaves[a].keys.first() < m_leaves[b].keys.first(); });
    for (size_t k = 1; k < orphans.size(); ++k) {
        Leaf &a = m_leaves[orphans[k - 1]], &b = m_leaves[orphans[k]];
        if (b.keys.first() <= a.keys.last()) {
            a.sound = false;
            b.sound = false;
        }
    }
    // Sound pages first, so that a row of a damaged page never takes the place of a sound one.
    for (const Leaf &l : std::as_const(m_leaves)) {
        if (l.sound && !l.emitted)
            emitLeaf(l, known, sound, row);
        if (++done % 256 == 0)
            report(done, work);
    }
    for (const Leaf &l : std::as_const(m_leaves)) {
        if (!l.sound)
            emitLeaf(l, known, sound, row);
    }

    // An interior page whose parent is lost is the table's when it leads to the table's pages.
    for (bool changed = true; changed;) {
        changed = false;
        for (qsizetype k = 0; k < orphanInteriors.size(); ++k) {
            const Interior &i = orphanInteriors.at(k);
            const bool ours = std::any_of(i.children.begin(), i.children.end(),
                                          [&](quint32 c) { return m_state[c] == State::OurLeaf || m_state[c] == State::OurInterior; });
            if (!ours)
                continue;
            m_state[i.page] = State::OurInterior;
            for (quint32 c : i.children) {
                if (!m_parent[c] || m_state[m_parent[c]] != State::OurInterior)
                    m_parent[c] = i.page;
            }
            m_interiors << i;
            orphanInteriors.removeAt(k--);
            changed = true;
        }
    }
    for (const Leaf &l : std::as_const(m_leaves)) {
        if (!l.keys.isEmpty())
            m_highestKey = qMax(m_highestKey, *std::max_element(l.keys.begin(), l.keys.end()));
    }
    for (const Interior &i : std::as_const(m_interiors))
        m_highestKey = qMax(m_highestKey, i.highestDivider);
    report(work, work);
}

qint64 PageReader::missingRows(const KnownKey &known) const
{
    if (!m_data)
        return -1;
    qint64 lostCells = 0;
    struct Span
    {
        quint32 page;
        qint64 low, high;
        int count, cells;
    };
    std::vector<Span> spans;
    for (const Leaf &l : m_leaves) {
        for (qint64 k : l.rejected) {
            if (k == 0 || !known(k))
                ++lostCells;
        }
        if (!l.keys.isEmpty()) {
            const auto [low, high] = std::minmax_element(l.keys.begin(), l.keys.end());
            spans.push_back({l.page, *low, *high, int(l.keys.size()), l.cells});
        }
    }
    // The pages that are missing or unreadable and could have been the table's.
    const quint32 lockPage = quint32(1073741824 / m_pageSize + 1);
    std::vector<quint32> lost;
    for (quint32 p = 2; p <= m_pages; ++p) {
        if (m_state[p] == State::Unknown && p != lockPage && std::find(m_otherRoots.begin(), m_otherRoots.end(), p) == m_otherRoots.end()
            && !(m_parent[p] && m_state[m_parent[p]] == State::Other))
            lost.push_back(p);
    }
    if (spans.empty()) {
        // No row of the table is left on any page: nothing was lost only if its root is an empty leaf.
        const bool emptyRoot = m_root && m_state[m_root] == State::OurLeaf;
        return emptyRoot || lost.empty() ? lostCells : -1;
    }
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.low < b.low; });

    // Keys missing between the leaves, at the rate at which the readable leaves hold keys. A gap between two
    // leaves that the intact tree shows side by side, or before the first and after the last leaf of an
    // intact edge of the tree, is left by rows deleted long ago, not by a lost page.
    auto holesBefore = [&](quint32 page) { return m_holesBefore.value(page, -1); };
    qint64 counted = 0, covered = 0, gaps = 0, maxCells = 0;
    if (holesBefore(spans.front().page) != 0)
        gaps += spans.front().low - 1;
    for (size_t i = 0; i < spans.size(); ++i) {
        counted += spans[i].count;
        covered += spans[i].high - spans[i].low + 1;
        maxCells = qMax<qint64>(maxCells, spans[i].cells);
        if (i + 1 < spans.size()) {
            const int a = holesBefore(spans[i].page), b = holesBefore(spans[i + 1].page);
            if (a < 0 || a != b)
                gaps += qMax<qint64>(0, spans[i + 1].low - spans[i].high - 1);
        }
    }
    const double density = double(counted) / double(qMax<qint64>(covered, 1));
    const qint64 upper = qMax(m_sequence, m_highestKey);
    const qint64 tail = holesBefore(spans.back().page) == m_holesInTree ? 0 : qMax<qint64>(0, upper - spans.back().high);

    // What the lost pages could have held, a full leaf each, except a page that only an interior page
    // above other interior pages names, and the table's root when other leaves are left. A page that is
    // all zeros and that nothing names is most likely a free page that SQLite cleared.
    QHash<quint32, bool> lowestLevel;
    for (const Interior &i : m_interiors) {
        bool lowest = true;
        for (quint32 c : i.children) {
            if (m_state[c] == State::OurLeaf)
                break;
            if (m_state[c] == State::OurInterior) {
                lowest = false;
                break;
            }
        }
        lowestLevel.insert(i.page, lowest);
    }
    auto allZero = [&](quint32 p) {
        const unsigned char *d = page(p);
        return d && std::all_of(d, d + m_pageSize, [](unsigned char b) { return b == 0; });
    };
    qint64 capacity = 0;
    for (quint32 p : lost) {
        if (p == m_root)
            continue;
        if (m_parent[p] ? lowestLevel.value(m_parent[p], true) : (m_freelistRead || !allZero(p)))
            capacity += maxCells;
    }
    // Without a page count in the header, pages cut off the end of the file are not seen as lost.
    const double fromGaps = double(gaps + tail) * density;
    const double bound = m_endKnown ? double(capacity) : double(capacity) + double(tail) * density;
    return lostCells + qint64(std::llround(std::min(fromGaps, bound)));
}

QMap<quint32, QList<qint64>> PageReader::leafKeys() const
{
    QMap<quint32, QList<qint64>> out;
    for (const Leaf &l : m_leaves)
        out.insert(l.page, l.keys);
    return out;
}

bool PageReader::asWritten(const unsigned char *page) const
{
    if (!m_checksums || page < m_data || page >= m_data + m_size)
        return false;
    const auto number = quint32((page - m_data) / m_pageSize + 1);
    if (number >= m_checked.size())
        return false;
    check(number);
    return !m_putRight[number];
}
