#include "base/DataError.h"
#include "data/StorageErrors.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

// The one place where engine results become what the clerk reads, and whether a table goes to the repair.
TEST(StorageErrors, EngineResultsBecomeItalianReasonsAndOnlyRealDamageIsRepaired)
{
    const QString inUse = QString::fromUtf8("l'archivio è in uso da un altro programma");
    const struct
    {
        int code;
        const char *reason; // empty: a fault of the program, whose engine text is kept
        bool damage;
    } cases[] = {
        {SQLITE_FULL, "il disco è pieno", false},
        {SQLITE_READONLY, "il file o la cartella sono di sola lettura", false},
        {SQLITE_READONLY_DBMOVED, "il file o la cartella sono di sola lettura", false},
        {SQLITE_BUSY, "l'archivio è in uso da un altro programma", false},
        {SQLITE_LOCKED_SHAREDCACHE, "l'archivio è in uso da un altro programma", false},
        // A lock the system refused is an I/O result, yet the table is sound.
        {SQLITE_IOERR_LOCK, "l'archivio è in uso da un altro programma", false},
        {SQLITE_IOERR_RDLOCK, "l'archivio è in uso da un altro programma", false},
        {SQLITE_IOERR_READ, "errore di lettura o scrittura sul disco", true},
        {SQLITE_IOERR_SHORT_READ, "errore di lettura o scrittura sul disco", true},
        {SQLITE_CORRUPT, "il file è danneggiato", true},
        {SQLITE_NOTADB, "il file è danneggiato", true},
        {SQLITE_CONSTRAINT_UNIQUE, "", false},
        {SQLITE_ERROR, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(StorageErrors::reason(c.code), QString::fromUtf8(c.reason));
        EXPECT_EQ(DataError(QString(), c.code).isDamage(), c.damage);
        EXPECT_EQ(StorageErrors::isBusy(c.code), QString::fromUtf8(c.reason) == inUse);
    }
}
