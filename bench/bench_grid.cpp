// The list control over 100 000 companies: opening it, scrolling through it and sorting it,
// as a user does. Run with scripts/bench under the offscreen platform.
#include "AdminCommands.h"
#include "Platform.h"
#include "SharedState.h"
#include "clsCurrentDb.h"
#include "uctlGrid.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
QTemporaryDir &programFolder()
{
    static QTemporaryDir dir;
    return dir;
}

void prepareSession()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    ScriptedPlatform &scripted = installScriptedPlatform();
    scripted.executable = programFolder().path() + QStringLiteral("/pellonar");
    Admin::CreateDemoDatabase(programFolder().path() + QStringLiteral("/Data.mdb"), 100000);
    IsLoggedIn = true;
    CurrentUserName = QStringLiteral("bench");
    CurrentUserLevel = 1;
}

const QString kAllCompanies = QStringLiteral("Select * From 基本情况表");
}  // namespace

static void BM_GridOpens100000Rows(benchmark::State &state)
{
    prepareSession();
    for (auto _ : state) {
        uctlGrid grid;
        grid.resize(1200, 800);
        grid.setDataSource(kAllCompanies);
        grid.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(grid.grid()->model()->rowCount());
    }
}
BENCHMARK(BM_GridOpens100000Rows)->Unit(benchmark::kMillisecond);

static void BM_GridScrollsPageByPage(benchmark::State &state)
{
    prepareSession();
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setDataSource(kAllCompanies);
    grid.show();
    QApplication::processEvents();
    QScrollBar *bar = grid.grid()->verticalScrollBar();
    int pages = 0;
    for (auto _ : state) {
        // One page down and a repaint, as a press of Page Down.
        bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        grid.grid()->viewport()->repaint();
        ++pages;
    }
    state.SetItemsProcessed(pages);
}
BENCHMARK(BM_GridScrollsPageByPage)->Unit(benchmark::kMillisecond);

static void BM_GridSortsByCompanyName(benchmark::State &state)
{
    prepareSession();
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setIsDate(QStringLiteral("营业执照注册日期"));
    grid.setDataSource(kAllCompanies);
    grid.show();
    QApplication::processEvents();
    bool ascending = true;
    for (auto _ : state) {
        grid.query().Sort(QStringLiteral("申请单位名称"),
                          ascending ? GridQuery::SortOrder::Ascending : GridQuery::SortOrder::Descending);
        grid.grid()->viewport()->repaint();
        ascending = !ascending;
    }
}
BENCHMARK(BM_GridSortsByCompanyName)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseCurrentDb();
    return 0;
}
