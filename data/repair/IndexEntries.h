#pragma once

#include "data/repair/PageReader.h"

#include <QtGlobal>

#include <memory>
#include <vector>

struct sqlite3_stmt;

// The entries of one index as the file format stores them (a record of the indexed values followed by the
// rowid), in the engine's order for an index of ascending columns with the BINARY collation: NULL before
// numbers before texts, numbers by value, texts byte by byte. The values come a row at a time, in rising
// rowid order, from the engine or from the table's records. Values of other kinds (reals, blobs, texts
// holding a zero byte) are left to the engine: add() then refuses the index.
class IndexEntries
{
public:
    // `schemaFormat`: the file header's schema format number (from 4 on, 0 and 1 take no bytes).
    explicit IndexEntries(int schemaFormat) : m_schemaFormat(schemaFormat) {}

    // The entry of the row `rowid` whose indexed values are the statement's columns [first, first + count).
    // False when a value is of a kind left to the engine, the rowids do not rise, or the entries would take
    // more memory than an index is given here.
    bool add(sqlite3_stmt *statement, int first, int count, qint64 rowid);
    // The same, for the values given.
    bool add(const StoredValue *values, int count, qint64 rowid);
    static constexpr int MaxColumns = 64;
    // Room for about this many entries, made at once rather than as they come.
    void reserve(size_t entries);
    // Puts the entries in order; with `unique`, false when two of them hold the same values, none NULL.
    bool sort(bool unique);

    size_t size() const { return m_entries.size(); }
    qsizetype recordSize(size_t i) const { return qsizetype(m_entries[i].recordSize); }
    qsizetype largestRecord() const { return qsizetype(m_largestRecord); }
    // Writes the entry's record, recordSize(i) bytes.
    void writeRecord(size_t i, unsigned char *to) const;
    // Asks for the entry's values ahead of writeRecord, for a key too long to lie in the entry itself.
    void prefetch(size_t i) const;

private:
    // Each entry's indexed values are kept as a key whose bytes compare as the engine orders the values: a
    // byte for the storage class, then an integer's eight bytes with the sign bit flipped, or a text's
    // bytes ended by a zero byte. Equal keys keep the rowid order they were added in. A key's first bytes
    // lie in the entry itself, so that sorting and writing short keys reads the entries in turn and not
    // bytes all over memory; a longer key lies whole in m_keys.
    static constexpr quint32 Head = 28;
    struct Entry
    {
        unsigned char head[Head]; // the key's first bytes, zeros after its end
        quint32 keySize : 31;
        quint32 holdsNull : 1;
        qint64 rowid;
        quint32 key; // where the whole key lies in m_keys, when it is longer than Head or shared
        quint32 recordSize;
    };
    static_assert(sizeof(Entry) == 48);
    const unsigned char *keyBytes(const Entry &e) const
    {
        return e.keySize <= Head ? e.head : reinterpret_cast<const unsigned char *>(m_keys.get()) + e.key;
    }
    unsigned char byteAt(const Entry &e, quint32 i) const
    {
        return i < Head ? e.head[i] : i < e.keySize ? static_cast<unsigned char>(m_keys[e.key + i]) : 0;
    }
    void sortRange(size_t from, size_t to, quint32 depth);
    bool share(quint32 key, quint32 size, quint32 *distinct);
    void sortShared();
    quint32 alikeUpTo(const Entry &a, const Entry &b, quint32 from, quint32 limit) const;
    int compareKeys(const Entry &a, const Entry &b, quint32 depth) const;

    int m_schemaFormat;
    std::unique_ptr<char[]> m_keys;
    size_t m_keysUsed = 0, m_keysRoom = 0;
    quint32 m_largestRecord = 0;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_scratch;
    // Most indexes hold the same values many times over (names, empty columns): an entry whose key was seen
    // before is given its number among the distinct keys, and the sort orders the distinct keys only. An
    // index whose keys repeat too seldom stops sharing them.
    bool m_sharing = true;
    std::vector<quint32> m_distinctOf; // of each entry, while sharing
    struct Distinct
    {
        quint32 key, keySize;
    };
    std::vector<Distinct> m_distinct; // where each distinct key lies in m_keys
    struct Slot
    {
        quint32 tag;      // the high half of the key's hash
        quint32 distinct; // 1 + the key's number, 0 when free
    };
    std::vector<Slot> m_slots; // a hash table of the distinct keys
};
