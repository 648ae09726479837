// The quick check the session runs on the first connection of each day and of each run, on demo databases of
// 100 000 and 1 000 000 companies. Run with scripts/bench; figures go into docs/performance.md.
#include "AdminCommands.h"
#include "engines/SqliteEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

QString demoDatabase(int companies)
{
    static QTemporaryDir folder;
    static std::map<int, QString> made;
    auto it = made.find(companies);
    if (it != made.end())
        return it->second;
    const QString path = folder.path() + QStringLiteral("/demo%1.mdb").arg(companies);
    Admin::CreateDemoDatabase(path, companies);
    made[companies] = path;
    return path;
}

// What the first connection of a day adds to opening the file. The file is read from the
// operating system's cache after the first iteration, as on a workstation that has just
// written it; a network folder adds the time to move the whole file once.
void BM_QuickCheck(benchmark::State &state)
{
    const QString path = demoDatabase(int(state.range(0)));
    SqliteEngine engine;
    engine.open(path);
    for (auto _ : state) {
        const QString problems = engine.quickCheckProblems();
        if (!problems.isEmpty())
            state.SkipWithError("the demo database is damaged");
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_QuickCheck)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
