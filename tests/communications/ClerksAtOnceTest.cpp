#include "communications/Communications.h"
#include "data/Tdm.h"
#include "tests/support/OpenFolderTest.h"

#include <QMutex>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Several clerks on one register: only on a server, where each program has a connection of its own (the
// tables of dati/ are one program's at a time).
struct ClerksAtOnce : OpenFolderTest
{
    void SetUp() override
    {
        if (folder.server().isEmpty())
            GTEST_SKIP() << "one program at a time on the tables of dati/";
        openData();
    }
    // Another clerk's program on the same register.
    std::unique_ptr<Tdm> otherClerk() { return std::make_unique<Tdm>(folder.path(), false); }
    QList<int> numbers(int anno)
    {
        QList<int> out;
        Statement s(sql(), "SELECT PROGRESSIVO FROM DENUNCE WHERE ANNO = ? ORDER BY PROGRESSIVO");
        s.bind(1, anno);
        while (s.step())
            out << s.value(0).toInt();
        return out;
    }
};

} // namespace

TEST_F(ClerksAtOnce, TheSecondNewCommunicationWaitsAndSeesTheFirst)
{
    // Clerk B has numbered the year's communication and not yet committed; clerk A asks for one too.
    std::unique_ptr<Tdm> b = otherClerk();
    b->Database1.startTransaction();
    ASSERT_TRUE(Communications::NewCommunication(*b, 2020));
    std::atomic<int> answer{-1};
    QString failure;
    std::thread a([&] {
        try {
            answer = Communications::NewCommunication(*data, 2020) ? 1 : 0;
        } catch (const DataError &e) {
            failure = e.message();
            answer = 2;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(answer, -1) << "A did not wait for B's numbering";
    b->Database1.commit();
    a.join();
    // A is refused as the rule wants (the year has an open communication), never by a duplicate key.
    EXPECT_EQ(answer, 0) << failure.toStdString();
    EXPECT_EQ(numbers(2020), QList<int>{1});
}

TEST_F(ClerksAtOnce, ClerksNumberingAtTheSameInstantGiveConsecutiveNumbers)
{
    // Each clerk asks for a new communication and, when given one, closes it (state "C") at once, so
    // that the next may be made; both work at the same instant.
    constexpr int Rounds = 12;
    std::atomic<int> made{0};
    QMutex m;
    QStringList failures;
    auto clerk = [&](Tdm *t) {
        for (int i = 0; i < Rounds; ++i) {
            try {
                if (Communications::NewCommunication(*t, 2021)) {
                    ++made;
                    t->Database1.connection().exec("UPDATE DENUNCE SET STATO = 'C' WHERE ID_DENUNCIA = ?", {t->ttDENUNCE->key()});
                }
            } catch (const DataError &e) {
                QMutexLocker lock(&m);
                failures << e.message();
            }
        }
    };
    std::unique_ptr<Tdm> b = otherClerk();
    std::thread one(clerk, data.get());
    std::thread two(clerk, b.get());
    one.join();
    two.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    QList<int> expected;
    for (int n = 1; n <= made; ++n)
        expected << n;
    EXPECT_EQ(numbers(2021), expected);
    EXPECT_GT(made, 1);
}
