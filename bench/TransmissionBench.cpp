/*
 * Times the codice fiscale consistency check over a register of a million natural persons built
 * for the purpose. NaturalPersons writes the rows into a fresh program folder, each with the code
 * computed from its own fields and every hundredth one lowercased, so the number of problems to
 * expect is known in advance. BM_ConsistencyCheck runs findCfProblems on it three times and
 * reports the mean time against a 2 s target.
 */
#include "applicants/CodiceFiscale.h"
#include "applicants/ConsistencyCheck.h"
#include "bench/BenchData.h"
#include "data/Database.h"
#include "data/Tdm.h"
#include "tests/support/ProgramFolder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// A register of natural persons with their computed codes, one in a hundred stored wrong.
struct NaturalPersons
{
    ProgramFolder folder;
    std::unique_ptr<Tdm> data;

    explicit NaturalPersons(int count)
    {
        data = std::make_unique<Tdm>(folder.path(), false);
        Connection &c = data->Database1.connection();
        // Each town's row id goes into ID_COMUNE, and its code goes into the computed codice
        // fiscale.
        QList<std::pair<qint64, QString>> comuni;
        {
            Statement q(c, "SELECT ID, CODICE FROM COMUNI");
            while (q.step())
                comuni.append({q.value(0).toLongLong(), q.value(1).toString()});
        }
        static const char *const surnames[] = {"ROSSI", "BIANCHI", "ESPOSITO", "COLOMBO", "RICCI",   "MARINO", "GRECO",
                                               "BRUNO", "GALLO",   "CONTI",    "DE LUCA", "MANCINI", "COSTA",  "GIORDANO"};
        static const char *const names[] = {"MARIO",     "ANNA", "GIUSEPPE",   "MARIA",  "LUCA",   "GIULIA",
                                            "FRANCESCO", "SARA", "ALESSANDRO", "CHIARA", "ANDREA", "ELENA"};
        // A fixed seed, so every run generates the same register.
        QRandomGenerator rng(20081);
        // All the inserts go in one transaction, committed after the last row.
        Transaction t(c);
        Statement ins(c, "INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO, "
                         "PERS_DNASCITA, ID_COMUNE) VALUES ('P', ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < count; ++i) {
            const QString cognome = QString::fromLatin1(surnames[rng.bounded(int(std::size(surnames)))]);
            const int n = rng.bounded(int(std::size(names)));
            const QString nome = QString::fromLatin1(names[n]);
            // Sex follows the parity of the name's index: odd indices give F.
            const QString sesso = n % 2 ? QStringLiteral("F") : QStringLiteral("M");
            // Up to 26999 days after 1 January 1930, so births run to about the end of 2003.
            const QDate nascita = QDate(1930, 1, 1).addDays(rng.bounded(27000));
            const auto &comune = comuni.at(rng.bounded(int(comuni.size())));
            QString cf = ComputeCodiceFiscale(cognome, nome, sesso, nascita.toString("dd/MM/yy"), comune.second);
            // Rows 0, 100, 200 and so on are lowercased: 10,000 of a million.
            if (i % 100 == 0)
                cf = cf.toLower();
            ins.reset();
            ins.bindAll({cf, cognome, nome, sesso, nascita.toString(Qt::ISODate), comune.first});
            ins.step();
        }
        t.commit();
    }
};

// The consistency check alone over 1,000,000 natural persons (target: under 2 s).
void BM_ConsistencyCheck(benchmark::State &state)
{
    NaturalPersons &persons = benchData<NaturalPersons>([] { return std::make_unique<NaturalPersons>(1000000); });
    int found = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        found = findCfProblems(persons.data->Database1);
    // The timer spans all iterations, so the mean is the total divided by their count: 4500 ms
    // over 3 gives 1500 ms and a ratio of 0.75.
    const double ms = double(clock.elapsed()) / double(state.iterations());
    // The expected count is the number of lowercased rows, and any other count marks the run as
    // failed.
    if (found != 10000)
        state.SkipWithError("unexpected number of problems");
    state.SetLabel("1.000.000 persone fisiche|< 2000 ms");
    state.counters["ratio"] = ms / 2000.0;
}

} // namespace

BENCHMARK(BM_ConsistencyCheck)->Unit(benchmark::kMillisecond)->Iterations(3);
