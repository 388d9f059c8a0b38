#include "base/StoredPaths.h"

#include <gtest/gtest.h>

// A path read from data is judged by its text before anything is asked of the file system: a network
// path or a device of Windows never counts as a place of the program's folder, whatever the system.
TEST(StoredPaths, OnlyTheTextOfAPathBelowTheFolderCounts)
{
    const QString folder = "/app/Trasmissioni";
    const struct
    {
        const char *path;
        bool inside;
    } cases[] = {
        {"/app/Trasmissioni/TARVIDO_2010_1.txt", true},
        {"/app/Trasmissioni/sotto/./TARVIDO_2010_1.txt", true},
        {"/app/Trasmissioni/../TARVIDO_2010_1.txt", false},
        {"/app/Trasmissioni2/TARVIDO_2010_1.txt", false},
        {"/app/Trasmissioni", false},
        {"Trasmissioni/TARVIDO_2010_1.txt", false},
        {"", false},
        {"\\\\host\\condivisa\\Trasmissioni\\TARVIDO_2010_1.txt", false},
        {"//host/condivisa/app/Trasmissioni/TARVIDO_2010_1.txt", false},
        {"\\\\?\\C:\\app\\Trasmissioni\\TARVIDO_2010_1.txt", false},
        {"\\\\.\\pipe\\TARVIDO", false},
        {"/app/Trasmissioni/NUL", false},
        {"/app/Trasmissioni/com1.txt", false},
        {"/app/Trasmissioni/LPT9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoredPaths::namedInside(QString::fromUtf8(c.path), folder), c.inside) << c.path;

    // A program folder on a share: its own files there are its own.
    EXPECT_TRUE(
        StoredPaths::namedInside("//server/comune/Tarvido/Trasmissioni/TARVIDO_2010_1.txt", "//server/comune/Tarvido/Trasmissioni"));
    EXPECT_FALSE(
        StoredPaths::namedInside("//altro/comune/Tarvido/Trasmissioni/TARVIDO_2010_1.txt", "//server/comune/Tarvido/Trasmissioni"));
#ifdef Q_OS_WIN
    EXPECT_TRUE(StoredPaths::namedInside("C:\\APP\\Trasmissioni\\TARVIDO_2010_1.txt", "C:/app/Trasmissioni"));
    EXPECT_FALSE(StoredPaths::namedInside("D:\\app\\Trasmissioni\\TARVIDO_2010_1.txt", "C:/app/Trasmissioni"));
    EXPECT_FALSE(StoredPaths::namedInside("C:Trasmissioni\\TARVIDO_2010_1.txt", "C:/app/Trasmissioni"));
#endif
    EXPECT_TRUE(StoredPaths::isNetworkOrDevice("\\\\host\\condivisa\\a.txt"));
    EXPECT_TRUE(StoredPaths::isNetworkOrDevice("C:\\dati\\CON.txt"));
    EXPECT_FALSE(StoredPaths::isNetworkOrDevice("C:\\dati\\CONTI.txt"));
}
