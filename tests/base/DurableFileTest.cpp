#include "base/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<manca>");
}

struct Seen
{
    DurableFile::Step step;
    QString path, to;
};

// Where a stop lands: the observer throws it before the step it counts.
struct Stop
{};

struct Recorder
{
    QList<Seen> seen;
    int stopAt = -1;
    Recorder()
    {
        DurableFile::setObserver([this](DurableFile::Step s, const QString &path, const QString &to) {
            if (seen.size() == stopAt)
                throw Stop();
            seen.append({s, path, to});
        });
    }
    ~Recorder() { DurableFile::setObserver({}); }
};

} // namespace

TEST(DurableFile, SyncsTheFileBeforeTheRenameAndTheFolderAfterIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("TARVIDO.INI");
    Recorder r;
    ASSERT_TRUE(DurableFile::writeWhole(target, "[ENTE]\r\nDENOMINAZIONE=NUOVA\r\n"));
    ASSERT_EQ(r.seen.size(), 3);
    const QString temporary = r.seen[0].path;
    // The bytes are on the disk under the temporary name, in the same folder, before it takes the name.
    EXPECT_EQ(r.seen[0].step, DurableFile::Step::SyncFile);
    EXPECT_EQ(QFileInfo(temporary).absolutePath(), QFileInfo(target).absolutePath());
    EXPECT_NE(temporary, target);
    EXPECT_EQ(r.seen[1].step, DurableFile::Step::Rename);
    EXPECT_EQ(r.seen[1].path, temporary);
    EXPECT_EQ(r.seen[1].to, target);
    // Then the folder, so that the new name itself survives a power cut.
    EXPECT_EQ(r.seen[2].step, DurableFile::Step::SyncFolder);
    EXPECT_EQ(QDir(r.seen[2].path), QDir(dir.path()));
    EXPECT_EQ(readAll(target), "[ENTE]\r\nDENOMINAZIONE=NUOVA\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"TARVIDO.INI"});
}

TEST(DurableFile, AStopAtAnyStepLeavesTheOldFileOrTheNewOneWhole)
{
    const QByteArray oldBytes = QByteArray("vecchio\r\n").repeated(1000);
    const QByteArray newBytes = QByteArray("nuovo contenuto\r\n").repeated(3000);
    struct Case
    {
        int stopAt;
        bool expectNew;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stopAt);
        QTemporaryDir dir;
        const QString target = dir.filePath("TARVIDO_2007_3.txt");
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(oldBytes);
        f.close();
        Recorder r;
        r.stopAt = c.stopAt;
        EXPECT_THROW(DurableFile::writeWhole(target, newBytes), Stop);
        EXPECT_EQ(readAll(target), c.expectNew ? newBytes : oldBytes);
    }
}

TEST(DurableFile, RenamesAndRemovesSyncTheirFolders)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("sub");
    const QString a = dir.filePath("A.DAT"), b = dir.filePath("sub/B.DAT");
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Recorder r;
    ASSERT_TRUE(DurableFile::rename(a, b));
    ASSERT_TRUE(DurableFile::remove(b));
    EXPECT_TRUE(DurableFile::remove(b)); // already gone
    ASSERT_EQ(r.seen.size(), 5);
    EXPECT_EQ(r.seen[0].step, DurableFile::Step::Rename);
    // Both folders: the new name's and the old one's.
    EXPECT_EQ(r.seen[1].step, DurableFile::Step::SyncFolder);
    EXPECT_EQ(QDir(r.seen[1].path), QDir(dir.filePath("sub")));
    EXPECT_EQ(r.seen[2].step, DurableFile::Step::SyncFolder);
    EXPECT_EQ(QDir(r.seen[2].path), QDir(dir.path()));
    EXPECT_EQ(r.seen[3].step, DurableFile::Step::Remove);
    EXPECT_EQ(r.seen[4].step, DurableFile::Step::SyncFolder);
    EXPECT_FALSE(QFileInfo::exists(b));
}
