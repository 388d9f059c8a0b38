/*
 * Checks TableInserter in both of its modes against the RICHIEDENTI table. A small subclass fixes
 * one INSERT with two placeholders and turns each call into insertValues. Each mode writes 3000
 * rows inside one transaction, flushes and commits, then reads back a few rows by the keys the
 * inserter returned.
 */
#include "data/Database.h"
#include "data/Tdm.h"
#include "data/queries/TableInserter.h"
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

class Inserter : public TableInserter
{
public:
    Inserter(Database &db, InsertMode mode)
        : TableInserter(db, "INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME, ID_COMUNE) VALUES ('P', ?, ?)", mode)
    {
    }
    // The key returned here is the one the row is later found by, in either mode.
    qint64 insert(const QVariant &cognome, const QVariant &comune) { return insertValues({cognome, comune}); }
};

} // namespace

// Either way of writing gives each row the key it returned, the texts as given (COPY's own escapes
// included) and NULL for a null value; the rows written one by one afterwards take the next keys.
TEST(TableInserterTest, RowsKeepTheirKeysTextsAndNulls)
{
    ProgramFolder folder;
    const QStringList texts{"PLAIN", "TAB\tIN", "BACK\\SLASH\\N", "LINE\nBREAK\r", "ÀCCENTÌ", ""};
    for (const InsertMode mode : {InsertMode::OneByOne, InsertMode::Bulk}) {
        Tdm data(folder.path(), false);
        Database &db = data.Database1;
        Connection &c = db.connection();
        c.exec("DELETE FROM RICHIEDENTI");
        QList<qint64> keys;
        {
            Transaction tr(c);
            Inserter ins(db, mode);
            for (int i = 0; i < 3000; ++i)
                keys << ins.insert(texts[i % texts.size()], i % 7 == 0 ? QVariant() : QVariant(i));
            // Flushing comes before the commit so that whatever the inserter has not yet written
            // still lands inside the transaction.
            ins.flush();
            tr.commit();
        }
        ASSERT_EQ(c.scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 3000) << int(mode);
        // These rows cover each of the six texts (0 to 5), the null rows 0 and 7, and the last row
        // written.
        for (int i : {0, 1, 2, 3, 4, 5, 7, 2999}) {
            Statement s(c, "SELECT PERS_COGNOME, ID_COMUNE, TIPO_RICHIEDENTE FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?");
            s.bind(1, keys[i]);
            ASSERT_TRUE(s.step()) << int(mode) << ' ' << i;
            EXPECT_EQ(s.value(0).toString(), texts[i % texts.size()]) << int(mode) << ' ' << i;
            EXPECT_EQ(s.isNull(1), i % 7 == 0) << int(mode) << ' ' << i;
            EXPECT_EQ(s.value(2).toString(), "P");
        }
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE) VALUES ('A')");
        // A plain insert made afterwards must get a key above every key the inserter handed out.
        EXPECT_GT(c.lastInsertId(), *std::max_element(keys.begin(), keys.end())) << int(mode);
    }
}
