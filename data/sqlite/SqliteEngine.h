#pragma once

#include "data/Engine.h"

struct sqlite3;

// The embedded engine: table files in the data folder.
namespace SqliteEngine {

// Opens (or, as the flags say, creates) a database file through the page-checksum layer. Throws
// Engine::Failure; `handle` gets the SQLite handle for the code that works on pages and files.
std::unique_ptr<Engine::ConnectionImpl> open(const QString &path, int flags, sqlite3 **handle);

} // namespace SqliteEngine
