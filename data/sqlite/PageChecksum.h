#pragma once

#include <QtGlobal>

struct sqlite3;

// A checksum in the last bytes of every page of a table file (the bytes the file format reserves for
// such uses), kept by the program's own writes. Only a repair reads it, as evidence of which pages are
// damaged: a page written by another tool carries a stale one, so a sound file is never judged by it.
// The checksum is a CRC-64, so a page that differs by a single bit from what was written is also told
// where that bit is.
namespace PageChecksum {

constexpr int Reserved = 8;

// The SQLite VFS that writes the checksums, registered on first use.
const char *vfsName();
// Asks for the reserved bytes in a database of the connection that has no page yet, or for its next VACUUM.
void reserve(sqlite3 *db, const char *schema);

quint64 compute(const unsigned char *data, qsizetype size);
// The page (of `pageSize` bytes, the last Reserved of them the checksum) reads as it was written.
bool matches(const unsigned char *page, int pageSize);
// Writes the page's checksum into its last Reserved bytes, for a page written without the engine.
void seal(unsigned char *page, int pageSize);
// For a page that does not match: the bit (counted from the page's first byte) whose flip makes it
// match, or -1 when no single bit does (a page damaged in more than one place). A flip inside the stored
// checksum itself gives the position of that bit.
qint64 singleFlippedBit(const unsigned char *page, int pageSize);

} // namespace PageChecksum
