#include "data/repair/IndexEntries.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Beyond this the engine builds the index, sorting through temporary files.
constexpr size_t MaxBytes = size_t(1) << 30;
constexpr int MaxColumns = 64;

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

bool IndexEntries::add(sqlite3_stmt *statement, int first, int count, qint64 rowid)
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
    for (int c = first; c < first + count; ++c) {
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_NULL:
            if (!room(1))
                return false;
            m_keys[at++] = 0;
            header += 1;
            holdsNull = true;
            break;
        case SQLITE_INTEGER: {
            if (!room(9))
                return false;
            const qint64 v = sqlite3_column_int64(statement, c);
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
        case SQLITE_TEXT: {
            const auto *text = sqlite3_column_text(statement, c);
            const int n = sqlite3_column_bytes(statement, c);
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
    m_entries.push_back({0, rowid, quint32(m_keysUsed), quint32(at - m_keysUsed), holdsNull, quint32(header + body)});
    m_keysUsed = at;
    return true;
}

void IndexEntries::prefetch(size_t i) const
{
    if (i < m_entries.size())
        __builtin_prefetch(m_keys.get() + m_entries[i].key);
}

void IndexEntries::writeRecord(size_t i, unsigned char *to) const
{
    const Entry &e = m_entries[i];
    const auto *k = reinterpret_cast<const unsigned char *>(m_keys.get()) + e.key;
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

quint64 IndexEntries::chunkAt(const Entry &e, quint32 depth) const
{
    quint64 v = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(m_keys.get()) + e.key;
    for (quint32 i = 0; i < 8; ++i)
        v = (v << 8) | (depth + i < e.keySize ? k[depth + i] : 0);
    return v;
}

int IndexEntries::compareKeys(const Entry &a, const Entry &b, quint32 depth) const
{
    const quint32 la = a.keySize > depth ? a.keySize - depth : 0, lb = b.keySize > depth ? b.keySize - depth : 0;
    const int c = std::memcmp(m_keys.get() + a.key + depth, m_keys.get() + b.key + depth, std::min(la, lb));
    return c != 0 ? c : (la < lb ? -1 : la > lb ? 1 : 0);
}

// Sorts the entries of [from, to), equal in their keys' first `depth` bytes, by the next eight bytes a
// byte at a time (least significant first, each pass stable), then each run equal in those by the bytes
// after them; a short range by comparison.
void IndexEntries::sortRange(size_t from, size_t to, quint32 depth)
{
    if (to - from < 2)
        return;
    const auto longer = [&](const Entry &e) { return e.keySize > depth; };
    if (std::none_of(m_entries.begin() + qsizetype(from), m_entries.begin() + qsizetype(to), longer))
        return;
    if (to - from <= 32) {
        std::stable_sort(m_entries.begin() + qsizetype(from), m_entries.begin() + qsizetype(to),
                         [&](const Entry &a, const Entry &b) { return compareKeys(a, b, depth) < 0; });
        return;
    }
    // A byte a pass. On the heap: the ranges nest as deep as the keys are long.
    const int bits = 8, passes = 64 / bits;
    const quint64 mask = (quint64(1) << bits) - 1;
    std::vector<size_t> counts(size_t(passes) << bits);
    for (size_t i = from; i < to; ++i) {
        prefetch(i + 8);
        Entry &e = m_entries[i];
        e.chunk = chunkAt(e, depth);
        for (int b = 0; b < passes; ++b)
            ++counts[(size_t(b) << bits) + ((e.chunk >> (bits * b)) & mask)];
    }
    Entry *in = m_entries.data() + from, *out = m_scratch.data() + from;
    const size_t n = to - from;
    std::vector<size_t> at(size_t(1) << bits);
    for (int b = 0; b < passes; ++b) {
        const size_t *count = counts.data() + (size_t(b) << bits);
        if (std::find(count, count + (size_t(1) << bits), n) != count + (size_t(1) << bits))
            continue; // every entry has the same digit here
        size_t sum = 0;
        for (size_t d = 0; d < at.size(); ++d) {
            at[d] = sum;
            sum += count[d];
        }
        for (size_t i = 0; i < n; ++i)
            out[at[(in[i].chunk >> (bits * b)) & mask]++] = in[i];
        std::swap(in, out);
    }
    if (in != m_entries.data() + from)
        std::copy(in, in + n, m_entries.data() + from);
    for (size_t i = from; i < to;) {
        size_t j = i + 1;
        while (j < to && m_entries[j].chunk == m_entries[i].chunk)
            ++j;
        sortRange(i, j, depth + 8);
        i = j;
    }
}

bool IndexEntries::sort(bool unique)
{
    m_scratch.resize(m_entries.size());
    sortRange(0, m_entries.size(), 0);
    m_scratch = {};
    if (!unique)
        return true;
    for (size_t i = 1; i < m_entries.size(); ++i) {
        if (!m_entries[i].holdsNull && compareKeys(m_entries[i - 1], m_entries[i], 0) == 0)
            return false;
    }
    return true;
}
