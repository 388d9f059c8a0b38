#pragma once

#include <QString>

#include <functional>

// The server's password when libpq finds none in its own places (PGPASSWORD, the pgpass file).
namespace ServerPassword {

// Asks the clerk (the GUI installs it): gets the reason the server gave, returns the password or empty
// when the clerk gave none. Unset in the administration tool, which has no one to ask.
extern std::function<QString(const QString &reason)> prompt;

} // namespace ServerPassword
