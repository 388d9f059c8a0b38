/*
 * Benchmarks the export and the file-state check of a generated communication. LargeCommunication
 * builds a register in a temporary program folder and is held by benchData, so each benchmark
 * sharing one type builds it only once. measureFileState writes the transmission file, records it
 * on the communication, then times only the state check.
 */
#include "bench/BenchData.h"
#include "communications/Communication.h"
#include "communications/CommunicationExport.h"
#include "communications/Communications.h"
#include "communications/DemoRegister.h"
#include "communications/TransmissionFile.h"
#include "communications/TransmissionFileState.h"
#include "communications/TransmissionFormat.h"
#include "communications/TransmissionRows.h"
#include "data/Tdm.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/ProgramFolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

// A communication of 1,000,000 requests over a register of 100,000 applicants.
struct LargeCommunication
{
    // The temporary folder holding the database and the files the benchmarks write.
    ProgramFolder folder;
    std::unique_ptr<Tdm> data;
    DemoRegister::Result result;

    explicit LargeCommunication(int requests = 1000000)
    {
        data = std::make_unique<Tdm>(folder.path(), false);
        // Its first two options are the 100,000 applicants and `requests`; `result` gets the new
        // communication's id.
        DemoRegister::generate(*data, DemoRegister::Options{100000, requests, 2024, 7}, &result);
    }
    // Read afresh on each call, so fields changed in the database show.
    Communication communication() const { return Communication::read(data->Database1, result.idDenuncia); }
};

LargeCommunication &large()
{
    // Shared with BM_TransmissionFileState: both use this one instance.
    return benchData<LargeCommunication>([] { return std::make_unique<LargeCommunication>(); });
}

// "Esporta" of the communication window over 1,000,000 requests, with its progress calls.
void BM_CommunicationExport(benchmark::State &state)
{
    LargeCommunication &l = large();
    // The same file is written over on each iteration.
    const QString path = l.folder.file("esportazione.csv");
    qint64 calls = 0;
    for (auto _ : state) {
        // The progress callback only counts its calls and returns true, so the export never stops.
        const qint64 rows = CommunicationExport::write(l.data->Database1, l.communication(), path, [&](qint64, qint64) {
            ++calls;
            return true;
        });
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = 1000000;
    // Calls per iteration, as `calls` sums over all of them.
    state.counters["progress_calls"] = double(calls) / double(state.iterations());
    // Size of the file left by the last iteration.
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_CommunicationExport)->Unit(benchmark::kMillisecond)->Iterations(2);


// Whether the file of a communication of 1,000,000 requests still holds its data: what the window and
// the main list ask when they show it. The file is written as "Crea file" writes it.
void measureFileState(benchmark::State &state, LargeCommunication &l)
{
    // Sets the body data that the header and trailer records carry.
    TransmissionData::setEnte();
    const Communication c = l.communication();
    const QString path = l.folder.file("TARVIDO_2024_1.txt");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray line;
        // Detail count starts at 0 and grows with each row, so the trailer carries the real count.
        TransmissionHeader h{c.anno, c.progressivo, 0, QDate::currentDate()};
        encodeRecordLine(HeaderTrailerRecord(QLatin1Char('0'), DatiEnte, h), line);
        f.write(line);
        // Each detail line is copied as stored; returning true goes on to the next row.
        ForEachTransmissionDetail(l.data->Database1, c.id, c.progressivo, [&](const TransmissionDetailRow &row) {
            f.write(row.line.data(), row.line.size());
            ++h.detailCount;
            return true;
        });
        encodeRecordLine(HeaderTrailerRecord(QLatin1Char('9'), DatiEnte, h), line);
        f.write(line);
    }
    // Records the file name and status "C", as "Crea file" does, so the state check looks at this
    // file.
    Communications::updateCommunication(*l.data, c.id,
                                        {{QStringLiteral("NOME_FILE"), path}, {QStringLiteral("STATO"), QStringLiteral("C")}});
    // Reread so that `created` carries the new file name and status.
    const Communication created = l.communication();
    TransmissionFileState s = TransmissionFileState::None;
    for (auto _ : state)
        s = transmissionFileState(l.data->Database1, created);
    // 1 when the file was found to match the data, 0 otherwise.
    state.counters["current"] = s == TransmissionFileState::Current ? 1 : 0;
}
void BM_TransmissionFileState(benchmark::State &state)
{
    measureFileState(state, large());
}
BENCHMARK(BM_TransmissionFileState)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same at the largest communication whose window compares every record (ShownFileStateRecords).
struct ShownLimit : LargeCommunication
{
    // The communication gets exactly ShownFileStateRecords requests.
    ShownLimit() : LargeCommunication(int(ShownFileStateRecords)) {}
};
void BM_TransmissionFileStateAtTheWindowsLimit(benchmark::State &state)
{
    // A type of its own gives it a benchData of its own, apart from the million-request register.
    measureFileState(state, benchData<ShownLimit>([] { return std::make_unique<ShownLimit>(); }));
}
BENCHMARK(BM_TransmissionFileStateAtTheWindowsLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
