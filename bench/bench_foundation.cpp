// Speed and memory of the database session and of pellonar-admin on demo databases of 10 000,
// 100 000 and 1 000 000 companies. Run with scripts/bench; figures go into docs/performance.md.
#include "AdminCommands.h"
#include "BenchData.h"
#include "engines/DbEngine.h"
#include "records/Dialect.h"
#include "engines/SqlWriter.h"
#include "records/Recordset.h"
#include "schema/Schema.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <map>

// Times the database session and pellonar-admin by running them beside a plainer way to do the
// same work. The benchmarks named Ratio time both sides themselves within each iteration, sum the
// seconds and report them through state.counters; the library's own time column covers both sides
// together, so the counters are the figures to read. session() and bareConnection() keep one
// connection per database size for the life of the process, both on the file benchDatabase()
// names. The benchmarks fetch them before their loops, so neither opening a connection nor making
// a demo database is timed.
extern char **environ;

namespace {

// The map entry starts as a null pointer, so the first call for a size connects, and makes the
// demo database if it is not there yet. Later calls return the same session, which benchmarks of
// the same size therefore share.
clsCurrentDb &session(int companies)
{
    static std::map<int, std::unique_ptr<clsCurrentDb>> sessions;
    auto &db = sessions[companies];
    if (!db) {
        db = std::make_unique<clsCurrentDb>(std::make_unique<SqliteEngine>());
        db->Connect(benchDatabase(companies));
    }
    return *db;
}

const QString kAllCompanies = QStringLiteral("Select * From 基本情况表");

// The baseline: the same statement through the bare C interface, every column of every row
// read (a text's pointer and length, a number's value), as the least any program reading
// these rows must do.
size_t bareLoop(sqlite3 *db, int maxRows = -1)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"基本情况表\"", -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    size_t bytes = 0;
    // maxRows is compared before the step, so a limit of 100 never steps to a 101st row. The
    // default of -1 is never equal to a row number counted up from 0, so the loop then runs until
    // SQLite has no more rows.
    for (int row = 0; row != maxRows && sqlite3_step(stmt) == SQLITE_ROW; ++row) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                // Only the low bit is added (7 adds 1, 8 adds 0): the sum needs to depend on the
                // value so that the read counts as used, not to mean anything.
                bytes += size_t(sqlite3_column_int64(stmt, c)) & 1;
                break;
            case SQLITE_FLOAT:
                bytes += sqlite3_column_double(stmt, c) > 0;
                break;
            case SQLITE_NULL:
                break;
            default:
                // Only the length enters the sum, so the pointer is handed to DoNotOptimize to
                // keep the fetch of the text itself. Asking for the text first also makes
                // sqlite3_column_bytes give the length of that UTF-8 form.
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
                bytes += size_t(sqlite3_column_bytes(stmt, c));
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    return bytes;
}

sqlite3 *bareConnection(int companies)
{
    static std::map<int, sqlite3 *> handles;
    sqlite3 *&db = handles[companies];
    // db refers to the map's own entry, so the handle opened here is found again by the next call.
    // It is a connection apart from the session's, and read-only.
    if (!db)
        sqlite3_open_v2(QFile::encodeName(benchDatabase(companies)).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

using Clock = std::chrono::steady_clock;

// Iterations for a size: the million-company runs are few, as each takes seconds.
void sizes(benchmark::internal::Benchmark *b, std::initializer_list<int> companies)
{
    // Each Arg adds one run that sees n as state.range(0), so a list of three sizes gives three
    // runs.
    for (int n : companies)
        b->Arg(n);
}

}  // namespace

// The whole load in one go, and the bare loop, in every iteration.
static void BM_LoadRatio(benchmark::State &state)
{
    clsCurrentDb &db = session(int(state.range(0)));
    sqlite3 *bare = bareConnection(int(state.range(0)));
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        RecordsetPtr rs = db.OpenRecordset(kAllCompanies);
        benchmark::DoNotOptimize(rs->RecordCount());
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(bareLoop(bare));
        auto t2 = Clock::now();
        // rs lives until the end of the iteration, after t2, so freeing the rows falls into
        // neither span.
        ours += seconds(t1 - t0);
        baseline += seconds(t2 - t1);
    }
    state.counters["ours_ms"] = 1000 * ours / double(state.iterations());
    state.counters["bare_ms"] = 1000 * baseline / double(state.iterations());
    // The ratio is taken from the totals, not averaged over iterations: 6 s against 2 s gives 3.
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_LoadRatio)->Apply([](auto *b) { sizes(b, {10000, 100000, 1000000}); }) -> Unit(benchmark::kMillisecond);

// The load as a list does it: the first rows at once, the rest in slices from the event loop.
static void BM_SlicedLoadRatio(benchmark::State &state)
{
    clsCurrentDb &db = session(int(state.range(0)));
    sqlite3 *bare = bareConnection(int(state.range(0)));
    double ours = 0, baseline = 0, first = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        RecordsetPtr rs = db.OpenRecordsetInSlices(kAllCompanies, 100);
        auto t1 = Clock::now();
        QEventLoop loop;
        // Connected before the background load starts, so that its end cannot be missed.
        QObject::connect(rs.get(), &Recordset::loadFinished, &loop, &QEventLoop::quit);
        rs->LoadRestInBackground();
        // quit() does nothing to a loop that is not running. If the load had already finished
        // inside LoadRestInBackground, exec() would wait for a signal that had already been sent,
        // hence the check.
        if (rs->IsLoading())
            loop.exec();
        benchmark::DoNotOptimize(rs->RecordCount());
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(bareLoop(bare));
        auto t3 = Clock::now();
        first += seconds(t1 - t0);
        // Counted from t0, so the time of the first rows is part of the whole load too.
        ours += seconds(t2 - t0);
        baseline += seconds(t3 - t2);
    }
    state.counters["first_ms"] = 1000 * first / double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / double(state.iterations());
    state.counters["bare_ms"] = 1000 * baseline / double(state.iterations());
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_SlicedLoadRatio)->Apply([](auto *b) { sizes(b, {100000, 1000000}); }) -> Unit(benchmark::kMillisecond);

// A chain of `depth` filters as the query grid composes them, against the same conditions
// in one flat Where.
static void BM_FilterChainRatio(benchmark::State &state)
{
    const int depth = int(state.range(0));
    clsCurrentDb &db = session(100000);
    QString chain = QStringLiteral("Select * From 基本情况表");
    QStringList conditions;
    for (int level = 1; level <= depth; ++level) {
        // Odd levels test the name and even levels the ID, so depth 10 has five of each and depth
        // 1 only the name test. arg(level) belongs to the ID text alone.
        const QString condition =
            level % 2 ? QStringLiteral("[申请单位名称] not like '%第%分厂%'") : QStringLiteral("[ID] <> %1").arg(level);
        // Wraps everything built so far as a subquery, so level 1 ends up innermost. The same
        // alias can serve at every level because each one is seen only by the Select directly
        // around it.
        chain = QStringLiteral("Select * From (") + chain + QStringLiteral(") as QryTemp2008030514070939 Where ")
            + condition;
        conditions << condition;
    }
    const QString flat = QStringLiteral("Select * From 基本情况表 Where ") + conditions.join(QStringLiteral(" And "));
    double nested = 0, plain = 0;
    int rows = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // The record set is a temporary here, so freeing it is part of the nested time; the flat
        // query below is measured in the same way.
        rows = db.OpenRecordset(chain)->RecordCount();
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(db.OpenRecordset(flat)->RecordCount());
        auto t2 = Clock::now();
        nested += seconds(t1 - t0);
        plain += seconds(t2 - t1);
    }
    state.counters["ratio"] = nested / plain;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FilterChainRatio)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// Translating a chain of `depth` filters (the text only, no engine).
static void BM_TranslateChain(benchmark::State &state)
{
    const int depth = int(state.range(0));
    QString chain = QStringLiteral("Select * From 基本情况表");
    for (int level = 1; level <= depth; ++level)
        chain = QStringLiteral("Select * From (") + chain
            + QStringLiteral(") as QryTemp2008030514070939 Where [申请单位名称] like '%煤矿%'");
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(Dialect::translate(chain, SqliteSqlWriter()));
        total += seconds(Clock::now() - t0);
    }
    // Dividing by the depth shows how the cost grows: 0.02 s for one translation of 10000 levels
    // is 2 us per level. The figure stays level across depths if the work is linear, and rises
    // with depth if it is not.
    state.counters["us_per_level"] = 1e6 * total / double(state.iterations()) / depth;
}
BENCHMARK(BM_TranslateChain)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Find forward with no match over every row, against memmem over the same column's bytes.
static void BM_FindRatio(benchmark::State &state)
{
    const int companies = int(state.range(0));
    RecordsetPtr rs = session(companies).OpenRecordset(kAllCompanies);
    // The names are copied out beforehand, as SQLite's text pointers last only until the next
    // step. The timed scan then touches memory alone, without the engine.
    std::vector<std::string> names;
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(bareConnection(companies), "SELECT \"申请单位名称\" FROM \"基本情况表\"", -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                               size_t(sqlite3_column_bytes(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    // In UTF-8, because the names are compared as the UTF-8 bytes SQLite returned.
    const QByteArray needle = QStringLiteral("没有这样的名字").toUtf8();
    double ours = 0, scan = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Each search has to begin at the first row again; otherwise it would go on from where the
        // last one left the cursor, and cover fewer rows.
        rs->MoveFirst();
        rs->Find(QStringLiteral("申请单位名称 like '%没有这样的名字%'"), 0, 1, 1);
        benchmark::DoNotOptimize(rs->Eof());
        auto t1 = Clock::now();
        size_t found = 0;
        for (const std::string &name : names)
            found += memmem(name.data(), name.size(), needle.constData(), size_t(needle.size())) != nullptr;
        benchmark::DoNotOptimize(found);
        auto t2 = Clock::now();
        ours += seconds(t1 - t0);
        scan += seconds(t2 - t1);
    }
    state.counters["ours_ms"] = 1000 * ours / double(state.iterations());
    state.counters["memmem_ms"] = 1000 * scan / double(state.iterations());
    state.counters["ratio"] = ours / scan;
}
BENCHMARK(BM_FindRatio)->Apply([](auto *b) { sizes(b, {100000, 1000000}); }) -> Unit(benchmark::kMillisecond);

static void BM_SortByCompanyName(benchmark::State &state)
{
    RecordsetPtr rs = session(100000).OpenRecordset(kAllCompanies);
    bool ascending = true;
    for (auto _ : state) {
        // The direction changes on every pass, so that no iteration asks for the order the rows
        // already have.
        rs->SetSort(ascending ? QStringLiteral("[申请单位名称] ASC") : QStringLiteral("[申请单位名称] DESC"));
        ascending = !ascending;
    }
    // The 100000 has to match the size passed to session() above, or the items per second are
    // wrong.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SortByCompanyName)->Unit(benchmark::kMillisecond);

// Memory the loaded record set holds (as the allocator counts it, its mapped blocks too)
// against the bytes of its text values.
static void BM_RecordsetMemory(benchmark::State &state)
{
    clsCurrentDb &db = session(int(state.range(0)));
    double ratio = 0, held = 0, text = 0;
    // Large allocations are mapped on their own and counted in hblkhd, not in uordblks, so both
    // are added. mallinfo2 has size_t fields, which the int fields of mallinfo would not match
    // beyond 2 GB.
    auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = inUse();
        RecordsetPtr rs = db.OpenRecordset(kAllCompanies);
        const size_t after = inUse();
        // Assigned rather than summed, so the counters describe the last iteration. The record set
        // of the iteration before is already freed when `before` is taken. Both operands are
        // unsigned, so the difference relies on the load leaving more memory in use than there
        // was.
        held = double(after - before);
        text = double(rs->Rows().valueBytes());
        ratio = held / text;
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["text_MB"] = text / 1e6;
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_RecordsetMemory)->Apply([](auto *b) {
                                 sizes(b, {10000, 100000, 1000000});
                             }) -> Iterations(2) -> Unit(benchmark::kMillisecond);

namespace {
// The engine's own insert of the demo's companies: the rows (read beforehand from a demo
// database) bound to one prepared statement in one transaction, the indexes built after.
double engineInsert(const RowStore &rows, const QString &target)
{
    // The empty database is made before the clock starts; the time returned covers opening,
    // inserting, building the indexes, committing and closing.
    Admin::CreateDatabase(target);
    const auto t0 = Clock::now();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(target).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    // Without these two indexes the inserts need not keep them up to date row by row; they are
    // created again under the same names before the commit.
    sqlite3_exec(db, "DROP INDEX \"基本情况表_申请单位名称\"; DROP INDEX \"基本情况表_状态\"", nullptr, nullptr,
                 nullptr);
    QStringList names;
    // The names are taken in the order of the store's columns, which is what lets cell c be bound
    // to parameter c + 1 below; SQLite counts parameters from 1.
    for (const RowStore::Column &c : rows.columns())
        names << c.name;
    const QByteArray sql = SqliteSqlWriter().insertRow(QStringLiteral("基本情况表"), names).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    std::vector<RowStore::Cell> cells;
    for (int r = 0; r < rows.rowCount(); ++r) {
        rows.readRow(r, cells);
        for (int c = 0; c < int(cells.size()); ++c) {
            const RowStore::Cell &cell = cells[size_t(c)];
            switch (cell.type) {
            case RowStore::Integer:
                sqlite3_bind_int64(stmt, c + 1, cell.integer);
                break;
            case RowStore::Real:
                sqlite3_bind_double(stmt, c + 1, cell.real);
                break;
            case RowStore::Text:
                // SQLITE_STATIC tells SQLite not to copy the bytes, so they must stay valid while
                // the statement runs. They do, as cells is refilled only after the step and the
                // reset.
                sqlite3_bind_text(stmt, c + 1, cell.bytes, cell.size, SQLITE_STATIC);
                break;
            case RowStore::Blob:
                sqlite3_bind_blob(stmt, c + 1, cell.bytes, cell.size, SQLITE_STATIC);
                break;
            case RowStore::Null:
                // Bindings survive sqlite3_reset, so a null has to be bound too, or the row would
                // get the value of the row before it.
                sqlite3_bind_null(stmt, c + 1);
                break;
            }
        }
        sqlite3_step(stmt);
        // A statement that has been stepped takes new bindings only after a reset.
        sqlite3_reset(stmt);
    }
    // Finalized before the close, since sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(stmt);
    sqlite3_exec(db,
                 "CREATE INDEX \"基本情况表_申请单位名称\" ON \"基本情况表\" (\"申请单位名称\");"
                 "CREATE INDEX \"基本情况表_状态\" ON \"基本情况表\" (\"CurrentSate\", \"StateErr\"); COMMIT",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return seconds(Clock::now() - t0);
}
}  // namespace

// pellonar-admin demo against the engine's own insert of the same companies.
static void BM_DemoRatio(benchmark::State &state)
{
    const int companies = int(state.range(0));
    RowStore rows;
    {
        clsCurrentDb &db = session(companies);
        // The star is replaced by a list of columns that leaves out ID, so the insert engineInsert
        // builds from these rows names no ID either. The read happens before the loop and counts
        // for neither side.
        db.Engine().query(
            QStringLiteral("SELECT * FROM \"基本情况表\"")
                .replace(
                    QLatin1String("*"),
                    QStringLiteral("\"编号\", \"申请单位名称\", \"法定代表人\", \"职务\", \"联系人\", \"联系电话\", "
                                   "\"营业执照注册号\", "
                                   "\"营业执照注册日期\", \"注册资金(万元)\", \"注册商标\", \"经济性质\", "
                                   "\"邮政编码\", \"电子邮件地址\", "
                                   "\"注册地址\", \"生产地址\", \"产品名称\", \"法人单位名称\", \"法人单位签署意见\", "
                                   "\"法人营业执照注册号\", \"法人联系电话\", \"法人代表人姓名\", \"法人经济性质\", "
                                   "\"法人注册资金(万元)\", \"CurrentSate\", \"StateErr\", \"ErrNote\"")),
            {}, rows);
    }
    // Placed in the folder of the demo databases, so both sides write to the same place as those;
    // the folder goes when this object does.
    QTemporaryDir folder(benchDataFolder() + QStringLiteral("/demo-XXXXXX"));
    double ours = 0, engine = 0;
    int run = 0;
    for (auto _ : state) {
        const QString mine = folder.path() + QStringLiteral("/ours%1.mdb").arg(run);
        // The increment stands in the second name, so both files of an iteration carry the same
        // number: ours0 and engine0, then ours1 and engine1.
        const QString theirs = folder.path() + QStringLiteral("/engine%1.mdb").arg(run++);
        auto t0 = Clock::now();
        Admin::CreateDemoDatabase(mine, companies);
        ours += seconds(Clock::now() - t0);
        engine += engineInsert(rows, theirs);
        QFile::remove(mine);
        QFile::remove(theirs);
    }
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["engine_s"] = engine / double(state.iterations());
    // For example, 20 s over 2 iterations of 1000000 companies is 10 us per company.
    state.counters["us_per_company"] = 1e6 * ours / double(state.iterations()) / companies;
    state.counters["ratio"] = ours / engine;
}
BENCHMARK(BM_DemoRatio)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

namespace {
// What one run of a program cost; both figures stay 0 if it could not be started.
struct ProcessRun {
    double seconds = 0;
    double maxResidentMB = 0;
};

// Runs a program with its output thrown away; its wall time and peak resident memory (as
// GNU time reports it: a child spawned straight from here would inherit this process's peak).
ProcessRun runProcess(const std::vector<std::string> &command)
{
    // Opened to get a real file name for the -o option. Nothing is read from it before the child
    // ends, so readAll() later starts at the beginning.
    QTemporaryFile report;
    report.open();
    std::vector<std::string> arguments = {"/usr/bin/time", "-f", "%M", "-o", report.fileName().toStdString()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    // argv only points into the strings of `arguments`, so that vector must be complete before the
    // pointers are taken and must outlive the spawn.
    std::vector<char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    // posix_spawn returns an error number rather than -1, so anything but 0 is a failure. It does
    // not search PATH, which is why argv[0] is a full path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    // Waits for the time program, which writes its report once the measured command has ended, so
    // the report is complete when it is read below.
    waitpid(pid, &status, 0);
    const double elapsed = seconds(Clock::now() - t0);
    posix_spawn_file_actions_destroy(&actions);
    return {elapsed, report.readAll().trimmed().toDouble() / 1024.0};
}
}  // namespace

// pellonar-admin sql printing every company against the sqlite3 shell printing the same rows,
// whole process against whole process.
static void BM_SqlRatio(benchmark::State &state)
{
    // Resolved before the loop, so a missing demo database is made before either process is timed.
    const std::string path = QFile::encodeName(benchDatabase(int(state.range(0)))).toStdString();
    ProcessRun ours, shell;
    double oursTotal = 0, shellTotal = 0;
    for (auto _ : state) {
        ours = runProcess({PELLONAR_ADMIN, "sql", path, "Select * From 基本情况表"});
        shell = runProcess({"/usr/bin/sqlite3", "-separator", "\t", path, "SELECT * FROM \"基本情况表\""});
        // The times are summed for a mean, while the memory counters below take the peaks of the
        // last iteration only.
        oursTotal += ours.seconds;
        shellTotal += shell.seconds;
    }
    state.counters["ours_s"] = oursTotal / double(state.iterations());
    state.counters["shell_s"] = shellTotal / double(state.iterations());
    state.counters["ours_MB"] = ours.maxResidentMB;
    state.counters["shell_MB"] = shell.maxResidentMB;
    state.counters["ratio"] = oursTotal / shellTotal;
}
BENCHMARK(BM_SqlRatio)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The application object has to exist before the benchmarks run, as the sliced load turns a
    // QEventLoop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
