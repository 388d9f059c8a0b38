/*
 * Tests the verifica-aggiornamenti command against a loopback HTTP server. Each test gets a
 * scratch program folder whose INI names that server and the public key of the fixture's
 * SigningKey. publish puts two files on the server, together with an information file that lists
 * their SHA-256 digests and is published through the key. The command reports whether the
 * published version is an update and downloads and checks the files only with --scarica. It exits
 * 1 without downloading when the signature or the configured key fails, or when the server is not
 * configured, cannot be reached or has no information.
 */
#include "cli/Cli.h"
#include "tests/support/CliRun.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/SigningKey.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The signature is looked up at this same path plus .sig.
const QString infoPath = QStringLiteral("/swupdates/Tarvido/release.inf");

// Lowercase hex digest, the form written into the information file.
QByteArray sha(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

struct VerificaAggiornamenti : ::testing::Test
{
    LoopbackHttpServer server;
    ProgramFolder folder;
    QTemporaryDir target;
    SigningKey key;

    // The office's own update server and the key its information is signed with (none: the maker's).
    void configure(const QString &address, const QByteArray &keyLine = "default")
    {
        // Truncate rewrites the INI on every call, so one case's key setting never leaks into the
        // next.
        QFile ini(folder.file("TARVIDO.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\n[AGGIORNAMENTI]\r\nSERVER=" + address.toUtf8() + "\r\n");
        // keyLine picks the key setting: 'default' writes the fixture key, an empty line writes
        // none, and anything else is written as given, which lets a case supply a foreign or
        // malformed key.
        if (keyLine == "default")
            ini.write("CHIAVE=" + key.publicKeyBase64().toLatin1() + "\r\n");
        else if (!keyLine.isEmpty())
            ini.write(keyLine + "\r\n");
    }
    // Each test starts configured for its own server and key; cases that need another setup call
    // configure again.
    void SetUp() override { configure(server.base()); }

    CliRun run(const QStringList &args)
    {
        // --root and the command name come first, so a test supplies only the command's own
        // options.
        return runTool(QStringList{QStringLiteral("--root"), folder.path(), QStringLiteral("verifica-aggiornamenti")} + args);
    }

    // setup is what the server serves as setup.exe and published is what its digest is computed
    // from, so different bytes make the download fail its check; both file URLs are relative.
    void publish(const QByteArray &setup, const QByteArray &published)
    {
        server.file("/swupdates/Tarvido/setup.exe", setup);
        server.file("/swupdates/Tarvido/tabelle.zip", "tabelle");
        key.publish(server, infoPath,
                    "[Tarvido]\nVersion=8.20\nMessage=Nuovo tracciato\n[File1]\nURL=setup.exe\nSHA256=" + sha(published)
                        + "\n[File2]\nURL=tabelle.zip\nSHA256=" + sha("tabelle") + "\n");
    }
};

TEST_F(VerificaAggiornamenti, ReportsTheOutcome)
{
    // 8.9 must not count as an update while 8.20 below does, which no decimal or plain text
    // comparison of the two could give, so the versions are compared part by part.
    key.publish(server, infoPath, "[Tarvido]\nVersion=8.9\n");
    CliRun r = run({});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Al momento nessun aggiornamento è disponibile per questo prodotto.\n");

    publish("setup", "setup");
    r = run({});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    // The relative URLs are printed resolved against the configured server base.
    EXPECT_EQ(r.out, "Aggiornamento disponibile: versione 8.20\nMessaggio: Nuovo tracciato\n"
                     "File: "
                         + server.base()
                         + "/swupdates/Tarvido/setup.exe\n"
                           "File: "
                         + server.base() + "/swupdates/Tarvido/tabelle.zip\n");
    EXPECT_EQ(server.count("/swupdates/Tarvido/setup.exe"), 0) << "without --scarica nothing is downloaded";

    // With no routes the information file is not found: exit 1 with the not-found message.
    server.clearRoutes();
    r = run({});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.startsWith("Nessuna informazione di aggiornamento è stata trovata sul server.")) << r.err.toStdString();

    // A port reported as closed gives the connection error instead of the not-found one.
    configure(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort()));
    r = run({});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.startsWith("Impossibile connettersi al server degli aggiornamenti.")) << r.err.toStdString();
}

TEST_F(VerificaAggiornamenti, DownloadsAndVerifiesIntoTheFolder)
{
    publish("setup", "setup");
    // The target folder does not exist yet; the command creates it, downloads both files and
    // prints their native paths.
    const QString dir = target.filePath("nuova/cartella");
    const CliRun r = run({"--scarica", dir});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Aggiornamento disponibile: versione 8.20\nMessaggio: Nuovo tracciato\n" + QDir::toNativeSeparators(dir + "/setup.exe")
                         + "\n" + QDir::toNativeSeparators(dir + "/tabelle.zip") + "\n");
    QFile f(dir + "/setup.exe");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "setup");
}

TEST_F(VerificaAggiornamenti, ChecksumMismatchLeavesNothing)
{
    // The served bytes differ from the ones whose digest is published, so the check on setup.exe
    // fails and the folder must keep no file, hidden ones included.
    publish("setup swapped on the way", "setup");
    const CliRun r = run({"--scarica", target.path()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.startsWith("Operazione di aggiornamento interrotta\n(SHA-256 di setup.exe")) << r.err.toStdString();
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Without the signature of the key in force the update stops with exit 1 before anything is
// downloaded, whatever the information says.
TEST_F(VerificaAggiornamenti, UnsignedInformationStopsTheUpdate)
{
    const QString sigPath = infoPath + QStringLiteral(".sig");
    const QString stopped = QStringLiteral(
        "Operazione di aggiornamento interrotta\n(le informazioni di aggiornamento non sono firmate dal produttore");
    struct Case
    {
        const char *name;
        std::function<void()> change;
        const char *why;
    };
    // A missing signature, a valid key that did not sign, no key configured so the maker's key
    // applies, a value that is not a key, and a 48-byte signature each give their own reason.
    const Case cases[] = {
        {"no signature",
         [&] {
             // Overrides the signature's route with a 404 answer.
             server.route(sigPath, {404, "not found", {}, LoopbackHttpServer::Mode::Normal, 50});
         },
         "firma assente sul server"},
        {"another key", [&] { configure(server.base(), "CHIAVE=" + SigningKey().publicKeyBase64().toLatin1()); }, "firma non valida"},
        {"the maker's key when none is configured", [&] { configure(server.base(), ""); }, "firma non valida"},
        {"a key that is not one", [&] { configure(server.base(), "CHIAVE=non-una-chiave"); },
         "chiave di verifica non valida: TARVIDO.INI, sezione AGGIORNAMENTI, chiave CHIAVE"},
        {"wrong length", [&] { server.file(sigPath, QByteArray(48, 'A').toBase64() + "\n"); }, "firma malformata"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // publish and configure reset the files and the INI before each change, so the cases do
        // not depend on one another.
        publish("setup", "setup");
        configure(server.base());
        c.change();
        // The download count is read before the run, so the check after it shows this run asked
        // for nothing.
        const int asked = server.count("/swupdates/Tarvido/setup.exe");
        // Each case downloads into its own folder named after it, which must stay empty.
        const QString dir = target.filePath(QString::fromLatin1(c.name));
        const CliRun r = run({"--scarica", dir});
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, stopped + " (" + QString::fromLatin1(c.why) + "))\n");
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(server.count("/swupdates/Tarvido/setup.exe"), asked);
        EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST_F(VerificaAggiornamenti, UsageAndMissingServer)
{
    // --scarica without a folder, an unknown argument and an unknown option are usage errors.
    EXPECT_EQ(run({"--scarica"}).rc, 2);
    EXPECT_EQ(run({"altro"}).rc, 2);
    EXPECT_EQ(run({"--forza"}).rc, 2);
    // Without the INI there is no SERVER setting: exit 1 naming the section and key, and the
    // command must not create the INI.
    QFile::remove(folder.file("TARVIDO.INI"));
    const CliRun r = run({});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains("sezione AGGIORNAMENTI, chiave SERVER")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder.file("TARVIDO.INI")));
}

} // namespace
