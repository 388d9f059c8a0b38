#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

struct sqlite3_stmt;

// The entries of one index as the file format stores them (a record of the indexed values followed by the
// rowid), in the engine's order for an index of ascending columns with the BINARY collation: NULL before
// numbers before texts, numbers by value, texts byte by byte. The values come from the engine, a row at
// a time, in rising rowid order. Values of other kinds (reals, blobs, texts holding a zero byte) are left
// to the engine: add() then refuses the index.
class IndexEntries
{
public:
    // `schemaFormat`: the file header's schema format number (from 4 on, 0 and 1 take no bytes).
    explicit IndexEntries(int schemaFormat) : m_schemaFormat(schemaFormat) {}

    // The entry of the row `rowid` whose indexed values are the statement's columns [first, first + count).
    // False when a value is of a kind left to the engine, the rowids do not rise, or the entries would take
    // more memory than an index is given here.
    bool add(sqlite3_stmt *statement, int first, int count, qint64 rowid);
    // Puts the entries in order; with `unique`, false when two of them hold the same values, none NULL.
    bool sort(bool unique);

    size_t size() const { return m_entries.size(); }
    qsizetype recordSize(size_t i) const { return qsizetype(m_entries[i].recordSize); }
    // Writes the entry's record, recordSize(i) bytes.
    void writeRecord(size_t i, unsigned char *to) const;
    // Asks for the entry's values ahead of writeRecord: the sorted entries lie all over memory.
    void prefetch(size_t i) const;

private:
    // Each entry's indexed values are kept as a key whose bytes compare as the engine orders the values: a
    // byte for the storage class, then an integer's eight bytes with the sign bit flipped, or a text's
    // bytes ended by a zero byte. Equal keys keep the rowid order they were added in.
    struct Entry
    {
        quint64 chunk; // eight bytes of the key, the first one highest, from where the sort has got to
        qint64 rowid;
        quint32 key;
        quint32 keySize : 31;
        quint32 holdsNull : 1;
        quint32 recordSize;
    };
    void sortRange(size_t from, size_t to, quint32 depth);
    quint64 chunkAt(const Entry &e, quint32 depth) const;
    int compareKeys(const Entry &a, const Entry &b, quint32 depth) const;

    int m_schemaFormat;
    std::unique_ptr<char[]> m_keys;
    size_t m_keysUsed = 0, m_keysRoom = 0;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_scratch;
};
