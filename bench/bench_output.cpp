// Taking 100 000 companies (PELLONAR_BENCH_COMPANIES when set) out of the program: the grid's
// rows written as an Excel workbook and as a CSV file, as the pop-up menu's export does (without
// the dialogs), and the backup of the database file. Run with scripts/bench under the
// offscreen platform.
#include "AdminCommands.h"
#include "CsvExport.h"
#include "upkeep/DatabaseBackup.h"
#include "ScriptedPlatform.h"
#include "SharedState.h"
#include "ShownList.h"
#include "XlsxExport.h"
#include "uctlGrid.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {
QTemporaryDir &programFolder()
{
    static QTemporaryDir dir;
    return dir;
}

uctlGrid &gridOf100000Companies()
{
    static uctlGrid *grid = [] {
        ScriptedPlatform &scripted = installScriptedPlatform();
        scripted.executable = programFolder().path() + QStringLiteral("/pellonar");
        const int companies = qEnvironmentVariableIsSet("PELLONAR_BENCH_COMPANIES")
            ? qEnvironmentVariableIntValue("PELLONAR_BENCH_COMPANIES")
            : 100000;
        Admin::CreateDemoDatabase(programFolder().path() + QStringLiteral("/Data.mdb"), companies);
        IsLoggedIn = true;
        CurrentUserName = QStringLiteral("bench");
        CurrentUserLevel = 3;
        auto *g = new uctlGrid;
        g->resize(1200, 800);
        g->setDataSource(QStringLiteral("Select * From 基本情况表"));
        g->show();
        QApplication::processEvents();
        return g;
    }();
    return *grid;
}

template <typename Writer> void exportAll(benchmark::State &state, const QString &name, Writer write)
{
    uctlGrid &grid = gridOf100000Companies();
    const QString target = programFolder().path() + QLatin1Char('/') + name;
    for (auto _ : state) {
        const ShownList list = ShownList::fromView(grid.grid());
        if (!write(list, target))
            state.SkipWithError("the export stopped");
    }
    state.counters["rows"] = double(grid.grid()->model()->rowCount());
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
}
}  // namespace

static void BM_ExportExcel100000Companies(benchmark::State &state)
{
    exportAll(state, QStringLiteral("list.xlsx"),
              [](const ShownList &list, const QString &path) { return XlsxExport::write(list, path); });
}
BENCHMARK(BM_ExportExcel100000Companies)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

// 导出为 CSV of the whole list (of PELLONAR_BENCH_COMPANIES companies, 100 000 unless set) against the sqlite3 shell writing the same rows and columns
// as CSV (`sqlite3 -csv FILE "SELECT * FROM 基本情况表" > out.csv`), in turns in one run.
static void BM_ExportCsvRatio(benchmark::State &state)
{
    uctlGrid &grid = gridOf100000Companies();
    const QString database = programFolder().path() + QStringLiteral("/Data.mdb");
    const QString target = programFolder().path() + QStringLiteral("/list.csv");
    const QString peerTarget = programFolder().path() + QStringLiteral("/peer.csv");
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const ShownList list = ShownList::fromView(grid.grid());
        if (!CsvExport::write(list, target))
            state.SkipWithError("the export stopped");
        const auto t1 = Clock::now();
        QProcess shell;
        shell.setStandardOutputFile(peerTarget);
        shell.start(QStringLiteral("sqlite3"),
                    {QStringLiteral("-csv"), database, QStringLiteral("SELECT * FROM 基本情况表")});
        if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
            state.SkipWithError("sqlite3 failed (package sqlite3)");
        const auto t2 = Clock::now();
        ours += milliseconds(t1 - t0);
        peer += milliseconds(t2 - t1);
    }
    const double n = double(state.iterations());
    state.counters["csv_ms"] = ours / n;
    state.counters["sqlite3_ms"] = peer / n;
    state.counters["ratio"] = ours / peer;
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
    state.counters["sqlite3_MB"] = double(QFileInfo(peerTarget).size()) / 1e6;
    state.counters["rows"] = double(grid.grid()->model()->rowCount());
}
BENCHMARK(BM_ExportCsvRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

// The backup of the first login of a day: the online copy of the whole file, then its check
// (integrity, schema, rows of each table).
static void BM_BackupOf100000Companies(benchmark::State &state)
{
    gridOf100000Companies();
    const QString database = programFolder().path() + QStringLiteral("/Data.mdb");
    int copy = 0;
    for (auto _ : state) {
        const QString target = programFolder().path() + QStringLiteral("/copy%1.mdb").arg(copy++);
        const BackupSummary summary = BackupDatabase(database, target);
        state.counters["MB"] = double(summary.bytes) / 1e6;
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BackupOf100000Companies)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
