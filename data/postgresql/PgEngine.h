#pragma once

#include "data/Engine.h"

// The database server: PostgreSQL through libpq.
namespace PgEngine {

// Connects with a libpq connection string (the password from libpq's own places, or `password` when
// given); connect_timeout is 10 s, and keepalives give up a silent server within about ten seconds,
// unless the string sets them. Text travels as UTF-8. Throws Engine::Failure.
std::unique_ptr<Engine::ConnectionImpl> connect(const QString &conninfo, const QString &password = QString());

// The statement with its parameters written as PostgreSQL's $1, $2… in place of "?" and ":name"
// (the same name twice is the same parameter); names gets the names in the order of their numbers.
QString numberParameters(const QString &sql, QStringList *names = nullptr);

// The connection string without its password, for messages: "host … port … dbname …".
QString describe(const QString &conninfo);

} // namespace PgEngine
