#include "data/repair/TableTreeWriter.h"

#include "base/DurableFile.h"
#include "data/repair/IndexEntries.h"
#include "data/sqlite/PageChecksum.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char TableInterior = 0x05, IndexInterior = 0x02, IndexLeaf = 0x0A;
// The bytes of the database header that say how long the file is, and the counter that vouches for it.
constexpr int ChangeCounter = 24, PageCount = 28, VersionValidFor = 92;

void put16(unsigned char *p, quint32 v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void put32(unsigned char *p, quint32 v)
{
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

quint32 get32(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// A varint of the file format: seven bits a byte, the highest first, the ninth byte whole.
int varintLength(quint64 v)
{
    int n = 1;
    while (n < 9 && (v >> (7 * n)) != 0)
        ++n;
    return n;
}

int putVarint(unsigned char *p, quint64 v)
{
    if (v >> 56) {
        p[8] = static_cast<unsigned char>(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i, v >>= 7)
            p[i] = static_cast<unsigned char>((v & 0x7F) | 0x80);
        return 9;
    }
    unsigned char bytes[8];
    int n = 0;
    do {
        bytes[n++] = static_cast<unsigned char>((v & 0x7F) | 0x80);
        v >>= 7;
    } while (v);
    bytes[0] &= 0x7F;
    for (int i = 0; i < n; ++i)
        p[i] = bytes[n - 1 - i];
    return n;
}

} // namespace

TableTreeWriter::TableTreeWriter(const QString &path, quint32 pages, quint32 rootPage, int pageSize, int reserved)
    : m_file(path), m_pages(pages), m_root(rootPage), m_pageSize(pageSize), m_usable(pageSize - reserved)
{
    m_file.open(QIODevice::ReadWrite);
}

quint32 TableTreeWriter::nextPage()
{
    ++m_pages;
    // The page holding the byte range the engine locks on is never used.
    if (qint64(m_pages - 1) * m_pageSize == 1073741824)
        ++m_pages;
    return m_pages;
}

bool TableTreeWriter::writePage(quint32 number, std::vector<unsigned char> &page)
{
    if (m_usable < m_pageSize)
        PageChecksum::seal(page.data(), m_pageSize);
    return put(number, page.data());
}

// Pages that follow one another in the file are gathered and written together, a write each time the
// next page is elsewhere or enough have gathered.
bool TableTreeWriter::put(quint32 number, const unsigned char *page)
{
    constexpr size_t Gathered = size_t(1) << 20;
    if (!m_gathered.empty() && (number != m_gatheredFirst + m_gathered.size() / size_t(m_pageSize) || m_gathered.size() >= Gathered)
        && !writeGathered())
        return false;
    if (m_gathered.empty())
        m_gatheredFirst = number;
    m_gathered.insert(m_gathered.end(), page, page + m_pageSize);
    return true;
}

bool TableTreeWriter::writeGathered()
{
    const auto size = qint64(m_gathered.size());
    const bool written = size == 0
                         || (m_file.seek(qint64(m_gatheredFirst - 1) * m_pageSize)
                             && m_file.write(reinterpret_cast<const char *>(m_gathered.data()), size) == size);
    m_gathered.clear();
    return written;
}

bool TableTreeWriter::addLeaf(const unsigned char *page, qint64 highestKey, bool sealed)
{
    const quint32 number = nextPage();
    m_leaves.emplace_back(number, highestKey);
    if (sealed)
        return put(number, page);
    // A leaf read whole through a put-right copy may carry a checksum that no longer fits: it is sealed anew.
    std::vector<unsigned char> copy(page, page + m_pageSize);
    return writePage(number, copy);
}

bool TableTreeWriter::finish()
{
    if (!isOpen())
        return false;
    std::vector<unsigned char> page(size_t(m_pageSize), 0);
    std::vector<std::pair<quint32, qint64>> level = m_leaves;
    if (!writeGathered())
        return false;
    if (level.size() == 1) {
        // A single leaf is the root itself; its first copy, the file's last page, is taken off again.
        if (!m_file.seek(qint64(level.front().first - 1) * m_pageSize)
            || m_file.read(reinterpret_cast<char *>(page.data()), m_pageSize) != m_pageSize || !writePage(m_root, page)
            || level.front().first != m_pages || !m_file.resize(qint64(--m_pages) * m_pageSize))
            return false;
        level.clear();
    }
    // Each interior page holds as many children as fit whatever the keys' lengths (a cell: a pointer of two
    // bytes, a child's number of four, a key of up to nine), and the children are shared out evenly, so
    // that no page has a single child.
    const int perPage = (m_usable - 12) / (2 + 4 + 9) + 1;
    while (level.size() > 1) {
        const size_t groups = (level.size() + size_t(perPage) - 1) / size_t(perPage);
        std::vector<std::pair<quint32, qint64>> above;
        size_t at = 0;
        for (size_t g = 0; g < groups; ++g) {
            const size_t count = level.size() / groups + (g < level.size() % groups ? 1 : 0);
            std::fill(page.begin(), page.end(), 0);
            int content = m_usable;
            for (size_t k = 0; k + 1 < count; ++k) {
                unsigned char cell[13];
                put32(cell, level[at + k].first);
                const int length = 4 + putVarint(cell + 4, quint64(level[at + k].second));
                content -= length;
                std::memcpy(page.data() + content, cell, size_t(length));
                put16(page.data() + 12 + 2 * k, quint32(content));
            }
            page[0] = TableInterior;
            put16(page.data() + 3, quint32(count - 1));
            put16(page.data() + 5, quint32(content));
            put32(page.data() + 8, level[at + count - 1].first);
            const quint32 number = groups == 1 ? m_root : nextPage();
            if (!writePage(number, page))
                return false;
            above.emplace_back(number, level[at + count - 1].second);
            at += count;
        }
        level = std::move(above);
    }
    // The header: the new length, vouched for by a new change counter.
    if (!writeGathered() || !m_file.seek(0) || m_file.read(reinterpret_cast<char *>(page.data()), m_pageSize) != m_pageSize)
        return false;
    const quint32 counter = get32(page.data() + ChangeCounter) + 1;
    put32(page.data() + ChangeCounter, counter);
    put32(page.data() + VersionValidFor, counter);
    put32(page.data() + PageCount, m_pages);
    if (!writePage(1, page) || !writeGathered() || !m_file.flush())
        return false;
    // The pages start on their way to the disk while the repair goes on: its final sync has little left.
    DurableFile::startWriteback(m_file);
    return true;
}

bool TableTreeWriter::indexFits(const IndexEntries &entries) const
{
    // The largest payload an index page keeps whole.
    const qsizetype local = qsizetype(m_usable - 12) * 64 / 255 - 23;
    return entries.largestRecord() <= local;
}

bool TableTreeWriter::addIndex(quint32 rootPage, const IndexEntries &entries)
{
    if (!isOpen())
        return false;
    std::vector<unsigned char> page(size_t(m_pageSize), 0);
    // This level's cells (entries) and, above the leaves, the pages beneath them: a cell's left child is
    // the page of the same position, the page's right child the one after its last cell.
    std::vector<size_t> cells(entries.size());
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = i;
    std::vector<quint32> children;
    bool leaf = true;
    for (;;) {
        const int header = leaf ? 8 : 12;
        auto cellSize = [&](size_t k) {
            const qsizetype n = entries.recordSize(cells[k]);
            return (leaf ? 0 : 4) + varintLength(quint64(n)) + n + 2;
        };
        auto write = [&](quint32 number, size_t from, size_t to) {
            std::fill(page.begin(), page.end(), 0);
            int content = m_usable;
            for (size_t k = from; k < to; ++k) {
                if (k + 8 < to)
                    entries.prefetch(cells[k + 8]);
                const qsizetype size = entries.recordSize(cells[k]);
                content -= int(cellSize(k) - 2);
                unsigned char *p = page.data() + content;
                if (!leaf) {
                    put32(p, children[k]);
                    p += 4;
                }
                p += putVarint(p, quint64(size));
                entries.writeRecord(cells[k], p);
                put16(page.data() + header + 2 * (k - from), quint32(content));
            }
            page[0] = leaf ? IndexLeaf : IndexInterior;
            put16(page.data() + 3, quint32(to - from));
            put16(page.data() + 5, quint32(content));
            if (!leaf)
                put32(page.data() + 8, children[to]);
            return writePage(number, page);
        };
        qsizetype total = 0;
        for (size_t k = 0; k < cells.size() && total <= m_usable - header; ++k)
            total += cellSize(k);
        if (total <= m_usable - header)
            return write(rootPage, 0, cells.size());
        // Pages filled in turn; the cell after a full page goes up. The last page keeps a cell of its own.
        std::vector<quint32> pages;
        std::vector<size_t> up;
        for (size_t from = 0; from < cells.size();) {
            size_t to = from;
            for (qsizetype used = 0; to < cells.size() && used + cellSize(to) <= m_usable - header; ++to)
                used += cellSize(to);
            if (to + 1 == cells.size())
                --to;
            const quint32 number = nextPage();
            if (!write(number, from, to))
                return false;
            pages.push_back(number);
            if (to < cells.size())
                up.push_back(cells[to]);
            from = to + 1;
        }
        cells = std::move(up);
        children = std::move(pages);
        leaf = false;
    }
}
