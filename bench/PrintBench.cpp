/*
 * Benchmarks the printout of a communication: reading its rows into the report, a whole PDF, and
 * the preview's first page. PrintData builds one register per request count, kept in a map held by
 * benchData. Each benchmark positions nothing itself: the communication read is the one that
 * PrintData leaves current in ttDENUNCE.
 */
#include "bench/BenchData.h"
#include "communications/Communication.h"
#include "communications/DemoRegister.h"
#include "communications/Printouts.h"
#include "data/Tdm.h"
#include "report/Report.h"
#include "report/gui/ReportPreview.h"
#include "report/gui/ReportPreviewPages.h"
#include "tests/support/ProgramFolder.h"

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

// A register with one communication of `requests` requests, made once per size.
struct PrintData
{
    ProgramFolder folder;
    std::unique_ptr<Tdm> data;

    explicit PrintData(int requests)
    {
        // Puts the printout template into the folder, so loadTemplate finds it under AppPath.
        folder.addDelivered(QStringLiteral("delivered/denuncia.html"));
        data = std::make_unique<Tdm>(folder.path(), false);
        // `dm` points at this data only while it is built and is cleared after, leaving no global
        // pointer to data that is later released.
        dm = data.get();
        DemoRegister::Result r;
        // One applicant per five requests plus one: 100,000 requests give 20,001 applicants.
        DemoRegister::generate(*dm, {requests / 5 + 1, requests, 2018, 7}, &r);
        // Makes the generated communication current, which Communication::at then reads.
        data->ttDENUNCE->moveToKey(r.idDenuncia);
        dm = nullptr;
    }
};

PrintData &printData(int requests)
{
    using Made = std::map<int, std::unique_ptr<PrintData>>;
    // The map is made once; [] adds an empty entry for a new size, filled below, so each size is
    // built on first use.
    auto &p = benchData<Made>([] { return std::make_unique<Made>(); })[requests];
    if (!p)
        p = std::make_unique<PrintData>(requests);
    return *p;
}

} // namespace

// The rows of a large communication with their applicants, read with one join (target: under a second).
static void BM_PrintCommunicationData(benchmark::State &state)
{
    PrintData &p = printData(int(state.range(0)));
    QElapsedTimer clock;
    qint64 total = 0;
    for (auto _ : state) {
        clock.start();
        Report report(QStringLiteral("denuncia"));
        Printouts::fillCommunication(report, p.data->Database1, Communication::at(*p.data->ttDENUNCE));
        benchmark::DoNotOptimize(report.data().rowCount());
        total += clock.elapsed();
    }
    // Mean milliseconds over the 1000 ms target: three runs totalling 2400 ms give 800 ms, a ratio
    // of 0.8.
    state.counters["ratio"] = double(total) / double(state.iterations()) / 1000.0;
    state.SetLabel(QStringLiteral("%1 richieste|< 1000 ms").arg(state.range(0)).toStdString());
}
BENCHMARK(BM_PrintCommunicationData)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole printout of a communication to PDF, the report engine's layout included (no target).
static void BM_PrintCommunicationPdf(benchmark::State &state)
{
    PrintData &p = printData(int(state.range(0)));
    QTemporaryDir dir;
    Report report(QStringLiteral("denuncia"));
    QString error;
    // Loaded once, outside the loop, so each iteration times only filling and exporting; on
    // failure the run is reported as skipped.
    if (!report.loadTemplate(report.templatePath(p.data->AppPath), &error))
        state.SkipWithError(error.toStdString().c_str());
    for (auto _ : state) {
        // The same report is filled again on each iteration.
        Printouts::fillCommunication(report, p.data->Database1, Communication::at(*p.data->ttDENUNCE));
        report.exportPdf(dir.filePath(QStringLiteral("c.pdf")));
    }
    state.SetLabel(QStringLiteral("%1 richieste|-").arg(state.range(0)).toStdString());
}
// One iteration each at 1,000 and 3,000 requests.
BENCHMARK(BM_PrintCommunicationPdf)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

// "Stampa" of a communication to the first page painted in its preview: the rows read, every row
// measured and broken into pages, the first page painted (target: under 2 s).
static void BM_PrintPreviewFirstPage(benchmark::State &state)
{
    PrintData &p = printData(int(state.range(0)));
    QElapsedTimer clock;
    qint64 total = 0;
    int pages = 0;
    for (auto _ : state) {
        clock.start();
        Report report(QStringLiteral("denuncia"));
        QString error;
        if (!report.loadTemplate(report.templatePath(p.data->AppPath), &error)) {
            state.SkipWithError(error.toStdString().c_str());
            // Returns at once, as the clock would otherwise time a preview with no template.
            return;
        }
        Printouts::fillCommunication(report, p.data->Database1, Communication::at(*p.data->ttDENUNCE));
        ReportPreview preview(report);
        preview.show();
        // Waits until a page is painted, at most 60 s; repaint forces painting that the offscreen
        // viewport would not ask for.
        while (preview.view()->pagesPainted() == 0 && clock.elapsed() < 60000) {
            QCoreApplication::processEvents();
            preview.view()->viewport()->repaint();
        }
        total += clock.elapsed();
        // Pages of the last iteration, shown in the label.
        pages = preview.view()->pageCount();
    }
    const double ms = double(total) / double(state.iterations());
    // Mean milliseconds over the 2000 ms target.
    state.counters["ratio"] = ms / 2000.0;
    state.SetLabel(QStringLiteral("%1 richieste, %2 pagine|< 2000 ms").arg(state.range(0)).arg(pages).toStdString());
}
BENCHMARK(BM_PrintPreviewFirstPage)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
