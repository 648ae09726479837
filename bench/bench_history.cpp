// The history of changes: what recording costs a company update and a review step (the same
// writes with the recording on and off, taking turns), and a history of a million rows: one
// company's history for the record editor, and the first rows of "操作记录" against the first
// rows of a company list of the same size in the same file. Run with scripts/bench.
#include "BenchData.h"
#include "CertificationStates.h"
#include "CompanyHistory.h"
#include "records/History.h"
#include "records/Recordset.h"
#include "ScriptedPlatform.h"
#include "SharedState.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"
#include "frmHistory.h"
#include "uctlGrid.h"

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kHistoryRows = 1000000;
constexpr int kCompanies = 1000000;
constexpr int kCompaniesWithHistory = 100000;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The demo database of a million companies with a history of a million records, ten for
// each of the first 100 000 companies, kept beside the other demo databases. Made under a
// temporary name and renamed once complete, so that a run broken off leaves nothing half made.
QString databaseWithHistory()
{
    const QString path = benchDataFolder() + QStringLiteral("/history%1-%2.mdb").arg(kCompanies).arg(kHistoryRows);
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "making %s\n", qPrintable(path));
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    Admin::CreateDemoDatabase(part, kCompanies);
    {
        SqliteEngine engine;
        engine.open(part);
        engine.beginTransaction();
        // Each record as the review writes it: a step with its department, states and note.
        engine.execute(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
                "INSERT INTO \"tblHistory\" (\"日期\", \"时间\", \"用户\", \"操作\", \"表\", \"记录ID\", \"单位ID\", "
                "\"部门\", \"处理前\", \"处理后\", \"备注\", \"说明\", \"内容\") "
                "SELECT date('2008-01-01', '+' || (i / 300) || ' days'), "
                "date('2008-01-01', '+' || (i / 300) || ' days') || ' 14:07:09', '张三', '审查合格', '基本情况表', "
                "1 + i % ?2, 1 + i % ?2, '技术审查部', '待技术审查', '待现场评审', '资料齐全', "
                "'CurrentSate: 0 → 1', '{\"changed\":{\"CurrentSate\":[0,1]}}' FROM n"),
            {kHistoryRows, kCompaniesWithHistory});
        engine.commit();
    }
    if (!QFile::rename(part, path)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(part));
        std::exit(1);
    }
    return path;
}

// The session over a program folder whose Data.mdb is `database`.
void prepareSession(const QString &database)
{
    static std::map<QString, std::unique_ptr<QTemporaryDir>> folders;
    static QString current;
    static ScriptedPlatform *scripted = nullptr;
    if (current == database)
        return;
    if (!scripted)
        scripted = &installScriptedPlatform();
    auto &folder = folders[database];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        QFile::link(database, folder->path() + QStringLiteral("/Data.mdb"));
    }
    ReleaseCurrentDb();
    scripted->executable = folder->path() + QStringLiteral("/pellonar");
    current = database;
    if (!CurrentDb().IsConnected()) {
        std::fprintf(stderr, "%s\n", qPrintable(CurrentDb().ConnectionError()));
        std::exit(1);
    }
    IsLoggedIn = true;
    CurrentUserName = QStringLiteral("bench");
    CurrentUserLevel = 1;
}

// A small database of its own for the writes (they add to its history).
QString writableDatabase()
{
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/writes.mdb");
    if (!QFileInfo::exists(path))
        Admin::CreateDemoDatabase(path, 1000);
    return path;
}

// Runs `write` with the recording on and off in turns and reports both and their ratio
// (iterations: a multiple of four).
template <typename Write> void compareWithAndWithout(benchmark::State &state, Write write)
{
    prepareSession(writableDatabase());
    double with = 0, without = 0;
    int turn = 0;
    for (auto _ : state) {
        // In pairs, so that a write that alternates (a pass, then its cancellation) is
        // measured both ways on each side.
        const bool recording = (turn++ / 2) % 2 == 0;
        History::SetRecording(recording);
        const auto t0 = Clock::now();
        write(turn);
        (recording ? with : without) += milliseconds(Clock::now() - t0);
    }
    History::SetRecording(true);
    const double half = double(state.iterations()) / 2;
    state.counters["with_ms"] = with / half;
    state.counters["without_ms"] = without / half;
    state.counters["ratio"] = with / without;
}

// From the query to its first rows painted in the shown list (which reads the rest later).
double firstRowsPainted(uctlGrid &grid, const QString &query)
{
    const auto t0 = Clock::now();
    grid.setDataSource(query);
    grid.grid()->viewport()->repaint();
    const double painted = milliseconds(Clock::now() - t0);
    grid.setDataSource(QStringLiteral("Select * From 基本情况表 Where ID < 0"));  // empty again
    QApplication::processEvents();
    return painted;
}
}  // namespace

// A company's contact changed and updated, as the record editor saves it.
static void BM_CompanyUpdate(benchmark::State &state)
{
    compareWithAndWithout(state, [](int turn) {
        RecordsetPtr company = CurrentDb().OpenRecordset(QStringLiteral("Select * From 基本情况表 Where ID = 7"));
        company->Collect(QStringLiteral("联系人"), QStringLiteral("联系人%1").arg(turn));
        company->Update();
    });
}
BENCHMARK(BM_CompanyUpdate)->Iterations(400)->Unit(benchmark::kMillisecond);

// A pass at the technical review, or its cancellation once passed, as the department window
// writes them: every turn changes the company's state.
static void BM_WorkflowStep(benchmark::State &state)
{
    compareWithAndWithout(state, [](int) {
        RecordsetPtr company = CurrentDb().OpenRecordset(QStringLiteral("Select * From 基本情况表 Where ID = 9"));
        if (Certification::stateOf(*company).currentSate == Certification::None)
            Certification::WritePass(*company, Certification::TechnicalReview);
        else
            Certification::WriteCancelPass(*company, Certification::TechnicalReview);
    });
}
BENCHMARK(BM_WorkflowStep)->Iterations(400)->Unit(benchmark::kMillisecond);

// One company's history for the record editor, out of a million records.
static void BM_CompanyHistoryOfOne(benchmark::State &state)
{
    prepareSession(databaseWithHistory());
    std::mt19937 random(7);
    qint64 lines = 0;
    for (auto _ : state) {
        const QStringList shown = CompanyHistory::LinesOf(1 + random() % kCompaniesWithHistory);
        lines += shown.size();
    }
    state.counters["lines"] = double(lines) / double(state.iterations());
}
BENCHMARK(BM_CompanyHistoryOfOne)->Unit(benchmark::kMillisecond);

// The first rows of "操作记录" over a million records against those of the company list of
// a million companies in the same file, the two taking turns at going first.
static void BM_HistoryListFirstRows(benchmark::State &state)
{
    prepareSession(databaseWithHistory());
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setDataSource(QStringLiteral("Select * From 基本情况表 Where ID < 0"));
    grid.show();
    QApplication::processEvents();
    double history = 0, companies = 0;
    int turn = 0;
    for (auto _ : state) {
        if (turn++ % 2 == 0) {
            history += firstRowsPainted(grid, frmHistory::ListQuery());
            companies += firstRowsPainted(grid, QStringLiteral("Select * From 基本情况表"));
        } else {
            companies += firstRowsPainted(grid, QStringLiteral("Select * From 基本情况表"));
            history += firstRowsPainted(grid, frmHistory::ListQuery());
        }
    }
    const double n = double(state.iterations());
    state.counters["history_ms"] = history / n;
    state.counters["companies_ms"] = companies / n;
    state.counters["ratio"] = history / companies;
}
BENCHMARK(BM_HistoryListFirstRows)->Iterations(10)->Unit(benchmark::kMillisecond);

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
