#include "applicants/ApplicantDialogs.h"
#include "applicants/ApplicantSearchModel.h"
#include "applicants/ApplicantSelectionDialog.h"
#include "applicants/ApplicantSelectionModel.h"
#include "applicants/RegisterModel.h"
#include "applicants/RequestEntry.h"
#include "bench/BenchData.h"
#include "communications/Communications.h"
#include "communications/DemoRegister.h"
#include "data/Tdm.h"
#include "tests/support/ProgramFolder.h"

#include <QApplication>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int Applicants = 1000000;
const char *const Size = "1.000.000 richiedenti";

// A register of a million applicants, generated once for all the benchmarks of this file.
struct Register
{
    ProgramFolder folder;
    std::unique_ptr<Tdm> data;

    // Also makes it the program's data module, which other benchmarks may have replaced.
    static Register &get()
    {
        Register &r = benchData<Register>([] { return std::make_unique<Register>(); });
        dm = r.data.get();
        return r;
    }

    Register()
    {
        data = std::make_unique<Tdm>(folder.path(), false);
        dm = data.get();
        DemoRegister::Options o;
        o.richiedenti = Applicants;
        o.richieste = 0;
        o.anno = 2018;
        o.seed = 42;
        DemoRegister::Result result;
        DemoRegister::generate(*dm, o, &result);
        // A server plans from statistics its autovacuum gathers a while after a bulk load: gathered
        // now, as they will be in an office by the time anyone searches.
        if (data->Database1.onServer()) {
            data->Database1.connection().exec(QStringLiteral("VACUUM ANALYZE RICHIEDENTI"));
            data->Database1.connection().exec(QStringLiteral("VACUUM RICHIEDENTI"));
        }
        data->ttRICHIEDENTI->refresh();
    }
};

// No dialog may open while measuring: every code searched is in the register.
struct NoDialogs : ApplicantDialogs, ApplicantSelectionDialog
{
    void chooseType() override {}
    bool editPerson() override { return false; }
    bool editCompany() override { return false; }
    void showSelection() override {}
};

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// What a window shows at first: the rows of one screen, every column.
void readScreen(const QAbstractItemModel &m, int rows = 30)
{
    for (int r = 0; r < std::min(rows, m.rowCount()); ++r) {
        for (int c = 0; c < m.columnCount(); ++c)
            benchmark::DoNotOptimize(m.data(m.index(r, c)));
    }
}

} // namespace

// "Cerca" up to the first screen of the result, count label included (target: under 50 ms).
static void BM_RicercaPrimaSchermata(benchmark::State &state, const char *cognome, const char *codice)
{
    Register &reg = Register::get();
    ApplicantSearchModel model(*reg.data);
    double total = 0;
    int found = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        model.cerca(QString::fromLatin1(cognome), QString::fromLatin1(codice));
        found = model.rowCount();
        readScreen(model);
        total += ms(Clock::now() - t0);
    }
    state.counters["ratio"] = total / state.iterations() / 50.0;
    state.SetLabel(QStringLiteral("%1, \"%2\" / \"%3\": %4 trovati|< 50 ms")
                       .arg(QString::fromLatin1(Size), QString::fromLatin1(cognome), QString::fromLatin1(codice))
                       .arg(found)
                       .toStdString());
}
BENCHMARK_CAPTURE(BM_RicercaPrimaSchermata, cognome, "ROSSI", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RicercaPrimaSchermata, prefisso3, "BRU", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RicercaPrimaSchermata, codice, "", "RSSM")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RicercaPrimaSchermata, entrambi, "ROSSI", "RSSMRA8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RicercaPrimaSchermata, unaLettera, "R", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RicercaPrimaSchermata, codiceUnaLettera, "", "R")->Unit(benchmark::kMillisecond);

// The find box of the register window: one text typed, up to the first screen of the applicants
// found by name, then by code (target: under 50 ms).
static void BM_TrovaPrimaSchermata(benchmark::State &state, const char *typed)
{
    Register &reg = Register::get();
    RegisterModel model(*reg.data);
    double total = 0;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.setFilter(QString());
        state.ResumeTiming();
        const auto t0 = Clock::now();
        model.setFilter(QString::fromLatin1(typed));
        found = model.rowCount();
        readScreen(model);
        total += ms(Clock::now() - t0);
    }
    state.counters["ratio"] = total / state.iterations() / 50.0;
    state.SetLabel(QStringLiteral("%1%2, casella Trova \"%3\": %4 trovati|< 50 ms")
                       .arg(QString::fromLatin1(Size), reg.data->Database1.onServer() ? QStringLiteral(" (server)") : QString(),
                            QString::fromLatin1(typed))
                       .arg(found)
                       .toStdString());
}
// A fixed number of rounds: the emptied box between them lists the whole register again, which the
// pause leaves out of the figure but not out of the run.
BENCHMARK_CAPTURE(BM_TrovaPrimaSchermata, letteraNome, "R")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_TrovaPrimaSchermata, letteraRara, "Z")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_TrovaPrimaSchermata, cifraCodice, "0")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_TrovaPrimaSchermata, nomeEInizio, "ROSSI M")->Unit(benchmark::kMillisecond)->Iterations(20);

// Enter in the request dialog's code box on a code of the register (target: under 5 ms).
static void BM_AutosearchRich(benchmark::State &state)
{
    Register &reg = Register::get();
    QStringList codes;
    {
        QRandomGenerator rng(7);
        Statement s(reg.data->Database1.connection(), QStringLiteral("SELECT PERS_CF FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?"));
        while (codes.size() < 1000) {
            s.reset();
            s.bind(1, qint64(rng.bounded(Applicants)) + 1);
            if (s.step() && s.value(0).toString().size() == 16)
                codes << s.value(0).toString();
        }
    }
    NoDialogs none;
    RequestEntry entry(none, none);
    reg.data->ttDENUNCE->last();
    Communications::beginNewRequest(*dm);
    entry.open();
    double total = 0;
    int i = 0;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ok = entry.autosearchRich(codes.at(i++ % codes.size())) && ok;
        total += ms(Clock::now() - t0);
    }
    Communications::endRequestDialog(*dm);
    if (!ok)
        state.SkipWithError("un codice del registro non è stato trovato");
    state.counters["ratio"] = total / state.iterations() / 5.0;
    state.SetLabel(QStringLiteral("%1, codice a 16 caratteri|< 5 ms").arg(QString::fromLatin1(Size)).toStdString());
}
BENCHMARK(BM_AutosearchRich)->Unit(benchmark::kMillisecond);

namespace {

// The selection dialog's grid, as it opens: fixed row heights, the first screen painted.
struct SelectionView
{
    ApplicantSelectionModel model;
    QTableView view;
    explicit SelectionView(Tdm &data) : model(data)
    {
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
        view.resize(600, 420);
        view.setModel(&model);
        view.show();
        benchmark::DoNotOptimize(view.grab());
    }
};

} // namespace

// Opening "Selezione...": the list of every applicant up to its first screen (target: under 300 ms).
static void BM_SelezioneApertura(benchmark::State &state)
{
    Register &reg = Register::get();
    double total = 0;
    int cached = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        SelectionView v(*reg.data);
        total += ms(Clock::now() - t0);
        cached = v.model.cachedRows();
    }
    state.counters["ratio"] = total / state.iterations() / 300.0;
    state.counters["righe_lette"] = cached;
    state.SetLabel(QStringLiteral("%1|< 300 ms").arg(QString::fromLatin1(Size)).toStdString());
}
BENCHMARK(BM_SelezioneApertura)->Unit(benchmark::kMillisecond);

// Scrolling the open list: a page down, then jumps to a quarter, half, three quarters and the end,
// each painted; the rows held stay a few pages whatever the jump (target: 300 ms a step).
static void BM_SelezioneScorrimento(benchmark::State &state)
{
    Register &reg = Register::get();
    SelectionView v(*reg.data);
    QScrollBar *bar = v.view.verticalScrollBar();
    const int steps[] = {1, 25, 50, 75, 100};
    double total = 0;
    for (auto _ : state) {
        for (int percent : steps) {
            const auto t0 = Clock::now();
            bar->setValue(percent == 1 ? bar->value() + bar->pageStep() : bar->maximum() / 100 * percent);
            benchmark::DoNotOptimize(v.view.grab());
            total += ms(Clock::now() - t0);
        }
        bar->setValue(0);
        benchmark::DoNotOptimize(v.view.grab());
    }
    const double perStep = total / state.iterations() / std::size(steps);
    state.counters["ms_per_passo"] = perStep;
    state.counters["ratio"] = perStep / 300.0;
    state.counters["righe_in_memoria"] = v.model.cachedRows();
    state.SetLabel(QStringLiteral("%1, righe in memoria: %2|< 300 ms per passo")
                       .arg(QString::fromLatin1(Size))
                       .arg(v.model.cachedRows())
                       .toStdString());
}
BENCHMARK(BM_SelezioneScorrimento)->Unit(benchmark::kMillisecond);
