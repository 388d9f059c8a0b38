#include "data/repair/IndexEntries.h"

#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// Beyond this the engine builds the index, sorting through temporary files.
constexpr size_t MaxBytes = size_t(1) << 30;

int varintLength(quint64 v)
{
    int n = 1;
    while (n < 9 && (v >> (7 * n)) != 0)
        ++n;
    return n;
}

char *putVarint(char *p, quint64 v)
{
    if (v >> 56) {
        p[8] = char(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i, v >>= 7)
            p[i] = char((v & 0x7F) | 0x80);
        return p + 9;
    }
    const int n = varintLength(v);
    for (int i = n - 1; i >= 0; --i, v >>= 7)
        p[i] = char((v & 0x7F) | (i == n - 1 ? 0 : 0x80));
    return p + n;
}

// The serial type of an integer, and the bytes of its value.
quint64 integerType(qint64 i, int schemaFormat, int *length)
{
    const quint64 u = i < 0 ? ~quint64(i) : quint64(i);
    if (u <= 127) {
        if ((i & 1) == i && schemaFormat >= 4) {
            *length = 0;
            return 8 + quint64(i);
        }
        *length = 1;
        return 1;
    }
    if (u <= 32767) {
        *length = 2;
        return 2;
    }
    if (u <= 8388607) {
        *length = 3;
        return 3;
    }
    if (u <= 2147483647) {
        *length = 4;
        return 4;
    }
    if (u <= 0x00007FFFFFFFFFFFull) {
        *length = 6;
        return 5;
    }
    *length = 8;
    return 6;
}

} // namespace

void IndexEntries::reserve(size_t entries)
{
    m_entries.reserve(entries);
    if (m_sharing)
        m_distinctOf.reserve(entries);
}

bool IndexEntries::add(sqlite3_stmt *statement, int first, int count, qint64 rowid)
{
    if (count > MaxColumns)
        return false;
    StoredValue values[MaxColumns];
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        StoredValue &v = values[i];
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_NULL: v.stored = Stored::Null; break;
        case SQLITE_INTEGER:
            v.stored = Stored::Integer;
            v.integer = sqlite3_column_int64(statement, c);
            break;
        case SQLITE_TEXT:
            v.stored = Stored::Text;
            v.text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            v.size = sqlite3_column_bytes(statement, c);
            break;
        default: return false;
        }
    }
    return add(values, count, rowid);
}

bool IndexEntries::add(const StoredValue *values, int count, qint64 rowid)
{
    if ((!m_entries.empty() && rowid <= m_entries.back().rowid) || count > MaxColumns)
        return false;
    qsizetype header = 0, body = 0;
    bool holdsNull = false;
    int length = 0;
    size_t at = m_keysUsed;
    // Room for `n` more bytes of key; the keys grow without their new room being cleared.
    auto room = [&](size_t n) {
        if (at + n <= m_keysRoom)
            return true;
        const size_t wanted = std::max({m_keysRoom * 2, size_t(1) << 20, at + n});
        if (wanted > MaxBytes)
            return false;
        std::unique_ptr<char[]> grown(new char[wanted]);
        if (at > 0)
            std::memcpy(grown.get(), m_keys.get(), at);
        m_keys = std::move(grown);
        m_keysRoom = wanted;
        return true;
    };
    for (const StoredValue *value = values; value < values + count; ++value) {
        switch (value->stored) {
        case Stored::Null:
            if (!room(1))
                return false;
            m_keys[at++] = 0;
            header += 1;
            holdsNull = true;
            break;
        case Stored::Integer: {
            if (!room(9))
                return false;
            const qint64 v = value->integer;
            header += varintLength(integerType(v, m_schemaFormat, &length));
            body += length;
            char *k = m_keys.get() + at;
            *k++ = 1;
            const quint64 biased = quint64(v) ^ (quint64(1) << 63);
            for (int i = 7; i >= 0; --i)
                *k++ = char(biased >> (8 * i));
            at += 9;
            break;
        }
        case Stored::Text: {
            const char *text = value->text;
            const qsizetype n = value->size;
            if (std::find(text, text + n, 0) != text + n || !room(size_t(n) + 2))
                return false;
            header += varintLength(13 + 2 * quint64(n));
            body += n;
            char *k = m_keys.get() + at;
            *k++ = 2;
            std::memcpy(k, text, size_t(n));
            k[n] = 0;
            at += size_t(n) + 2;
            break;
        }
        default: return false;
        }
    }
    header += varintLength(integerType(rowid, m_schemaFormat, &length));
    body += length;
    // The header's length counts itself.
    if (header <= 126) {
        header += 1;
    } else {
        const int n = varintLength(quint64(header));
        header += n;
        if (n < varintLength(quint64(header)))
            ++header;
    }
    Entry e;
    const quint32 size = quint32(at - m_keysUsed);
    std::memcpy(e.head, m_keys.get() + m_keysUsed, std::min(size, Head));
    if (size < Head)
        std::memset(e.head + size, 0, Head - size);
    e.keySize = size;
    e.holdsNull = holdsNull;
    e.rowid = rowid;
    e.key = quint32(m_keysUsed);
    e.recordSize = quint32(header + body);
    m_largestRecord = std::max(m_largestRecord, e.recordSize);
    // The bytes just written stay for a long key, or for a key met for the first time while sharing.
    bool keep = size > Head;
    if (m_sharing) {
        quint32 distinct = 0;
        if (share(e.key, size, &distinct)) {
            e.key = m_distinct[distinct].key;
            keep = false;
        } else {
            keep = true;
        }
        if (m_sharing)
            m_distinctOf.push_back(distinct);
    }
    if (keep)
        m_keysUsed = at;
    m_entries.push_back(e);
    return true;
}

namespace {

quint64 hashOf(const unsigned char *k, quint32 size)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ size;
    quint32 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, k + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    quint64 w = 0;
    for (quint32 b = 0; i + b < size; ++b)
        w |= quint64(k[i + b]) << (8 * b);
    h ^= w;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// The keys of one index are told apart by their first `size` bytes: each value says where it ends and
// they all have the same number of values.
bool sameKey(const unsigned char *a, const unsigned char *b, quint32 size)
{
    quint32 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    for (; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

// Looks the key just written at `key` up among the distinct keys, adding it when new; true when it was
// there already. `distinct` gets its number. Gives up sharing when the keys seldom repeat.
bool IndexEntries::share(quint32 key, quint32 size, quint32 *distinct)
{
    const auto *keys = reinterpret_cast<const unsigned char *>(m_keys.get());
    const quint64 h = hashOf(keys + key, size);
    if (m_slots.size() < 2 * (m_distinct.size() + 1)) {
        // Grown to keep at most half the slots taken.
        std::vector<Slot> grown(std::max<size_t>(m_slots.size() * 2, 1024), Slot{0, 0});
        const size_t mask = grown.size() - 1;
        for (size_t d = 0; d < m_distinct.size(); ++d) {
            const quint64 dh = hashOf(keys + m_distinct[d].key, m_distinct[d].keySize);
            size_t at = size_t(dh) & mask;
            while (grown[at].distinct)
                at = (at + 1) & mask;
            grown[at] = {quint32(dh >> 32), quint32(d + 1)};
        }
        m_slots = std::move(grown);
    }
    const size_t mask = m_slots.size() - 1;
    const quint32 tag = quint32(h >> 32);
    size_t at = size_t(h) & mask;
    for (; m_slots[at].distinct; at = (at + 1) & mask) {
        const Slot &slot = m_slots[at];
        if (slot.tag == tag && sameKey(keys + m_distinct[slot.distinct - 1].key, keys + key, size)) {
            *distinct = slot.distinct - 1;
            return true;
        }
    }
    *distinct = quint32(m_distinct.size());
    m_distinct.push_back({key, size});
    m_slots[at] = {tag, quint32(m_distinct.size())};
    // A quarter of the keys new after a good many: looking each up costs more than sharing saves.
    if (m_entries.size() >= 65536 && 4 * m_distinct.size() > m_entries.size()) {
        m_sharing = false;
        m_distinct = {};
        m_distinctOf = {};
        m_slots = {};
    }
    return false;
}

void IndexEntries::prefetch(size_t i) const
{
    if (i < m_entries.size() && m_entries[i].keySize > Head)
        __builtin_prefetch(m_keys.get() + m_entries[i].key);
}

void IndexEntries::writeRecord(size_t i, unsigned char *to) const
{
    const Entry &e = m_entries[i];
    const auto *k = keyBytes(e);
    const auto *end = k + e.keySize;
    // The values as the key holds them (an integer's value, a text's bytes), with their serial types.
    struct Value
    {
        quint64 type;
        int length;
        qint64 integer;
        const unsigned char *text;
    };
    Value values[MaxColumns + 1];
    int count = 0;
    qsizetype typesSize = 0;
    for (const unsigned char *p = k; p < end; ++count) {
        Value &v = values[count];
        if (*p == 0) {
            v = {0, 0, 0, nullptr};
            ++p;
        } else if (*p == 1) {
            quint64 biased = 0;
            for (int b = 1; b <= 8; ++b)
                biased = (biased << 8) | p[b];
            v.integer = qint64(biased ^ (quint64(1) << 63));
            v.type = integerType(v.integer, m_schemaFormat, &v.length);
            v.text = nullptr;
            p += 9;
        } else {
            // Texts are short: a plain loop finds their end sooner than a call.
            const unsigned char *z = p + 1;
            while (*z)
                ++z;
            v.length = int(z - p - 1);
            v.type = 13 + 2 * quint64(v.length);
            v.text = p + 1;
            p = z + 1;
        }
        typesSize += varintLength(v.type);
    }
    Value &rowid = values[count++];
    rowid.integer = e.rowid;
    rowid.type = integerType(e.rowid, m_schemaFormat, &rowid.length);
    rowid.text = nullptr;
    typesSize += varintLength(rowid.type);
    // The header's length counts itself.
    qsizetype headerSize = typesSize + 1;
    if (typesSize > 126) {
        const int n = varintLength(quint64(typesSize));
        headerSize = typesSize + n + (n < varintLength(quint64(typesSize + n)) ? 1 : 0);
    }
    char *t = putVarint(reinterpret_cast<char *>(to), quint64(headerSize));
    for (int v = 0; v < count; ++v)
        t = putVarint(t, values[v].type);
    unsigned char *body = to + headerSize;
    for (int v = 0; v < count; ++v) {
        const Value &value = values[v];
        if (value.text) {
            std::memcpy(body, value.text, size_t(value.length));
        } else {
            for (int b = value.length - 1; b >= 0; --b)
                body[b] = static_cast<unsigned char>(quint64(value.integer) >> (8 * (value.length - 1 - b)));
        }
        body += value.length;
    }
}

int IndexEntries::compareKeys(const Entry &a, const Entry &b, quint32 depth) const
{
    // The bytes in the entries first: a longer key's further bytes only when those are alike.
    const quint32 end = std::min(a.keySize, b.keySize);
    const quint32 inHead = std::min(end, Head);
    if (depth < inHead) {
        if (const int c = std::memcmp(a.head + depth, b.head + depth, inHead - depth))
            return c;
    }
    const quint32 from = std::max(depth, Head);
    if (from < end) {
        if (const int c = std::memcmp(keyBytes(a) + from, keyBytes(b) + from, end - from))
            return c;
    }
    return a.keySize < b.keySize ? -1 : a.keySize > b.keySize ? 1 : 0;
}

// How far from `from` the two keys are alike, up to `limit` (at most the shorter key's length).
quint32 IndexEntries::alikeUpTo(const Entry &a, const Entry &b, quint32 from, quint32 limit) const
{
    quint32 c = from;
    const quint32 inHead = std::min(limit, Head);
    while (c + 8 <= inHead && qFromUnaligned<quint64>(a.head + c) == qFromUnaligned<quint64>(b.head + c))
        c += 8;
    while (c < inHead && a.head[c] == b.head[c])
        ++c;
    if (c < Head)
        return c;
    const unsigned char *ka = keyBytes(a), *kb = keyBytes(b);
    while (c + 8 <= limit && qFromUnaligned<quint64>(ka + c) == qFromUnaligned<quint64>(kb + c))
        c += 8;
    while (c < limit && ka[c] == kb[c])
        ++c;
    return c;
}

// Sorts the entries of [from, to), equal in their keys' first `depth` bytes, by their next byte (each
// pass stable, a byte that all of them share taking no pass), then each run equal in it by the bytes
// after it; a short range by comparison. No key is the start of another (each value says where it ends,
// and the keys of an index have as many values each), so the zeros read past a key's end never tie it
// with a longer one.
void IndexEntries::sortRange(size_t from, size_t to, quint32 depth)
{
    std::array<size_t, 256> counts;
    for (;; ++depth) {
        const size_t n = to - from;
        if (n < 2)
            return;
        const auto longer = [&](const Entry &e) { return e.keySize > depth; };
        if (std::none_of(m_entries.begin() + qsizetype(from), m_entries.begin() + qsizetype(to), longer))
            return;
        if (n <= 64) {
            std::stable_sort(m_entries.begin() + qsizetype(from), m_entries.begin() + qsizetype(to),
                             [&](const Entry &a, const Entry &b) { return compareKeys(a, b, depth) < 0; });
            return;
        }
        counts.fill(0);
        for (size_t i = from; i < to; ++i) {
            if (depth >= Head)
                prefetch(i + 16);
            ++counts[byteAt(m_entries[i], depth)];
        }
        if (std::find(counts.begin(), counts.end(), n) != counts.end()) {
            // Every entry has the same byte here: the bytes they all share from here on are passed at once.
            const Entry &first = m_entries[from];
            quint32 common = first.keySize;
            for (size_t i = from + 1; i < to && common > depth + 1; ++i)
                common = alikeUpTo(first, m_entries[i], depth + 1, std::min(common, quint32(m_entries[i].keySize)));
            depth = std::max(depth + 1, common) - 1;
            continue;
        }
        std::array<size_t, 256> at;
        size_t sum = from;
        for (size_t d = 0; d < 256; ++d) {
            at[d] = sum;
            sum += counts[d];
        }
        for (size_t i = from; i < to; ++i)
            m_scratch[at[byteAt(m_entries[i], depth)]++] = m_entries[i];
        std::copy(m_scratch.begin() + qsizetype(from), m_scratch.begin() + qsizetype(to), m_entries.begin() + qsizetype(from));
        for (size_t d = 0, start = from; d < 256; start += counts[d++]) {
            if (counts[d] > 1)
                sortRange(start, start + counts[d], depth + 1);
        }
        return;
    }
}

// The distinct keys put in order as the entries would be, then the entries by their key's place, a
// counting sort that keeps the rowid order of equal keys.
void IndexEntries::sortShared()
{
    std::vector<Entry> entries(m_distinct.size());
    for (size_t d = 0; d < m_distinct.size(); ++d) {
        Entry &e = entries[d];
        const quint32 size = m_distinct[d].keySize;
        std::memset(e.head, 0, Head);
        std::memcpy(e.head, m_keys.get() + m_distinct[d].key, std::min(size, Head));
        e.keySize = size;
        e.holdsNull = 0;
        e.rowid = qint64(d);
        e.key = m_distinct[d].key;
        e.recordSize = 0;
    }
    std::swap(m_entries, entries);
    m_scratch.resize(m_entries.size());
    sortRange(0, m_entries.size(), 0);
    std::swap(m_entries, entries);
    std::vector<quint32> place(entries.size());
    for (size_t p = 0; p < entries.size(); ++p)
        place[size_t(entries[p].rowid)] = quint32(p);
    std::vector<size_t> at(entries.size() + 1, 0);
    for (quint32 d : m_distinctOf)
        ++at[place[d] + 1];
    for (size_t p = 1; p < at.size(); ++p)
        at[p] += at[p - 1];
    m_scratch.resize(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_scratch[at[place[m_distinctOf[i]]]++] = m_entries[i];
    std::swap(m_entries, m_scratch);
}

bool IndexEntries::sort(bool unique)
{
    if (m_sharing && !m_distinct.empty()) {
        sortShared();
    } else {
        m_scratch.resize(m_entries.size());
        sortRange(0, m_entries.size(), 0);
    }
    m_scratch = {};
    m_distinct = {};
    m_distinctOf = {};
    m_slots = {};
    if (!unique)
        return true;
    for (size_t i = 1; i < m_entries.size(); ++i) {
        if (!m_entries[i].holdsNull && compareKeys(m_entries[i - 1], m_entries[i], 0) == 0)
            return false;
    }
    return true;
}
