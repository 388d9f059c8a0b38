/*
 * Groups the pieces that behave differently on Windows and elsewhere. On Windows, RunningMark
 * holds two named mutexes for its lifetime. standardStream returns a write-only device that sends
 * text to a console through its wide-character output, or raw bytes to a redirected handle.
 * openUnchangeable opens a file with sharing limited to readers. useOffscreenPlatform also points
 * the offscreen platform at the system fonts folder. On other systems the mark does nothing, the
 * streams are plain QFile objects on stdout and stderr, and the open is an ordinary read-only
 * open.
 */
#include "app/Platform.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <cstdio>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace Platform {

QString RunningMark::name(const QString &programFolder)
{
    QString folder = programFolder;
    // Backslashes become slashes before cleanPath, which also drops a trailing separator. For
    // example, "D:\Prog\" becomes "D:/Prog", and the name is "Tarvido d:/prog".
    folder = QDir::cleanPath(folder.replace(QLatin1Char('\\'), QLatin1Char('/')));
    // A drive's root keeps its separator ("d:/"), as Windows writes it, on every system.
    if (folder.size() == 2 && folder.at(1) == QLatin1Char(':'))
        folder += QLatin1Char('/');
    return QStringLiteral("Tarvido ") + folder.toLower();
}

#ifdef Q_OS_WIN

RunningMark::RunningMark(const QString &programFolder)
{
    const QString n = name(programFolder);
    // The same name is created in the session's namespace and with the "Global\" prefix. A
    // creation that fails leaves a null handle, which the destructor skips.
    const QString names[2] = {n, QStringLiteral("Global\\") + n};
    for (int i = 0; i < 2; ++i)
        m_handles[i] = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t *>(names[i].utf16()));
}

RunningMark::~RunningMark()
{
    for (void *h : m_handles) {
        if (h)
            CloseHandle(h);
    }
}

#else

RunningMark::RunningMark(const QString &) {}
RunningMark::~RunningMark() = default;

#endif

#ifdef Q_OS_WIN

namespace {

class ConsoleDevice : public QIODevice
{
public:
    explicit ConsoleDevice(HANDLE handle) : m_handle(handle)
    {
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console handle. A file or a pipe makes it fail, and
        // writes then take the byte path below.
        m_console = GetConsoleMode(handle, &mode) != 0;
        // Unbuffered, so each write from a QTextStream reaches writeData at once.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_console) {
            // A character split between two writes is completed by the decoder's state.
            const QString text = m_decoder.decode(QByteArrayView(data, size));
            const wchar_t *p = reinterpret_cast<const wchar_t *>(text.utf16());
            qsizetype left = text.size();
            while (left > 0) {
                DWORD written = 0;
                // At most 8192 UTF-16 units per call. A zero count ends the loop with an error
                // instead of looping forever.
                if (!WriteConsoleW(m_handle, p, DWORD(qMin<qsizetype>(left, 8192)), &written, nullptr) || written == 0)
                    return -1;
                p += written;
                left -= written;
            }
            // The whole input size is reported even when the decoder is still holding the start of
            // a split character, because those bytes have been taken in.
            return size;
        }
        qint64 done = 0;
        while (done < size) {
            DWORD written = 0;
            // At most 1 MiB per call. A failure after some bytes reports how many were written; a
            // failure before any reports -1.
            if (!WriteFile(m_handle, data + done, DWORD(qMin<qint64>(size - done, 1 << 20)), &written, nullptr))
                return done > 0 ? done : -1;
            done += written;
        }
        return size;
    }

private:
    HANDLE m_handle;
    bool m_console = false;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

} // namespace

void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        wchar_t windows[MAX_PATH];
        // A return of 0 means failure, and a value of MAX_PATH or more means the buffer was too
        // small. In both cases the variable is left unset.
        const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        if (n > 0 && n < MAX_PATH)
            qputenv("QT_QPA_FONTDIR", QDir(QString::fromWCharArray(windows, int(n))).filePath(QStringLiteral("Fonts")).toUtf8());
    }
}

std::unique_ptr<QIODevice> standardStream(StandardStream which)
{
    return std::make_unique<ConsoleDevice>(GetStdHandle(which == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
}

std::unique_ptr<QFile> openUnchangeable(const QString &path)
{
    // Shared for reading only: writers, renames and deletions fail while the handle is open.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    // On success the descriptor owns the handle. On failure the handle is still this code's to
    // close.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    // With AutoCloseHandle, the QFile closes the descriptor when it is destroyed. If the open
    // fails, the descriptor is closed here, and that also closes the handle.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return nullptr;
    }
    return file;
}

#else

void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::unique_ptr<QIODevice> standardStream(StandardStream which)
{
    auto file = std::make_unique<QFile>();
    file->open(which == StandardStream::Output ? stdout : stderr, QIODevice::WriteOnly);
    return file;
}

std::unique_ptr<QFile> openUnchangeable(const QString &path)
{
    // An ordinary read-only open. Nothing stops other programs from changing the file.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

#endif

} // namespace Platform
