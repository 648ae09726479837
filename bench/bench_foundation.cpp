// Speed and memory of the database session on demo databases of 10 000 and 100 000
// companies. Run with scripts/bench; figures go into docs/performance.md.
#include "AdminCommands.h"
#include "Recordset.h"
#include "SqliteEngine.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <map>

namespace {

QTemporaryDir &workFolder()
{
    static QTemporaryDir dir;
    return dir;
}

QString demoDatabase(int companies)
{
    static std::map<int, QString> made;
    auto it = made.find(companies);
    if (it != made.end())
        return it->second;
    const QString path = workFolder().path() + QStringLiteral("/demo%1.mdb").arg(companies);
    Admin::CreateDemoDatabase(path, companies);
    made[companies] = path;
    return path;
}

clsCurrentDb &session(int companies)
{
    static std::map<int, std::unique_ptr<clsCurrentDb>> sessions;
    auto &db = sessions[companies];
    if (!db) {
        db = std::make_unique<clsCurrentDb>(std::make_unique<SqliteEngine>());
        db->Connect(demoDatabase(companies));
    }
    return *db;
}

const QString kAllCompanies = QStringLiteral("Select * From 基本情况表");

// The baseline: the same statement through the bare C interface, every column read into a
// QString, as the least any program showing these rows must do.
size_t bareLoop(sqlite3 *db)
{
    const QByteArray sql = QByteArrayLiteral("SELECT * FROM \"基本情况表\"");
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    size_t cells = 0;
    std::vector<QString> row(static_cast<size_t>(columns));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            row[size_t(c)] = QString::fromUtf8(text, sqlite3_column_bytes(stmt, c));
            benchmark::DoNotOptimize(row[size_t(c)]);
        }
        cells += size_t(columns);
    }
    sqlite3_finalize(stmt);
    return cells;
}

sqlite3 *bareConnection(int companies)
{
    static std::map<int, sqlite3 *> handles;
    sqlite3 *&db = handles[companies];
    if (!db)
        sqlite3_open_v2(QFile::encodeName(demoDatabase(companies)).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

}  // namespace

static void BM_OpenRecordsetAllRows(benchmark::State &state)
{
    clsCurrentDb &db = session(int(state.range(0)));
    for (auto _ : state) {
        RecordsetPtr rs = db.OpenRecordset(kAllCompanies);
        benchmark::DoNotOptimize(rs->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenRecordsetAllRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_BareSqliteLoop(benchmark::State &state)
{
    sqlite3 *db = bareConnection(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(bareLoop(db));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareSqliteLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Both loads in every iteration, so the ratio compares them under the same conditions.
static void BM_LoadRatio(benchmark::State &state)
{
    clsCurrentDb &db = session(int(state.range(0)));
    sqlite3 *bare = bareConnection(int(state.range(0)));
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RecordsetPtr rs = db.OpenRecordset(kAllCompanies);
        benchmark::DoNotOptimize(rs->RecordCount());
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bareLoop(bare));
        auto t2 = std::chrono::steady_clock::now();
        ours += seconds(t1 - t0);
        baseline += seconds(t2 - t1);
    }
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_LoadRatio)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A chain of `depth` filters as the query grid composes them, against the same conditions
// in one flat Where.
static void BM_FilterChainRatio(benchmark::State &state)
{
    const int depth = int(state.range(0));
    clsCurrentDb &db = session(100000);
    QString chain = QStringLiteral("Select * From 基本情况表");
    QStringList conditions;
    for (int level = 1; level <= depth; ++level) {
        const QString condition = level % 2
            ? QStringLiteral("[申请单位名称] not like '%第%分厂%'")
            : QStringLiteral("[ID] <> %1").arg(level);
        chain = QStringLiteral("Select * From (") + chain + QStringLiteral(") as QryTemp2008030514070939 Where ") + condition;
        conditions << condition;
    }
    const QString flat = QStringLiteral("Select * From 基本情况表 Where ") + conditions.join(QStringLiteral(" And "));
    double nested = 0, plain = 0;
    int rows = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rows = db.OpenRecordset(chain)->RecordCount();
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(db.OpenRecordset(flat)->RecordCount());
        auto t2 = std::chrono::steady_clock::now();
        nested += seconds(t1 - t0);
        plain += seconds(t2 - t1);
    }
    state.counters["ratio"] = nested / plain;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FilterChainRatio)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

static void BM_FindForwardNoMatch(benchmark::State &state)
{
    RecordsetPtr rs = session(100000).OpenRecordset(kAllCompanies);
    for (auto _ : state) {
        rs->MoveFirst();
        rs->Find(QStringLiteral("申请单位名称 like '%没有这样的名字%'"), 0, 1, 1);
        benchmark::DoNotOptimize(rs->Eof());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FindForwardNoMatch)->Unit(benchmark::kMillisecond);

static void BM_SortByCompanyName(benchmark::State &state)
{
    RecordsetPtr rs = session(100000).OpenRecordset(kAllCompanies);
    bool ascending = true;
    for (auto _ : state) {
        rs->SetSort(ascending ? QStringLiteral("[申请单位名称] ASC") : QStringLiteral("[申请单位名称] DESC"));
        ascending = !ascending;
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SortByCompanyName)->Unit(benchmark::kMillisecond);

// Memory the loaded record set holds (as the allocator counts it) against the bytes of its
// text values.
static void BM_RecordsetMemory(benchmark::State &state)
{
    clsCurrentDb &db = session(int(state.range(0)));
    double ratio = 0, held = 0, text = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        RecordsetPtr rs = db.OpenRecordset(kAllCompanies);
        const size_t after = mallinfo2().uordblks;
        held = double(after - before);
        text = double(rs->Rows().valueBytes());
        ratio = held / text;
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["text_MB"] = text / 1e6;
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_RecordsetMemory)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
