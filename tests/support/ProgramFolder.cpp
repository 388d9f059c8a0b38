/*
 * Builds one test's program folder. dati/ gets a copy of a template folder that is laid out once
 * per process. When a test server is named, the folder also gets its own PostgreSQL database,
 * cloned from a shared model database, and a TARVIDO.INI pointing at it. The model is built under
 * an advisory lock so that parallel test processes make it once. It is built under a temporary
 * name and renamed only when complete. The destructor drops the folder's database; the temporary
 * directory goes with m_dir.
 */
#include "tests/support/ProgramFolder.h"

#include "base/DataError.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUuid>

namespace {
// Laying out COMUNI from its CSV takes a moment: do it once and copy the files.
QString templateDataDir()
{
    // The directory and mutex are function statics, so every ProgramFolder in the process copies
    // from the same laid-out files. The lock keeps two threads from laying them out at once.
    static QTemporaryDir dir;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    static bool done = false;
    if (!done) {
        Schema::layOutDataFolder(dir.path() + QStringLiteral("/dati"), ProgramFolder::resourcesDir());
        done = true;
    }
    return dir.path() + QStringLiteral("/dati");
}

// The model database every folder's database copies; made once per run by the first that needs it.
const char *const ModelDatabase = "tarvido_modello";

// Opens a fresh connection for one statement, against the postgres maintenance database by
// default, since PostgreSQL cannot create from or drop a database that the issuing session is
// connected to.
void serverExec(const QString &sql, const QString &database = QStringLiteral("postgres"))
{
    Connection c;
    c.connectServer(ProgramFolder::testServer() + QStringLiteral(" dbname=") + database);
    c.exec(sql);
}

void ensureModel()
{
    // `done` is per process: after the first call, later folders skip the server round trip.
    static bool done = false;
    if (done)
        return;
    Connection c;
    c.connectServer(ProgramFolder::testServer() + QStringLiteral(" dbname=postgres"));
    // One process makes it, the others wait for its lock.
    c.exec(QStringLiteral("SELECT pg_advisory_lock(4242)"));
    // Only a process that finds no model builds it; one that waited on the lock finds it there and
    // just unlocks.
    if (c.scalar(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = ?"), {QLatin1String(ModelDatabase)}).toInt() == 0) {
        // Built under a second name and renamed at the end, so a run that dies midway leaves only
        // the _nuovo database, which the next builder drops, and never a half-made model.
        const QString building = QLatin1String(ModelDatabase) + QStringLiteral("_nuovo");
        c.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(building));
        c.exec(QStringLiteral("CREATE DATABASE %1").arg(building));
        {
            // The block closes this connection before the rename, because PostgreSQL refuses to
            // rename a database that has open connections.
            Database db;
            db.openServer(ProgramFolder::testServer() + QStringLiteral(" dbname=") + building);
        }
        c.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(building, QLatin1String(ModelDatabase)));
    }
    c.exec(QStringLiteral("SELECT pg_advisory_unlock(4242)"));
    done = true;
}

} // namespace

ProgramFolder::ProgramFolder()
{
    QDir().mkpath(dataPath());
    // Each folder gets its own copy of the template files, so a test that changes a table leaves
    // the others untouched.
    const QDir src(templateDataDir());
    for (const QString &f : src.entryList(QDir::Files))
        QFile::copy(src.filePath(f), dataPath() + f);
    if (testServer().isEmpty()) {
        // A test of the server pass must not pass quietly on dati/.
        if (qEnvironmentVariableIsSet("TARVIDO_TEST_NEEDS_SERVER"))
            qFatal("TARVIDO_TEST_SERVER non impostato: il passaggio sul server PostgreSQL richiede scripts/test");
        // Without a server, m_database stays empty, which the destructor reads as nothing to drop.
        return;
    }
    ensureModel();
    // The random hex suffix keeps the databases of parallel tests and processes apart.
    m_database = QStringLiteral("tarvido_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // TEMPLATE copies the model on the server instead of laying out the tables again.
    serverExec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_database, QLatin1String(ModelDatabase)));
    m_server = testServer() + QStringLiteral(" dbname=") + m_database;
    QFile ini(file(QStringLiteral("TARVIDO.INI")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("[ARCHIVIO]\r\nMOTORE=POSTGRESQL\r\nCONNESSIONE=%1\r\n").arg(m_server).toLatin1());
}

ProgramFolder::~ProgramFolder()
{
    if (m_database.isEmpty())
        return;
    // WITH (FORCE) drops the database even if a test left a connection open; errors are swallowed
    // so the destructor never throws.
    try {
        serverExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
    } catch (const DataError &) {
        // The cluster goes with the run.
    }
}

QString ProgramFolder::testServer()
{
    return qEnvironmentVariable("TARVIDO_TEST_SERVER");
}

QString ProgramFolder::path() const
{
    // cleanPath drops any trailing slash, so exactly one separator ends the path.
    return QDir::cleanPath(m_dir.path()) + QLatin1Char('/');
}

QString ProgramFolder::dataPath() const
{
    return path() + QStringLiteral("dati/");
}

QString ProgramFolder::sourceDir()
{
    return QStringLiteral(TARVIDO_SOURCE_DIR);
}

QString ProgramFolder::resourcesDir()
{
    return sourceDir() + QStringLiteral("/resources");
}

void ProgramFolder::addDelivered(const QString &relativeToResources, const QString &as) const
{
    const QString target = path() + (as.isEmpty() ? QFileInfo(relativeToResources).fileName() : as);
    // Removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    QFile::copy(resourcesDir() + QLatin1Char('/') + relativeToResources, target);
}
