// A list of 1 000 000 companies following the database: the time from another session's
// commit of one changed company to the row repainted in the open list, and the processor time
// an open list costs while nothing changes. Run with scripts/bench under the offscreen platform.
#include "BenchData.h"
#include "DatabaseFollower.h"
#include "ScriptedPlatform.h"
#include "SharedState.h"
#include "queries/CompanyQueries.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "uctlGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

constexpr int kCompanies = 1000000;
const QString kName = QStringLiteral("申请单位名称");

// The program's session on a copy of the demo database (the benchmark writes to it), with the
// follower looking once a second as in the program.
QString prepareSession()
{
    static QTemporaryDir folder;
    static QString location;
    if (!location.isEmpty())
        return location;
    location = folder.path() + QStringLiteral("/Data.mdb");
    QFile::copy(benchDatabase(kCompanies), location);
    ScriptedPlatform &scripted = installScriptedPlatform();
    scripted.executable = folder.path() + QStringLiteral("/pellonar");
    if (!CurrentDb().IsConnected()) {
        std::fprintf(stderr, "%s\n", qPrintable(CurrentDb().ConnectionError()));
        std::exit(1);
    }
    IsLoggedIn = true;
    CurrentUserName = QStringLiteral("bench");
    CurrentUserLevel = 1;
    DatabaseFollower::instance().start();
    return location;
}

void waitForTheLoad(uctlGrid &grid)
{
    const RecordsetPtr rs = grid.query().rsGrid();
    if (!rs || !rs->IsLoading())
        return;
    QEventLoop loop;
    QObject::connect(rs.get(), &Recordset::loadFinished, &loop, &QEventLoop::quit);
    QObject::connect(rs.get(), &Recordset::loadFailed, &loop, &QEventLoop::quit);
    loop.exec();
}

int nameColumn(QAbstractItemModel *model)
{
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == kName)
            return c;
    return -1;
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

// Another session renames the company in the list's sixth row; measured from its commit to
// the row painted with the new name (the follower's wait for its next look included), and
// the look itself.
static void BM_FollowChangedRowRepainted(benchmark::State &state)
{
    const QString location = prepareSession();
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setDataSource(CompanyQueries::all());
    grid.show();
    waitForTheLoad(grid);
    QAbstractItemModel *model = grid.grid()->model();
    const int column = nameColumn(model);
    const qint64 key =
        grid.query().rsGrid()->ValueAt(5, grid.query().rsGrid()->FieldIndex(QStringLiteral("ID"))).toLongLong();
    std::unique_ptr<clsCurrentDb> other = ConnectSession(location);
    double seen = 0, worst = 0;
    int round = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("改名的公司 %1").arg(++round);
        RecordsetPtr company = other->OpenRecordset(CompanyQueries::withId(key));
        company->Collect(kName, name);
        company->Update();
        const auto t0 = Clock::now();
        while (model->index(5, column).data().toString() != name)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        grid.grid()->viewport()->repaint();
        const double ms = milliseconds(Clock::now() - t0);
        seen += ms;
        worst = std::max(worst, ms);
    }
    // The look alone, at once after the commit.
    const auto t0 = Clock::now();
    RecordsetPtr company = other->OpenRecordset(CompanyQueries::withId(key));
    company->Collect(kName, QStringLiteral("最后一次改名"));
    company->Update();
    DatabaseFollower::instance().lookNow();
    grid.grid()->viewport()->repaint();
    const double look = milliseconds(Clock::now() - t0);
    state.counters["seen_ms"] = seen / double(state.iterations());
    state.counters["worst_ms"] = worst;
    state.counters["commit_and_look_ms"] = look;
}
BENCHMARK(BM_FollowChangedRowRepainted)->Iterations(10)->Unit(benchmark::kMillisecond);

// Ten seconds of an open, loaded list of a million companies while nothing changes: the
// processor time it took, as a share of one core.
static void BM_FollowIdleList(benchmark::State &state)
{
    prepareSession();
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setDataSource(CompanyQueries::all());
    grid.show();
    waitForTheLoad(grid);
    double share = 0;
    for (auto _ : state) {
        const double before = processorSeconds();
        const auto t0 = Clock::now();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = milliseconds(Clock::now() - t0) / 1000.0;
        share += (processorSeconds() - before) / wall * 100.0;
    }
    state.counters["cpu_percent_of_one_core"] = share / double(state.iterations());
}
BENCHMARK(BM_FollowIdleList)->Iterations(1)->Unit(benchmark::kMillisecond);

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
