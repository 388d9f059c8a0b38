#include "base/ConnectionString.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using ConnectionString::Parts;

TEST(ConnectionString, SplitsIntoTheFieldsAndPutsTogetherWhatLibpqReadsAlike)
{
    const struct
    {
        QString conninfo;
        Parts parts;
        QString joined; // what join() writes back
    } cases[] = {
        {"host=srv port=5433 dbname=tarvido user=impiegato sslmode=require",
         {"srv", "5433", "tarvido", "impiegato", "require", ""},
         "host=srv port=5433 dbname=tarvido user=impiegato sslmode=require"},
        // Any order, blanks around "=", quoted values with escapes, keywords the fields do not show.
        {"  user = 'mario rossi'  connect_timeout=5 host=srv application_name='l\\'ufficio' dbname=a\\ b",
         {"srv", "", "a b", "mario rossi", "", "connect_timeout=5 application_name='l\\'ufficio'"},
         "host=srv dbname='a b' user='mario rossi' connect_timeout=5 application_name='l\\'ufficio'"},
        // Several hosts for libpq to try stay one value.
        {"host=a,b port=5432,5433", {"a,b", "5432,5433", "", "", "", ""}, "host=a,b port=5432,5433"},
        // A URI, or text libpq would not read as pairs, stays whole beside the fields.
        {"postgresql://impiegato@srv:5433/tarvido?sslmode=require",
         {"", "", "", "", "", "postgresql://impiegato@srv:5433/tarvido?sslmode=require"},
         "postgresql://impiegato@srv:5433/tarvido?sslmode=require"},
        {"host='srv", {"", "", "", "", "", "host='srv"}, "host='srv"},
        {"", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.conninfo.toStdString());
        const Parts parts = ConnectionString::split(c.conninfo);
        EXPECT_EQ(parts.host, c.parts.host);
        EXPECT_EQ(parts.port, c.parts.port);
        EXPECT_EQ(parts.dbname, c.parts.dbname);
        EXPECT_EQ(parts.user, c.parts.user);
        EXPECT_EQ(parts.sslmode, c.parts.sslmode);
        EXPECT_EQ(parts.other, c.parts.other);
        EXPECT_EQ(ConnectionString::join(parts), c.joined);
        EXPECT_TRUE(ConnectionString::split(c.joined) == parts);
    }
}

TEST(ConnectionString, FindsAPasswordWhereverLibpqWouldRead)
{
    const struct
    {
        const char *conninfo;
        bool password;
    } cases[] = {
        {"host=srv password=segreta", true},
        {"host=srv password = 'a b'", true},
        {"password=x", true},
        {"host=srv user=password", false},
        {"host=srv application_name='password=x'", false},
        {"postgresql://mario:segreta@srv/tarvido", true},
        {"postgresql://srv/tarvido?user=mario&password=segreta", true},
        {"postgresql://mario@srv/tarvido", false},
        {"host=srv passfile=/home/mario/.pgpass", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConnectionString::hasPassword(QString::fromUtf8(c.conninfo)), c.password) << c.conninfo;
}
