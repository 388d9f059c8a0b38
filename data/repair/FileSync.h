#pragma once

#include <QString>

// The few file operations a repair needs to leave a table whole at every instant, even across a power
// cut: data flushed to disk before a file takes another's place, and the folder's entries after.
namespace FileSync {

// Flushes the file's contents to disk; false when it cannot be opened or flushed.
bool syncFile(const QString &path);
// Flushes the folder's entries (names added, removed, renamed); true where the platform has no such step.
bool syncFolder(const QString &folder);
// A second name for the file's contents: a hard link where the file system has them, else a copy,
// flushed. `to` must not exist.
bool keepCopy(const QString &from, const QString &to);
// Puts `from` in the place of `to` in one step, replacing it when it exists.
bool replace(const QString &from, const QString &to);

} // namespace FileSync
