// The office's figures at 1 000 000 companies and 5 000 000 history rows: the 统计 window's
// figures of a month and of a year (what the window shows), and the main frame's counts (the
// companies by stage and whether a department has one past its limit).
#include "BenchData.h"
#include "engines/SqliteEngine.h"
#include "engines/StageSince.h"
#include "schema/Schema.h"
#include "records/Statistics.h"
#include "records/clsCurrentDb.h"

#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCompanies = 1000000;
constexpr int kStepsPerCompany = 5;
const QDate kToday(2022, 6, 30);

// The demo database of a million companies, each with five history rows: its registration,
// a pass at each of the three departments and a note, 12 to 40 days apart, the companies'
// registrations spread over 2008 to 2022. Made under a temporary name and renamed once
// complete.
QString databaseWithSteps()
{
    const QString path = benchDataFolder() + QStringLiteral("/stats%1.v%2.mdb").arg(kCompanies).arg(kCurrentSchemaVersion);
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "making %s\n", qPrintable(path));
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QFile::copy(benchDatabase(kCompanies), part);
    SqliteEngine engine;
    engine.open(part);
    engine.beginTransaction();
    engine.execute(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1), "
            "s(k, action, before, after) AS (VALUES (0, '新增', NULL, NULL), "
            "(1, '审查合格', '待技术审查', '待现场评审'), (2, '审查合格', '待现场评审', '待审核发证'), "
            "(3, '审查合格', '待审核发证', '合格'), (4, '备注', '合格', '合格')) "
            "INSERT INTO \"tblHistory\" (\"日期\", \"时间\", \"用户\", \"操作\", \"表\", \"记录ID\", \"单位ID\", "
            "\"部门\", \"处理前\", \"处理后\") "
            "SELECT date('2008-01-01', '+' || (n.i * 5200 / ?1 + s.k * (12 + n.i % 29)) || ' days'), "
            "'00:00:00', '张三', s.action, '基本情况表', n.i + 1, n.i + 1, NULL, s.before, s.after "
            "FROM n, s ORDER BY n.i, s.k"),
        {kCompanies});
    // As an upgrade fills it: each company's day at its stage from its steps.
    StageSince::FillAll(engine);
    engine.commit();
    engine.close();
    if (!QFile::rename(part, path)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(part));
        std::exit(1);
    }
    return path;
}

clsCurrentDb &session()
{
    static clsCurrentDb db(std::make_unique<SqliteEngine>());
    if (!db.IsConnected()) {
        const QString path = databaseWithSteps();
        db.Connect(path);
        if (!db.IsConnected()) {
            std::fprintf(stderr, "%s\n", qPrintable(db.ConnectionError()));
            std::exit(1);
        }
    }
    return db;
}

void BM_WindowFiguresOfAMonth(benchmark::State &state)
{
    clsCurrentDb &db = session();
    for (auto _ : state)
        benchmark::DoNotOptimize(Statistics::Compute(db, QDate(2022, 6, 1), kToday, kToday));
}
BENCHMARK(BM_WindowFiguresOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_WindowFiguresOfAYear(benchmark::State &state)
{
    clsCurrentDb &db = session();
    qint64 stays = 0;
    for (auto _ : state) {
        const Statistics::Figures f = Statistics::Compute(db, QDate(2021, 7, 1), kToday, kToday);
        stays = f.times[0].stays + f.times[1].stays + f.times[2].stays;
    }
    state.counters["stays"] = double(stays);
}
BENCHMARK(BM_WindowFiguresOfAYear)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_MainFrameCounts(benchmark::State &state)
{
    clsCurrentDb &db = session();
    const Statistics::WaitLimits limits = Statistics::ReadWaitLimits(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(Statistics::CountStandings(db, limits, kToday, false));
}
BENCHMARK(BM_MainFrameCounts)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
