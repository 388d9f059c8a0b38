#pragma once

#include <QString>

// Paths that come from data (a table, an archive, a file being imported) rather than from the clerk's
// own choice: they are opened only where the program keeps its files, never on another computer or a
// device, whatever the text says.
namespace StoredPaths {

// A name Windows keeps for a device (CON, PRN, AUX, NUL, COM1..9, LPT1..9, with any extension).
bool isReservedDeviceName(const QString &name);

// A path that leads to another computer or to a device rather than to a file of this one:
// "\\host\share\…", "//host/…", "\\?\…", "\\.\…", or one whose last part is a device name. Told from
// the text alone, on every system, without touching the file system (on Windows merely asking about
// a network path hands the user's credentials to that host).
bool isNetworkOrDevice(const QString &path);

// True when the text of `path` names a place below `folder`: an absolute path, no device, no network
// path unless the folder itself lies on that share, inside it once "." and ".." are resolved. Nothing
// is asked of the file system.
bool namedInside(const QString &path, const QString &folder);

// True when `path` lies in `folder` or below it, whatever links, ".." or letter case lead there: the
// folders are compared as files of the file system, and by their canonical names where the library
// cannot tell.
bool liesInside(const QString &path, const QString &folder);

// A path read from data that may be opened for reading: no network or device path, inside `folder`
// by its text and once links are followed, and a regular file there (not a pipe, a device, a socket
// or a folder, which could block the reader for good). False when there is nothing there.
bool isRegularFileInside(const QString &path, const QString &folder);

} // namespace StoredPaths
