/*
 * Holds a single pending request in file-scope state, and a new request replaces the previous one.
 * request registers runAtShutdown as a Qt post routine only once, and only when an application
 * object exists. runPending copies and clears the request before starting anything, so whichever
 * of the shutdown routine and an explicit call comes first starts the program, and the other finds
 * nothing. With a hash, the file is opened through Platform::openUnchangeable, hashed, and started
 * while still held; a failed open or a mismatch deletes it.
 */
#include "maintenance/RunOnExit.h"

#include "app/Platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

QString program;
QStringList arguments;
QByteArray expected;
bool routineAdded = false;

void runAtShutdown()
{
    RunOnExit::runPending();
    // Reset so a request made after the routine ran registers it again.
    routineAdded = false;
}

} // namespace

namespace RunOnExit {

void request(const QString &prog, const QStringList &args, const QByteArray &sha256)
{
    program = prog;
    arguments = args;
    expected = sha256;
    // Without an application object no routine is added, and the request runs only through an
    // explicit runPending.
    if (!routineAdded && QCoreApplication::instance()) {
        qAddPostRoutine(runAtShutdown);
        routineAdded = true;
    }
}

QString pending()
{
    return program;
}

void cancel()
{
    program.clear();
    arguments.clear();
    expected.clear();
}

bool runPending()
{
    if (program.isEmpty())
        return false;
    const QString prog = program;
    const QStringList args = arguments;
    const QByteArray sha256 = expected;
    cancel();
    const QFileInfo info(prog);
    // A downloaded file carries no execute permission where the file system keeps one.
    if (!info.isExecutable())
        QFile::setPermissions(prog, QFile::permissions(prog) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    if (sha256.isEmpty())
        return QProcess::startDetached(info.absoluteFilePath(), args, info.absolutePath());
    // Held open from the check until the program has started.
    std::unique_ptr<QFile> held = Platform::openUnchangeable(info.absoluteFilePath());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole device and returns false when reading fails.
    if (!held || !hash.addData(held.get()) || hash.result() != sha256) {
        held.reset();
        // Write permission is added before removal, since a read-only file may otherwise not be
        // deletable.
        QFile::setPermissions(prog, QFile::permissions(prog) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        QFile::remove(prog);
        return false;
    }
    return QProcess::startDetached(info.absoluteFilePath(), args, info.absolutePath());
}

} // namespace RunOnExit
