/*
 * Tests the updater without the dialog. It covers parsing and version comparison of the info file,
 * the URL built from a server address, the signature check on the info file, and whole check runs
 * against a loopback HTTP or TLS server. The fixture points an Updater at the server, gives it the
 * key's public half, a download subfolder and 800 ms limits, and turns each signal into a short
 * string in events. That way a test compares the whole sequence of signals at once. run() starts
 * one check, waits for finished and returns the outcome, and the scripted UI answers the upgrade
 * question from a queue filled before each run. Separate tests cover signatures made with OpenSSL,
 * the built-in key, and the rule that https is preferred and never followed by plain http.
 */
#include "maintenance/UpdateInfo.h"
#include "maintenance/UpdateSignature.h"
#include "maintenance/Updater.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SigningKey.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Path on the server where the updater looks for the info file; its signature is expected at the
// same path plus ".sig".
const QString infoPath = QStringLiteral("/swupdates/Tarvido/release.inf");

QByteArray sha(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Downloads go to an "agg" subfolder that does not exist beforehand, so the updater must create
// it; downloadedNames reads that subfolder.
struct UpdaterFixture : ::testing::Test
{
    ScriptedUi sui;
    LoopbackHttpServer server;
    QTemporaryDir downloads;
    SigningKey key;
    Updater updater;
    QStringList events;

    void SetUp() override
    {
        updater.setInfoFileUrl(Updater::infoFileUrlFor(server.base()));
        updater.setPublicKey(key.publicKey());
        updater.setDownloadFolder(downloads.path() + QStringLiteral("/agg"));
        updater.setInfoTimeout(800);
        updater.setHttpsProbeTimeout(800);
        updater.setStallTimeout(800);
        // Records "begin" with the version only; the second argument, the message, is not used.
        QObject::connect(&updater, &Updater::beginUpgrade, [this](const QString &v, const QString &) { events << "begin " + v; });
        QObject::connect(&updater, &Updater::noUpdateAvailable, [this] { events << "noUpdate"; });
        QObject::connect(&updater, &Updater::noInfoFile, [this] { events << "noInfoFile"; });
        QObject::connect(&updater, &Updater::hostUnreachable, [this] { events << "unreachable"; });
        QObject::connect(&updater, &Updater::aborted, [this] { events << "aborted"; });
        QObject::connect(&updater, &Updater::upgradeDeclined, [this] { events << "declined"; });
        // Only the file name of the URL is logged, so events read like "file setup.sh" whatever
        // host served it.
        QObject::connect(&updater, &Updater::fileStart, [this](const QUrl &u, int, int) { events << "file " + u.fileName(); });
        QObject::connect(&updater, &Updater::filesReady,
                         [this](const QStringList &p) { events << QStringLiteral("ready %1").arg(p.size()); });
    }

    // Runs one check to its end and returns its outcome.
    Updater::Outcome run()
    {
        // Checks that start is accepted, that finished fires exactly once within 15 s and that the
        // updater is idle afterwards, before the outcome is read.
        QSignalSpy done(&updater, &Updater::finished);
        EXPECT_TRUE(updater.start());
        EXPECT_TRUE(done.wait(15000)) << "the check did not end";
        EXPECT_EQ(done.size(), 1);
        EXPECT_FALSE(updater.isRunning());
        return updater.outcome();
    }

    QStringList downloadedNames() const
    {
        // Hidden files are listed too, so a leftover temporary file starting with a dot would also
        // make the emptiness checks fail.
        return QDir(downloads.path() + QStringLiteral("/agg")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Builds an info file with CRLF lines, a fixed message and the given file sections, and
    // publishes it signed with the fixture key; each call replaces what was served at infoPath.
    void publish(const QString &version, const QByteArray &files = {})
    {
        key.publish(server, infoPath, "[Tarvido]\r\nVersion=" + version.toUtf8() + "\r\nMessage=Nuove tabelle dei comuni\r\n" + files);
    }
};

// Versions compare part by part as integers, so "8.9" against "8.14" compares 9 with 14 and gives
// -1, although as text it would sort after. Missing parts count as 0 ("8.14.0" equals "8.14"), and
// surrounding spaces are ignored.
TEST(UpdateInfoTest, VersionsCompareAsNumbers)
{
    struct Case
    {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"8.9", "8.14", -1}, {"8.14", "8.14", 0},   {"8.14.0", "8.14", 0}, {"8.15", "8.14", 1},
        {"9", "8.14", 1},    {"8.14.1", "8.14", 1}, {"10.0", "9.99", 1},   {" 8.20 ", "8.14", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateInfo::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " vs " << c.b;
    // Empty parts, commas, letters, a prefix and a sign all make the comparison give a false
    // result.
    for (const char *bad : {"", "8.", ".8", "8,15", "8.1a", "v9", "8..1", "-9"})
        EXPECT_FALSE(UpdateInfo::compareVersions(QString::fromLatin1(bad), QStringLiteral("8.14"))) << bad;
}

// Lines starting with ';' are skipped, spaces around '=' are allowed and keys are matched in any
// case. A literal backslash-n in Message becomes a carriage return.
TEST(UpdateInfoTest, FilesResolveAgainstTheInfoFileFolderAndNeedAChecksum)
{
    const QUrl from(QStringLiteral("http://h:81/swupdates/Tarvido/release.inf"));
    const QByteArray hash = QByteArray(64, 'a');
    const auto info = UpdateInfo::parse("; commento\n[Tarvido]\nVersion = 8.20\nMessage=Riga 1\\nRiga 2\n"
                                        "[File1]\nURL=setup.exe\nSHA256="
                                            + hash
                                            + "\n"
                                              "[File2]\nurl=https://altro/x/dati.zip\nsha256="
                                            + hash.toUpper() + "\n",
                                        from);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version(), "8.20");
    EXPECT_EQ(info->message(), "Riga 1\rRiga 2");
    ASSERT_EQ(info->files().size(), 2);
    // A relative URL resolves against the folder of the info file, while an absolute one is kept
    // as written.
    EXPECT_EQ(info->files().at(0).url.toString(), "http://h:81/swupdates/Tarvido/setup.exe");
    EXPECT_EQ(info->files().at(0).fileName, "setup.exe");
    EXPECT_EQ(info->files().at(1).url.toString(), "https://altro/x/dati.zip");
    // The 64 hex characters 'a' decode to 32 bytes of 0xaa; upper-case hex in File2 is accepted
    // the same way.
    EXPECT_EQ(info->files().at(1).sha256, QByteArray(32, char(0xaa)));
    EXPECT_TRUE(info->installable());

    // A list that cannot be verified or stored safely is not installable.
    for (const QByteArray &bad :
         {QByteArray("[File1]\nURL=setup.exe\n"), QByteArray("[File1]\nURL=setup.exe\nSHA256=abc\n"),
          "[File1]\nURL=ftp://h/setup.exe\nSHA256=" + hash + "\n",
          "[File1]\nURL=a/setup.exe\nSHA256=" + hash + "\n[File2]\nURL=b/setup.exe\nSHA256=" + hash + "\n", QByteArray()}) {
        const auto i = UpdateInfo::parse("[Tarvido]\nVersion=9\n" + bad, from);
        ASSERT_TRUE(i) << bad.constData();
        EXPECT_FALSE(i->installable()) << bad.constData();
    }
    // These do not parse at all: an HTML page, no Version, a section with another name, a
    // non-numeric version and a broken section header.
    for (const QByteArray &bad : {QByteArray("<html>404</html>"), QByteArray("[Tarvido]\nMessage=x\n"), QByteArray("[Altro]\nVersion=9\n"),
                                  QByteArray("[Tarvido]\nVersion=nove\n"), QByteArray("[Tarvido\nVersion=9\n")})
        EXPECT_FALSE(UpdateInfo::parse(bad, from)) << bad.constData();
}

TEST(UpdateInfoTest, ServerAddressGivesTheInfoFileUrl)
{
    // The address is trimmed, a trailing slash is dropped, http is assumed when no scheme is
    // given, and the fixed path is appended.
    EXPECT_EQ(Updater::infoFileUrlFor("http://127.0.0.1:8080").toString(), "http://127.0.0.1:8080/swupdates/Tarvido/release.inf");
    EXPECT_EQ(Updater::infoFileUrlFor(" https://agg.example.it/ ").toString(), "https://agg.example.it/swupdates/Tarvido/release.inf");
    EXPECT_EQ(Updater::infoFileUrlFor("agg.example.it").toString(), "http://agg.example.it/swupdates/Tarvido/release.inf");
}

// Every way a check ends without a download, with the event the program sees.
TEST_F(UpdaterFixture, ChecksThatFindNoUpdate)
{
    // No case reaches a download, so this checksum is never compared.
    const QByteArray file1 = "[File1]\nURL=setup.exe\nSHA256=" + QByteArray(64, '0') + "\n";
    struct Case
    {
        const char *name;
        std::function<void()> serve;
        Updater::Outcome outcome;
        const char *event;
    };
    const Case cases[] = {
        {"same version", [&] { publish("8.14", file1); }, Updater::Outcome::NoUpdate, "noUpdate"},
        {"lower version", [&] { publish("8.13", file1); }, Updater::Outcome::NoUpdate, "noUpdate"},
        {"8.9 is older than 8.14", [&] { publish("8.9", file1); }, Updater::Outcome::NoUpdate, "noUpdate"},
        {"no info file", [&] {}, Updater::Outcome::NoInfoFile, "noInfoFile"},
        {"server error",
         [&] {
             // A 500 answer counts as no info file, not as an unreachable host, because the server
             // did answer.
             server.route(infoPath, {500, "guasto", {}, LoopbackHttpServer::Mode::Normal, 50});
         },
         Updater::Outcome::NoInfoFile, "noInfoFile"},
        {"malformed", [&] { key.publish(server, infoPath, "<html><body>Benvenuti</body></html>"); }, Updater::Outcome::NoInfoFile,
         "noInfoFile"},
        {"newer version without files", [&] { publish("9.0"); }, Updater::Outcome::NoInfoFile, "noInfoFile"},
        {"huge", [&] { server.file(infoPath, "[Tarvido]\nVersion=9\n" + QByteArray(4 * 1024 * 1024, ';')); }, Updater::Outcome::NoInfoFile,
         "noInfoFile"},
        {"redirect loop", [&] { server.redirect(infoPath, infoPath); }, Updater::Outcome::NoInfoFile, "noInfoFile"},
        {"silent server",
         [&] {
             // Silent, dripping and dropped connections all end as unreachable within the time
             // limits, even when the dropped route's body would hold a newer version.
             server.route(infoPath, {200, {}, {}, LoopbackHttpServer::Mode::Silent, 50});
         },
         Updater::Outcome::HostUnreachable, "unreachable"},
        {"endless trickle",
         [&] {
             server.route(infoPath, {200, {}, {}, LoopbackHttpServer::Mode::Drip, 20});
         },
         Updater::Outcome::HostUnreachable, "unreachable"},
        {"connection dropped",
         [&] {
             server.route(infoPath, {200, "[Tarvido]\nVersion=9.0\n" + file1, {}, LoopbackHttpServer::Mode::Drop, 50});
         },
         Updater::Outcome::HostUnreachable, "unreachable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        events.clear();
        c.serve();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(run(), c.outcome);
        // Bounded: the https attempt and the plain attempt, each within its time limit.
        EXPECT_LT(clock.elapsed(), 5000);
        // Exactly one event per case: no case emits a second signal before finished.
        EXPECT_EQ(events, QStringList{QString::fromLatin1(c.event)});
        EXPECT_TRUE(sui.shown.isEmpty()) << "no question without a newer version";
        EXPECT_TRUE(downloadedNames().isEmpty());
    }
    // Counted across all cases, so no case ever fetched the listed setup.
    EXPECT_EQ(server.count("/swupdates/Tarvido/setup.exe"), 0);
}

TEST_F(UpdaterFixture, ClosedPortIsUnreachable)
{
    // Nothing listens on this port, so the connection is refused rather than timed out.
    updater.setInfoFileUrl(Updater::infoFileUrlFor(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort())));
    EXPECT_EQ(run(), Updater::Outcome::HostUnreachable);
    EXPECT_EQ(events, QStringList{"unreachable"});
    // The check can be repeated.
    EXPECT_EQ(run(), Updater::Outcome::HostUnreachable);
}

TEST_F(UpdaterFixture, SecondStartWhileRunningStartsNothing)
{
    publish("8.14");
    QSignalSpy done(&updater, &Updater::finished);
    ASSERT_TRUE(updater.start());
    // A start while a check is running returns false and makes no request: the server sees one
    // request and one outcome.
    EXPECT_FALSE(updater.start());
    EXPECT_FALSE(updater.start());
    ASSERT_TRUE(done.wait(10000));
    QTest::qWait(100);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(server.count(infoPath), 1);
    EXPECT_EQ(events, QStringList{"noUpdate"});
    // Once ended, a new check runs.
    EXPECT_EQ(run(), Updater::Outcome::NoUpdate);
    EXPECT_EQ(server.count(infoPath), 2);
}

TEST_F(UpdaterFixture, DownloadsAndVerifiesEveryListedFile)
{
    const QByteArray setup = "#!/bin/sh\necho setup\n";
    const QByteArray data = QByteArray(300000, 'd');
    server.file("/swupdates/Tarvido/setup.sh", setup);
    server.file("/altrove/dati.zip", data);
    // File2 is an absolute URL outside the info file's folder, so both resolution paths are used
    // in one run.
    publish("8.15", "[File1]\nURL=setup.sh\nSHA256=" + sha(setup) + "\n[File2]\nURL=" + server.base().toUtf8()
                        + "/altrove/dati.zip\nSHA256=" + sha(data) + "\n");
    QList<int> current;
    QObject::connect(&updater, &Updater::progress, [&](int c, int) { current << c; });
    sui.answers.enqueue(true);

    EXPECT_EQ(run(), Updater::Outcome::Downloaded);
    // Files are started in the order they are listed, and filesReady carries the count of files.
    EXPECT_EQ(events, (QStringList{"begin 8.15", "file setup.sh", "file dati.zip", "ready 2"}));
    ASSERT_EQ(sui.texts("question").size(), 1);
    EXPECT_TRUE(sui.texts("question").first().contains("8.15"));
    EXPECT_TRUE(sui.texts("question").first().contains("Nuove tabelle dei comuni"));
    // The folder listing is sorted by name, while downloadedFiles keeps the order of the info
    // file.
    EXPECT_EQ(downloadedNames(), (QStringList{"dati.zip", "setup.sh"}));
    const QString folder = downloads.path() + QStringLiteral("/agg/");
    EXPECT_EQ(updater.downloadedFiles(), (QStringList{folder + "setup.sh", folder + "dati.zip"}));
    QFile f(folder + "dati.zip");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);
    ASSERT_FALSE(current.isEmpty());
    EXPECT_EQ(current.last(), 100);
    // Progress may go back to 0; from its last reset to the end it never decreases, and it ends at
    // 100.
    EXPECT_TRUE(std::is_sorted(current.begin() + current.lastIndexOf(0), current.end()));
}

TEST_F(UpdaterFixture, ABadDownloadAbandonsTheUpgradeAndLeavesNothing)
{
    const QByteArray setup = "setup program";
    server.file("/swupdates/Tarvido/setup.exe", setup);
    server.file("/swupdates/Tarvido/dati.zip", "substituted on the way");
    struct Case
    {
        const char *name;
        QByteArray file2;
    };
    const Case cases[] = {
        {"checksum differs", "[File2]\nURL=dati.zip\nSHA256=" + sha("the published archive") + "\n"},
        {"file missing on the server", "[File2]\nURL=manca.zip\nSHA256=" + sha("x") + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Each case republishes the info file with a different File2, while File1 stays a good
        // file.
        publish("8.15", "[File1]\nURL=setup.exe\nSHA256=" + sha(setup) + "\n" + c.file2);
        sui.answers.enqueue(true);
        EXPECT_EQ(run(), Updater::Outcome::Aborted);
        EXPECT_EQ(events.last(), "aborted");
        EXPECT_FALSE(events.contains("ready 2"));
        // The verified setup program goes too: nothing of a half upgrade remains.
        EXPECT_TRUE(downloadedNames().isEmpty()) << downloadedNames().join(' ').toStdString();
        EXPECT_TRUE(updater.downloadedFiles().isEmpty());
    }
}

TEST_F(UpdaterFixture, DeclinedUpgradeDownloadsNothing)
{
    server.file("/swupdates/Tarvido/setup.exe", "x");
    publish("8.15", "[File1]\nURL=setup.exe\nSHA256=" + sha("x") + "\n");
    // Answering no ends the run right after the question, with no file request.
    sui.answers.enqueue(false);
    EXPECT_EQ(run(), Updater::Outcome::Declined);
    EXPECT_EQ(events, (QStringList{"begin 8.15", "declined"}));
    EXPECT_EQ(server.count("/swupdates/Tarvido/setup.exe"), 0);
}

TEST_F(UpdaterFixture, SlowDownloadEndsAsAborted)
{
    // The download never sends data, so the 800 ms stall limit aborts it well within the 5 s bound
    // and nothing partial is kept.
    server.route("/swupdates/Tarvido/setup.exe", {200, {}, {}, LoopbackHttpServer::Mode::Silent, 50});
    publish("8.15", "[File1]\nURL=setup.exe\nSHA256=" + sha("x") + "\n");
    sui.answers.enqueue(true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run(), Updater::Outcome::Aborted);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(downloadedNames().isEmpty());
}

// The info file counts only with the maker's signature: anything else stops the update before a
// word of the file is used (no question, no download), whatever the file says.
TEST_F(UpdaterFixture, InfoFileWithoutAValidSignatureStopsTheUpdate)
{
    const QByteArray setup = "setup program";
    const QByteArray info = "[Tarvido]\nVersion=8.15\nMessage=Nuova versione\n[File1]\nURL=setup.exe\nSHA256=" + sha(setup) + "\n";
    const QString sigPath = infoPath + QStringLiteral(".sig");
    const QByteArray good = key.signatureFile(info);
    const QByteArray raw = QByteArray::fromBase64(good);
    // A signature file holds the base64 of a 64-byte signature; the cases below change it by one
    // byte, replace it, or change the signed text.
    ASSERT_EQ(raw.size(), 64);
    SigningKey other;
    struct Case
    {
        const char *name;
        QByteArray served;
        std::optional<QByteArray> signature; // nullopt: no release.inf.sig on the server
    };
    const Case cases[] = {
        {"no signature", info, std::nullopt},
        {"another key's signature", info, other.signatureFile(info)},
        {"file changed after signing", QByteArray(info).replace("8.15", "8.16"), good},
        {"signature one byte short", info, raw.left(63).toBase64() + "\n"},
        {"signature one byte long", info, (raw + 'x').toBase64() + "\n"},
        {"empty signature file", info, QByteArray("")},
        {"not base64", info, "firma: " + good},
        {"two lines", info, good + good},
        {"same version, unsigned", "[Tarvido]\nVersion=8.14\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        events.clear();
        server.file("/swupdates/Tarvido/setup.exe", setup);
        server.file(infoPath, c.served);
        // Read before each run so that each case checks that exactly one more signature request
        // was made.
        const int signatureAsked = server.count(sigPath);
        if (c.signature)
            server.file(sigPath, *c.signature);
        EXPECT_EQ(run(), Updater::Outcome::Aborted);
        EXPECT_EQ(events, QStringList{"aborted"});
        // The reason is the same for every defect, and the detail starts with it and may add more.
        EXPECT_EQ(updater.reason(), "le informazioni di aggiornamento non sono firmate dal produttore");
        EXPECT_TRUE(updater.detail().startsWith(updater.reason())) << updater.detail().toStdString();
        EXPECT_EQ(server.count(sigPath), signatureAsked + 1);
        // The signature is checked before anything in the file is used, so not even the "same
        // version" case reaches a version comparison, a question or a download.
        EXPECT_EQ(server.count("/swupdates/Tarvido/setup.exe"), 0);
        EXPECT_TRUE(sui.shown.isEmpty());
        EXPECT_TRUE(downloadedNames().isEmpty());
    }

    // Signed with the key the program holds: accepted, downloaded.
    server.clearRoutes();
    events.clear();
    server.file("/swupdates/Tarvido/setup.exe", setup);
    // Replaces the info file with one signed by the key the updater holds, and sets up the answer
    // for the question that follows.
    key.publish(server, infoPath, info);
    sui.answers.enqueue(true);
    EXPECT_EQ(run(), Updater::Outcome::Downloaded) << updater.detail().toStdString();
    EXPECT_EQ(events, (QStringList{"begin 8.15", "file setup.exe", "ready 1"}));
    EXPECT_TRUE(updater.reason().isEmpty());

    // The key of TARVIDO.INI, when it is not a key, verifies nothing.
    for (const QByteArray &badKey : {QByteArray(), key.publicKey().left(31)}) {
        events.clear();
        updater.setPublicKey(badKey);
        EXPECT_EQ(run(), Updater::Outcome::Aborted);
        EXPECT_EQ(events, QStringList{"aborted"});
    }
}

// Without a folder of the caller's, each download gets a new one that only this user can write; the
// files in it are read-only once checked; a download that fails leaves no folder behind.
TEST_F(UpdaterFixture, DownloadGoesIntoAFolderOfTheUsersOwn)
{
    const QByteArray setup = "setup program";
    server.file("/swupdates/Tarvido/setup.exe", setup);
    publish("8.15", "[File1]\nURL=setup.exe\nSHA256=" + sha(setup) + "\n");
    // An empty folder makes the updater create a new folder for each run and report it through
    // usedDownloadFolder.
    updater.setDownloadFolder(QString());
    sui.answers.enqueue(true);
    ASSERT_EQ(run(), Updater::Outcome::Downloaded) << updater.detail().toStdString();
    const QString first = updater.usedDownloadFolder();
    ASSERT_EQ(updater.downloadedFiles(), QStringList{first + "/setup.exe"});
#ifndef Q_OS_WIN
    // User bits are masked out because Qt also reports them for the current user; what remains
    // must be exactly owner read, write and execute.
    EXPECT_EQ(QFileInfo(first).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
    // A checked file is left without write permission.
    EXPECT_FALSE(QFile::permissions(first + "/setup.exe") & QFileDevice::WriteOwner);
    QFile f(first + "/setup.exe");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), setup);

    publish("8.15", "[File1]\nURL=setup.exe\nSHA256=" + sha("the published setup") + "\n");
    sui.answers.enqueue(true);
    EXPECT_EQ(run(), Updater::Outcome::Aborted);
    const QString second = updater.usedDownloadFolder();
    // A second run gets its own folder, and after the checksum failure that folder is removed,
    // while the first one and its file stay.
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(second)) << "a download that failed its check is deleted";
    EXPECT_TRUE(QFileInfo::exists(first + "/setup.exe"));
    // Gives write permission back so that the folder can be deleted.
    QFile::setPermissions(first + "/setup.exe", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir(first).removeRecursively();
}

// A signature made by the standard tool (openssl pkeyutl -sign -rawin, Ed25519 key) verifies: kept
// here as the tool made it, so that the check runs wherever the tests run.
TEST(UpdateSignatureTest, SignatureMadeWithOpensslVerifies)
{
    const QByteArray info = "[Tarvido]\r\nVersion=8.15\r\nMessage=Firmato con openssl\r\n";
    // Fixed public key and signature as the tool produced them; they are used only as opaque test
    // data.
    const QByteArray key = QByteArray::fromBase64("TH5LKkpylwceaN0XhzxGReiDYfMqQigtonWes5NlYeQ=");
    const QByteArray signature = "hf0nsp/nRyjbJhWtz7KR6382PlD683MXfkQIFCB88uwk6FbpkNjblWRx3FL86wr39fzIhPgmgiMh5C6AMGt6Dg==\n";
    EXPECT_EQ(UpdateSignature::verify(info, signature, key), UpdateSignature::Result::Valid);
    // A CRLF ending on the signature line is accepted, but changing the line endings of the signed
    // text makes the signature wrong.
    EXPECT_EQ(UpdateSignature::verify(info, QByteArray(signature).replace("\n", "\r\n"), key), UpdateSignature::Result::Valid);
    EXPECT_EQ(UpdateSignature::verify(QByteArray(info).replace("\r\n", "\n"), signature, key), UpdateSignature::Result::Wrong);
    EXPECT_EQ(UpdateSignature::verify(info, signature, SigningKey().publicKey()), UpdateSignature::Result::Wrong);
}

// The same with a key made now by the openssl program, as the maker signs (where the program is).
TEST(UpdateSignatureTest, SignatureMadeNowWithTheOpensslProgramVerifies)
{
    // The test is skipped when no openssl executable is on the PATH.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl not installed";
    QTemporaryDir dir;
    // Runs openssl in the temporary folder, expects exit code 0 within 30 s and returns standard
    // output.
    const auto tool = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(openssl, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    };
    const QByteArray info = "[Tarvido]\nVersion=8.15\n[File1]\nURL=setup.exe\nSHA256=" + sha("setup") + "\n";
    QFile f(dir.filePath("release.inf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(info);
    f.close();
    tool({"genpkey", "-algorithm", "ed25519", "-out", "key.pem"});
    // -rawin signs the file's bytes directly, which is how Ed25519 signing works in openssl
    // pkeyutl.
    tool({"pkeyutl", "-sign", "-rawin", "-inkey", "key.pem", "-in", "release.inf", "-out", "sig.bin"});
    const QByteArray der = tool({"pkey", "-in", "key.pem", "-pubout", "-outform", "DER"});
    ASSERT_GE(der.size(), 32);
    QFile sig(dir.filePath("sig.bin"));
    ASSERT_TRUE(sig.open(QIODevice::ReadOnly));
    const QByteArray raw = sig.readAll();
    ASSERT_EQ(raw.size(), 64);
    // An Ed25519 public key in DER form ends with the 32 raw key bytes, which is the form verify
    // takes.
    EXPECT_EQ(UpdateSignature::verify(info, raw.toBase64() + "\n", der.right(32)), UpdateSignature::Result::Valid);
    // A single added space is enough to make the signature wrong.
    EXPECT_EQ(UpdateSignature::verify(info + " ", raw.toBase64() + "\n", der.right(32)), UpdateSignature::Result::Wrong);
}

// The key built into the program is the one kept in resources/.
TEST(UpdateSignatureTest, BuiltInKeyIsTheMakersPublicKey)
{
    QFile f(QStringLiteral(TARVIDO_SOURCE_DIR "/resources/update-key.pub"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The key file is base64 text; trimming drops a trailing newline before decoding to the 32 key
    // bytes.
    const QByteArray key = QByteArray::fromBase64(f.readAll().trimmed());
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(UpdateSignature::builtInKey(), key);
}

} // namespace

namespace {

// A server that speaks only https, configured with an http address: the check goes over https,
// and so do the files, also those listed with an absolute http address of the same host.
TEST(UpdaterHttpsTest, PrefersHttpsWhenTheServerOffersIt)
{
    ScriptedUi sui;
    // A TLS-only server: plain http to its port gets no answer.
    LoopbackHttpServer server(LoopbackHttpServer::Transport::Tls);
    QTemporaryDir downloads;
    SigningKey key;
    const QByteArray setup = "setup over https";
    const QByteArray tables = "tables over https";
    server.file("/swupdates/Tarvido/setup.exe", setup);
    server.file("/dati/tabelle.zip", tables);
    key.publish(server, infoPath,
                "[Tarvido]\nVersion=8.15\n[File1]\nURL=setup.exe\nSHA256=" + sha(setup) + "\n[File2]\nURL=" + server.base().toUtf8()
                    + "/dati/tabelle.zip\nSHA256=" + sha(tables) + "\n");
    Updater updater;
    updater.setInfoFileUrl(Updater::infoFileUrlFor(server.base()));
    updater.setPublicKey(key.publicKey());
    updater.setDownloadFolder(downloads.path());
    // No question is asked, so the run goes straight to the download.
    updater.setAskUpgrade(false);
    updater.setInfoTimeout(3000);
    // Trusting the server's certificate is what makes the https attempt succeed.
    updater.addCaCertificates({LoopbackHttpServer::certificate()});
    QStringList urls;
    QObject::connect(&updater, &Updater::fileStart, [&](const QUrl &u, int, int) { urls << u.toString(); });
    QSignalSpy done(&updater, &Updater::finished);
    ASSERT_TRUE(updater.start());
    ASSERT_TRUE(done.wait(15000));
    EXPECT_EQ(updater.outcome(), Updater::Outcome::Downloaded) << updater.detail().toStdString();
    EXPECT_EQ(updater.usedInfoFileUrl().scheme(), "https");
    const QString https = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    // File2 was listed with the server's http address, yet it is fetched over https on the same
    // port.
    EXPECT_EQ(urls, (QStringList{https + "/swupdates/Tarvido/setup.exe", https + "/dati/tabelle.zip"}));

    // Not trusted (a certificate nobody vouches for): no https, and plain http finds no server.
    Updater untrusting;
    // Without the certificate the https attempt fails and plain http finds nothing, so the outcome
    // is unreachable.
    untrusting.setInfoFileUrl(Updater::infoFileUrlFor(server.base()));
    untrusting.setInfoTimeout(3000);
    QSignalSpy done2(&untrusting, &Updater::finished);
    ASSERT_TRUE(untrusting.start());
    ASSERT_TRUE(done2.wait(15000));
    EXPECT_EQ(untrusting.outcome(), Updater::Outcome::HostUnreachable);
}

// No quiet downgrade: a server that answered over https (here with a certificate nobody vouches for)
// is never asked over plain http afterwards, though the same address would answer a forged file there.
TEST(UpdaterHttpsTest, AnHttpsAnswerIsNeverFollowedByPlainHttp)
{
    ScriptedUi sui;
    LoopbackHttpServer server(LoopbackHttpServer::Transport::Both);
    SigningKey key;
    key.publish(server, infoPath, "[Tarvido]\nVersion=8.14\n");
    Updater updater;
    // The address has no scheme, so http is assumed; the server answers both protocols on one
    // port.
    updater.setInfoFileUrl(Updater::infoFileUrlFor(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    updater.setPublicKey(key.publicKey());
    updater.setInfoTimeout(3000);
    QSignalSpy done(&updater, &Updater::finished);
    ASSERT_TRUE(updater.start());
    ASSERT_TRUE(done.wait(15000));
    EXPECT_EQ(updater.outcome(), Updater::Outcome::HostUnreachable) << updater.detail().toStdString();
    // The https attempt reached the server but was refused for its certificate, and the server
    // recorded no request: no plain-http request followed.
    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().join(' ').toStdString();

    // Trusted, it answers over https, and the files listed with plain http addresses (of any host)
    // are asked over https as well: a plain-only host gets no request.
    LoopbackHttpServer plain;
    plain.file("/setup.exe", "setup");
    key.publish(server, infoPath,
                "[Tarvido]\nVersion=8.15\n[File1]\nURL=" + plain.base().toUtf8() + "/setup.exe\nSHA256=" + sha("setup") + "\n");
    QTemporaryDir downloads;
    Updater trusting;
    // Uses the same info URL that the untrusting run was given.
    trusting.setInfoFileUrl(updater.infoFileUrl());
    trusting.setPublicKey(key.publicKey());
    trusting.setDownloadFolder(downloads.path());
    trusting.setAskUpgrade(false);
    trusting.addCaCertificates({LoopbackHttpServer::certificate()});
    QSignalSpy done2(&trusting, &Updater::finished);
    ASSERT_TRUE(trusting.start());
    ASSERT_TRUE(done2.wait(15000));
    EXPECT_EQ(trusting.usedInfoFileUrl().scheme(), "https") << trusting.detail().toStdString();
    // Over https the server sees only the info file and its signature, in that order.
    EXPECT_EQ(server.requests(), (QStringList{infoPath, infoPath + ".sig"}));
    // The file on the plain-only host is asked over https, which that host does not speak, so the
    // download fails and the update aborts while that host records no request.
    EXPECT_EQ(trusting.outcome(), Updater::Outcome::Aborted);
    EXPECT_TRUE(plain.requests().isEmpty());
}

} // namespace
