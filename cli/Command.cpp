/*
 * Shared argument handling for commands: the usage line for a bad call, the option parsing of
 * CliArgs, and the lock on the data folder.
 */
#include "cli/Command.h"

int Command::usageError(CliContext &context) const
{
    context.err << "uso: tarvido-cli [--root CARTELLA] " << name() << ' ' << usage() << Qt::endl;
    return 2;
}

bool CliArgs::takeFlag(const QString &flag)
{
    // Only the first occurrence is removed, so a repeated flag stays and then counts as an unknown
    // option.
    const int i = m_args.indexOf(flag);
    if (i < 0)
        return false;
    m_args.removeAt(i);
    return true;
}

bool CliArgs::takeOption(const QString &option, QString *value)
{
    const int i = m_args.indexOf(option);
    // An absent option is not an error, and value keeps whatever the caller set.
    if (i < 0)
        return true;
    if (i + 1 >= m_args.size())
        return false;
    *value = m_args.at(i + 1);
    m_args.remove(i, 2);
    return true;
}

bool CliArgs::hasUnknownOptions() const
{
    // Meant for after the known flags and options are taken: anything left starting with "--"
    // counts.
    for (const QString &a : m_args) {
        if (a.startsWith(QStringLiteral("--")))
            return true;
    }
    return false;
}

std::unique_ptr<DataFolderLock> takeDataFolder(CliContext &context)
{
    auto lock = std::make_unique<DataFolderLock>(context.root + QStringLiteral("dati/"));
    if (lock->tryLock() == DataFolderLock::Result::Held) {
        context.err << lock->heldMessage() << Qt::endl;
        return nullptr;
    }
    // Unavailable (no data folder, or one that cannot be written): the command meets that by itself.
    return lock;
}
