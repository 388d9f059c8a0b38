#pragma once

#include <QString>

// A libpq connection string ("host=… port=… dbname=…") taken apart into the parts the settings page
// shows as fields, and put together again. Values with blanks or quotes are single-quoted with
// backslash escapes, as libpq reads them.
namespace ConnectionString {

struct Parts
{
    QString host, port, dbname, user, sslmode;
    // Every other keyword=value pair, as libpq would read it; a URI (postgresql://…) stays here whole.
    QString other;
    bool operator==(const Parts &) const = default;
};

Parts split(const QString &conninfo);
QString join(const Parts &parts);
// True when the string carries a password, which never goes into the settings file.
bool hasPassword(const QString &conninfo);

} // namespace ConnectionString
