#include "base/StoredPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <filesystem>

namespace StoredPaths {

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity FileNames = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FileNames = Qt::CaseSensitive;
#endif

// Both separators, whatever the system: a stored path may have been written on Windows.
QString slashed(const QString &path)
{
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

bool isReservedDeviceName(const QString &name)
{
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QSet<QString> devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
           && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

namespace {

// A share, or Windows' "\\?\" and "\\.\" device namespaces.
bool isNetwork(const QString &path)
{
    return slashed(path).startsWith(QLatin1String("//"));
}

bool endsInDevice(const QString &path)
{
    return isReservedDeviceName(slashed(path).section(QLatin1Char('/'), -1).section(QLatin1Char(':'), 0, 0));
}

} // namespace

bool isNetworkOrDevice(const QString &path)
{
    return isNetwork(path) || endsInDevice(path);
}

bool liesInside(const QString &path, const QString &folder)
{
    namespace fs = std::filesystem;
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty() || !QFileInfo(base).isDir())
        return false;
    const fs::path baseFs = QFileInfo(base).filesystemFilePath();
    for (const QString &candidate : {path, QDir::cleanPath(path)}) {
        // The folders that do not exist yet cannot be links: start from the nearest one that does.
        QString p = QFileInfo(candidate).absoluteFilePath();
        while (!QFileInfo::exists(p)) {
            const QString up = QFileInfo(p).path();
            if (up == p)
                break;
            p = up;
        }
        for (p = QFileInfo(p).canonicalFilePath(); !p.isEmpty();) {
            std::error_code ec;
            // mingw's std::filesystem::equivalent never matches on Windows: the names decide there.
            if (QString::compare(p, base, FileNames) == 0 || fs::equivalent(QFileInfo(p).filesystemFilePath(), baseFs, ec))
                return true;
            const QString up = QFileInfo(p).path();
            if (up == p)
                break;
            p = up;
        }
    }
    return false;
}

bool namedInside(const QString &path, const QString &folder)
{
    // A network path only below a program folder that lies on that share itself.
    if (path.isEmpty() || endsInDevice(path) || (isNetwork(path) && !isNetwork(folder)))
        return false;
    const QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QString f = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return QDir::isAbsolutePath(p) && QDir::isAbsolutePath(f) && p.startsWith(f, FileNames);
}

bool isRegularFileInside(const QString &path, const QString &folder)
{
    // By the text first, so that nothing outside is ever asked about.
    if (!namedInside(path, folder) || !liesInside(path, folder))
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(QFileInfo(path).filesystemFilePath(), ec);
}

} // namespace StoredPaths
