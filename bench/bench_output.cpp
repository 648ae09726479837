// Taking 100 000 companies out of the program: the grid's rows written as an Excel workbook
// and as a CSV file, as the pop-up menu's export does (without the dialogs), and the backup of
// the database file. Run with scripts/bench under the offscreen platform.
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
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
        Admin::CreateDemoDatabase(programFolder().path() + QStringLiteral("/Data.mdb"), 100000);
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

template <typename Writer>
void exportAll(benchmark::State &state, const QString &name, Writer write)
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

static void BM_ExportCsv100000Companies(benchmark::State &state)
{
    exportAll(state, QStringLiteral("list.csv"),
              [](const ShownList &list, const QString &path) { return CsvExport::write(list, path); });
}
BENCHMARK(BM_ExportCsv100000Companies)->Unit(benchmark::kMillisecond)->Iterations(3);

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
