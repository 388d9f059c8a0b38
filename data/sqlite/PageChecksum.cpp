#include "data/sqlite/PageChecksum.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// CRC-64 with the ECMA-182 polynomial, reflected, without initial value or final xor: linear, so that
// the difference of two checksums is the checksum of the difference of the pages.
constexpr quint64 Poly = 0xC96C5795D7870F42ULL;

// Eight tables, so that eight bytes are taken per step (a page is checksummed at every write and at
// every read of a repair): table k gives the checksum of a byte followed by k zero bytes.
using Tables = std::array<std::array<quint64, 256>, 8>;

const Tables &tables()
{
    static const Tables t = [] {
        Tables out{};
        for (quint64 i = 0; i < 256; ++i) {
            quint64 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ Poly : c >> 1;
            out[0][i] = c;
        }
        for (int k = 1; k < 8; ++k) {
            for (int i = 0; i < 256; ++i)
                out[k][i] = (out[k - 1][i] >> 8) ^ out[0][out[k - 1][i] & 0xFF];
        }
        return out;
    }();
    return t;
}

const std::array<quint64, 256> &table()
{
    return tables()[0];
}

quint64 stored(const unsigned char *p)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void store(unsigned char *p, quint64 v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// ---- the VFS: the default one, with the checksum written into every page of a database file whose
// header asks for exactly these reserved bytes.

sqlite3_vfs *realVfs = nullptr;

struct File
{
    sqlite3_file base;
    sqlite3_file *real;
    bool database;
    bool headerKnown;
    int pageSize;
    int reserved;
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->real;
}

void learnHeader(File *f, const unsigned char *header)
{
    int size = (header[16] << 8) | header[17];
    if (size == 1)
        size = 65536;
    f->pageSize = size;
    f->reserved = header[20];
    f->headerKnown = true;
}

int xClose(sqlite3_file *f)
{
    return real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
}
int xRead(sqlite3_file *f, void *buf, int n, sqlite3_int64 off)
{
    return real(f)->pMethods->xRead(real(f), buf, n, off);
}
int xWrite(sqlite3_file *file, const void *buf, int n, sqlite3_int64 off)
{
    auto *f = reinterpret_cast<File *>(file);
    if (f->database) {
        if (off == 0 && n >= 100 && std::memcmp(buf, "SQLite format 3", 16) == 0) {
            learnHeader(f, static_cast<const unsigned char *>(buf));
        } else if (!f->headerKnown) {
            unsigned char header[100];
            if (real(file)->pMethods->xRead(real(file), header, 100, 0) == SQLITE_OK && std::memcmp(header, "SQLite format 3", 16) == 0)
                learnHeader(f, header);
        }
        if (f->headerKnown && f->reserved == PageChecksum::Reserved && n == f->pageSize && off % n == 0) {
            // The caller's page is left as it is: the checksum goes into a copy.
            thread_local std::vector<unsigned char> page;
            page.assign(static_cast<const unsigned char *>(buf), static_cast<const unsigned char *>(buf) + n);
            store(page.data() + n - PageChecksum::Reserved, PageChecksum::compute(page.data(), n - PageChecksum::Reserved));
            return real(file)->pMethods->xWrite(real(file), page.data(), n, off);
        }
    }
    return real(file)->pMethods->xWrite(real(file), buf, n, off);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file *f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file *f, int lock)
{
    return real(f)->pMethods->xLock(real(f), lock);
}
int xUnlock(sqlite3_file *f, int lock)
{
    return real(f)->pMethods->xUnlock(real(f), lock);
}
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file *f, sqlite3_int64 off, int n, void **out)
{
    return real(f)->pMethods->xFetch(real(f), off, n, out);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 off, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), off, p);
}

int xOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = reinterpret_cast<File *>(file);
    std::memset(f, 0, sizeof(File));
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = realVfs->xOpen(realVfs, name, f->real, flags, outFlags);
    if (!f->real->pMethods) {
        file->pMethods = nullptr;
        return rc;
    }
    static sqlite3_io_methods methods[4];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int v = 1; v <= 3; ++v) {
            sqlite3_io_methods &m = methods[v];
            m = {v,
                 xClose,
                 xRead,
                 xWrite,
                 xTruncate,
                 xSync,
                 xFileSize,
                 xLock,
                 xUnlock,
                 xCheckReservedLock,
                 xFileControl,
                 xSectorSize,
                 xDeviceCharacteristics,
                 xShmMap,
                 xShmLock,
                 xShmBarrier,
                 xShmUnmap,
                 xFetch,
                 xUnfetch};
        }
    });
    // The same version as the real file's methods, so that SQLite calls only what they offer.
    file->pMethods = &methods[qBound(1, f->real->pMethods->iVersion, 3)];
    Q_UNUSED(vfs);
    return rc;
}

} // namespace

namespace PageChecksum {

const char *vfsName()
{
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        realVfs = sqlite3_vfs_find(nullptr);
        vfs = *realVfs;
        vfs.zName = "tarvido-checksum";
        vfs.szOsFile = int(sizeof(File)) + realVfs->szOsFile;
        vfs.xOpen = xOpen;
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

void reserve(sqlite3 *db, const char *schema)
{
    int n = Reserved;
    sqlite3_file_control(db, schema, SQLITE_FCNTL_RESERVE_BYTES, &n);
}

quint64 compute(const unsigned char *data, qsizetype size)
{
    const Tables &t = tables();
    quint64 crc = 0;
    const unsigned char *p = data;
    const unsigned char *const end = data + size;
    for (; end - p >= 8; p += 8) {
        // The next eight bytes, the first one lowest, whatever the machine's byte order.
        quint64 word = 0;
        for (int i = 7; i >= 0; --i)
            word = (word << 8) | p[i];
        crc ^= word;
        crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^ t[4][(crc >> 24) & 0xFF] ^ t[3][(crc >> 32) & 0xFF]
              ^ t[2][(crc >> 40) & 0xFF] ^ t[1][(crc >> 48) & 0xFF] ^ t[0][crc >> 56];
    }
    for (; p != end; ++p)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool matches(const unsigned char *page, int pageSize)
{
    return compute(page, pageSize - Reserved) == stored(page + pageSize - Reserved);
}

void seal(unsigned char *page, int pageSize)
{
    store(page + pageSize - Reserved, compute(page, pageSize - Reserved));
}

qint64 singleFlippedBit(const unsigned char *page, int pageSize)
{
    const quint64 syndrome = compute(page, pageSize - Reserved) ^ stored(page + pageSize - Reserved);
    if (syndrome == 0)
        return -1;
    const int data = pageSize - Reserved;
    // A flip inside the stored checksum: the syndrome is that one bit.
    if ((syndrome & (syndrome - 1)) == 0) {
        // Stored with its highest byte first; bits are counted from the lowest of each byte, as in the data.
        int fromHighest = 0;
        while (!((syndrome >> (63 - fromHighest)) & 1))
            ++fromHighest;
        return qint64(data + fromHighest / 8) * 8 + (7 - fromHighest % 8);
    }
    // Linear and without initial value: the checksum of a page that differs in one bit is the checksum
    // of a page of zeros with that bit set. Those of every bit of a page of this size, computed once.
    static std::mutex lock;
    static std::unordered_map<int, std::unordered_map<quint64, qint64>> syndromes;
    std::lock_guard<std::mutex> guard(lock);
    auto &bySize = syndromes[data];
    if (bySize.empty()) {
        std::vector<unsigned char> zeros(size_t(data), 0);
        // The checksum of a single bit in the last byte, then moved one byte further from the end at a
        // time by feeding a zero byte.
        const auto &t = table();
        for (int bitInByte = 0; bitInByte < 8; ++bitInByte) {
            quint64 crc = t[(0 ^ (1u << bitInByte)) & 0xFF];
            for (int fromEnd = 0; fromEnd < data; ++fromEnd) {
                const qint64 byte = data - 1 - fromEnd;
                bySize.emplace(crc, byte * 8 + bitInByte);
                crc = t[crc & 0xFF] ^ (crc >> 8);
            }
        }
    }
    const auto found = bySize.find(syndrome);
    return found == bySize.end() ? -1 : found->second;
}

} // namespace PageChecksum
