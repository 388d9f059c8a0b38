#include "maintenance/RunOnExit.h"
#include "tests/support/ProgramFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The hand-over of an update: the downloaded setup program, as it lies in the download folder (no
// execute permission, a name with a version, a folder with spaces and accents), starts with its
// arguments. The administration tool stands in for it: its backup leaves a file to look for.
TEST(RunOnExitTest, StartsTheDownloadedProgramWithItsArguments)
{
    ProgramFolder folder;
    const QString downloads = folder.file(QStringLiteral("Scaricati dall'aggiornamento è qui"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString suffix = QFileInfo(QStringLiteral(TARVIDO_CLI)).suffix();
    const QString setup = downloads + QStringLiteral("/Tarvido-8.15-setup") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARVIDO_CLI), setup));
    QFile::setPermissions(setup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString archive = folder.file(QStringLiteral("Salvataggio di prova.zip"));

    RunOnExit::request(setup, {QStringLiteral("--root"), folder.path(), QStringLiteral("salva"), archive});
    EXPECT_EQ(RunOnExit::pending(), setup);
    ASSERT_TRUE(RunOnExit::runPending());
    EXPECT_TRUE(RunOnExit::pending().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0, 30000);
    EXPECT_FALSE(RunOnExit::runPending()) << "a request runs once";
}

// The setup program runs only as it was checked: with the SHA-256 it was verified with, it still
// starts (held open meanwhile, so nothing can change it); a file changed since is not run but deleted.
TEST(RunOnExitTest, RunsTheSetupOnlyAsItWasChecked)
{
    ProgramFolder folder;
    const QString suffix = QFileInfo(QStringLiteral(TARVIDO_CLI)).suffix();
    const QString setup = folder.file(QStringLiteral("setup")) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARVIDO_CLI), setup));
    QFile::setPermissions(setup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile in(setup);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray checked = QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256);
    in.close();
    const QString archive = folder.file(QStringLiteral("prova.zip"));

    RunOnExit::request(setup, {QStringLiteral("--root"), folder.path(), QStringLiteral("salva"), archive}, checked);
    ASSERT_TRUE(RunOnExit::runPending());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0, 30000);

    // Changed after the check: one byte more at the end.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(setup).open(QIODevice::Append), 30000); // once the first run let go of it
    QFile out(setup);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write("x");
    out.close();
    QFile::remove(archive);
    RunOnExit::request(setup, {QStringLiteral("--root"), folder.path(), QStringLiteral("salva"), archive}, checked);
    EXPECT_FALSE(RunOnExit::runPending());
    EXPECT_FALSE(QFile::exists(setup));
    QTest::qWait(500);
    EXPECT_FALSE(QFile::exists(archive));
}

} // namespace
