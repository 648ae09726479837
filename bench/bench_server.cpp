// The database session on a PostgreSQL server against a bare libpq loop, and against SQLite
// on the same machine in the same run: what server mode costs. Needs a cluster: scripts/bench
// runs it inside scripts/pg-cluster (PELLONAR_TEST_PG, PGPASSFILE). Figures go into
// docs/performance.md.
#include "AdminCommands.h"
#include "BenchData.h"
#include "engines/PgConnection.h"
#include "engines/PgEngine.h"
#include "engines/ServerAttachments.h"
#include "records/Recordset.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

[[noreturn]] void stop(const QString &reason)
{
    std::fprintf(stderr, "bench_server: %s\n", qPrintable(reason));
    std::exit(1);
}

// The cluster's URI with another database.
QString serverUri(const QString &database)
{
    const QString cluster = qEnvironmentVariable("PELLONAR_TEST_PG");
    if (cluster.isEmpty())
        stop(QStringLiteral("no cluster: run it inside scripts/pg-cluster (scripts/bench does)"));
    QUrl url(cluster);
    url.setPath(QLatin1Char('/') + database);
    return url.toString();
}

// The SQLite demo database of `companies`, copied once into a database of the cluster, so
// that both engines hold the same rows.
QString serverDatabase(int companies)
{
    static std::map<int, QString> made;
    QString &uri = made[companies];
    if (!uri.isEmpty())
        return uri;
    const QString name = QStringLiteral("bench%1").arg(companies);
    uri = serverUri(name);
    try {
        PgConnection cluster;
        cluster.open(qEnvironmentVariable("PELLONAR_TEST_PG"));
        if (cluster.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {name}).rowCount() == 0) {
            // The cluster's own locale (scripts/pg-cluster: ICU zh-Hans-CN), as an office's database.
            cluster.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
            std::fprintf(stderr, "copying %d companies to the server\n", companies);
            QString output, errors;
            QTextStream out(&output), err(&errors);
            if (Admin::CopyDatabase(benchDatabase(companies), uri, out, err) != 0)
                stop(errors);
            cluster.exec(QStringLiteral("VACUUM ANALYZE"));
        }
    } catch (const DbError &error) {
        stop(error.message());
    }
    return uri;
}

clsCurrentDb &serverSession(int companies)
{
    static std::map<int, std::unique_ptr<clsCurrentDb>> sessions;
    auto &db = sessions[companies];
    if (!db) {
        const QString uri = serverDatabase(companies);
        db = std::make_unique<clsCurrentDb>(std::make_unique<PgEngine>());
        db->Connect(uri);
        if (db->ChecksLogins())
            db->ConnectAs(QString(), QString());  // the URI's user, with libpq's password file
        if (!db->IsConnected())
            stop(db->ConnectionError());
    }
    return *db;
}

clsCurrentDb &fileSession(int companies)
{
    static std::map<int, std::unique_ptr<clsCurrentDb>> sessions;
    auto &db = sessions[companies];
    if (!db) {
        db = std::make_unique<clsCurrentDb>(std::make_unique<SqliteEngine>());
        db->Connect(benchDatabase(companies));
        if (!db->IsConnected())
            stop(db->ConnectionError());
    }
    return *db;
}

PGconn *bareConnection(int companies)
{
    static std::map<int, PGconn *> connections;
    PGconn *&conn = connections[companies];
    if (!conn) {
        conn = PQconnectdb(serverDatabase(companies).toUtf8().constData());
        if (PQstatus(conn) != CONNECTION_OK)
            stop(QString::fromUtf8(PQerrorMessage(conn)));
    }
    return conn;
}

// The baseline: the same statement through libpq alone, every column of every row read (a
// value's pointer and length), as the least any program reading these rows must do.
size_t bareLoop(PGconn *conn)
{
    PGresult *result = PQexec(conn, "SELECT * FROM \"基本情况表\"");
    const int rows = PQntuples(result), columns = PQnfields(result);
    size_t bytes = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!PQgetisnull(result, r, c)) {
                benchmark::DoNotOptimize(PQgetvalue(result, r, c));
                bytes += size_t(PQgetlength(result, r, c));
            }
    PQclear(result);
    return bytes;
}

const QString kAllCompanies = QStringLiteral("Select * From 基本情况表");

}  // namespace

// The whole load on the server against the bare libpq loop, and the same load from SQLite.
static void BM_ServerLoadRatio(benchmark::State &state)
{
    const int companies = int(state.range(0));
    clsCurrentDb &server = serverSession(companies);
    clsCurrentDb &file = fileSession(companies);
    PGconn *bare = bareConnection(companies);
    double ours = 0, peer = 0, sqlite = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        RecordsetPtr rs = server.OpenRecordset(kAllCompanies);
        benchmark::DoNotOptimize(rs->RecordCount());
        rs.reset();
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(bareLoop(bare));
        auto t2 = Clock::now();
        RecordsetPtr local = file.OpenRecordset(kAllCompanies);
        benchmark::DoNotOptimize(local->RecordCount());
        local.reset();
        auto t3 = Clock::now();
        ours += milliseconds(t1 - t0);
        peer += milliseconds(t2 - t1);
        sqlite += milliseconds(t3 - t2);
    }
    const double n = double(state.iterations());
    state.counters["server_ms"] = ours / n;
    state.counters["bare_ms"] = peer / n;
    state.counters["ratio"] = ours / peer;
    state.counters["sqlite_ms"] = sqlite / n;
    state.counters["server_vs_sqlite"] = ours / sqlite;
}
BENCHMARK(BM_ServerLoadRatio)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

// A chain of `depth` filters as the query grid composes them, against the same conditions in
// one flat Where, on the server; and the chain on SQLite.
static void BM_ServerFilterChainRatio(benchmark::State &state)
{
    const int depth = int(state.range(0));
    clsCurrentDb &server = serverSession(100000);
    clsCurrentDb &file = fileSession(100000);
    QString chain = QStringLiteral("Select * From 基本情况表");
    QStringList conditions;
    for (int level = 1; level <= depth; ++level) {
        const QString condition =
            level % 2 ? QStringLiteral("[申请单位名称] not like '%第%分厂%'") : QStringLiteral("[ID] <> %1").arg(level);
        chain = QStringLiteral("Select * From (") + chain + QStringLiteral(") as QryTemp2008030514070939 Where ")
            + condition;
        conditions << condition;
    }
    const QString flat = QStringLiteral("Select * From 基本情况表 Where ") + conditions.join(QStringLiteral(" And "));
    double nested = 0, plain = 0, sqlite = 0;
    int rows = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        rows = server.OpenRecordset(chain)->RecordCount();
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(server.OpenRecordset(flat)->RecordCount());
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(file.OpenRecordset(chain)->RecordCount());
        auto t3 = Clock::now();
        nested += milliseconds(t1 - t0);
        plain += milliseconds(t2 - t1);
        sqlite += milliseconds(t3 - t2);
    }
    const double n = double(state.iterations());
    state.counters["chain_ms"] = nested / n;
    state.counters["flat_ms"] = plain / n;
    state.counters["ratio"] = nested / plain;
    state.counters["sqlite_chain_ms"] = sqlite / n;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ServerFilterChainRatio)->Arg(1)->Arg(10)->Arg(30)->Iterations(5)->Unit(benchmark::kMillisecond);

namespace {
// The most memory the process has held so far (VmHWM), in MiB.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
}  // namespace

// An attachment of `Arg` MiB written into the server's database and read back into a file, a
// part at a time: the time each way, and how much more memory the process needed at its peak
// than before (the target: a few parts' worth, never the file's size).
static void BM_ServerAttachmentParts(benchmark::State &state)
{
    const qint64 size = state.range(0) * (qint64(1) << 20);
    QTemporaryDir folder;
    QFile source(folder.filePath(QStringLiteral("scan.pdf")));
    if (!source.open(QIODevice::WriteOnly))
        stop(source.errorString());
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        for (char &c : block)
            c = char(written + (&c - block.data()) * 7);
        source.write(block);
    }
    source.close();
    block = QByteArray();
    PgConnection connection;
    connection.open(serverDatabase(1000));
    const double before = peakMiB();
    double storing = 0, reading = 0;
    for (auto _ : state) {
        QFile in(source.fileName());
        in.open(QIODevice::ReadOnly);
        QFile out(folder.filePath(QStringLiteral("opened.pdf")));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const auto t0 = Clock::now();
        const QString name =
            ServerAttachments::StoreNew(connection, in, QStringLiteral("20261222093000"), QStringLiteral("pdf"));
        const auto t1 = Clock::now();
        ServerAttachments::WriteTo(connection, name, out);
        const auto t2 = Clock::now();
        if (out.size() != size)
            stop(QStringLiteral("the copy read back has another size"));
        ServerAttachments::Remove(connection, name);
        storing += milliseconds(t1 - t0);
        reading += milliseconds(t2 - t1);
    }
    const double n = double(state.iterations());
    state.counters["store_ms"] = storing / n;
    state.counters["read_ms"] = reading / n;
    state.counters["peak_growth_MiB"] = peakMiB() - before;
    state.counters["file_MiB"] = double(state.range(0));
}
BENCHMARK(BM_ServerAttachmentParts)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

namespace {
// Bytes the process holds in malloc's heap now.
double heapMiB()
{
    return double(mallinfo2().uordblks + mallinfo2().hblkhd) / (1 << 20);
}

// What the server has not sent yet of a query read in single-row mode is dropped: the
// query is cancelled and what came meanwhile read off.
void dropTheRest(PGconn *conn)
{
    if (PGcancel *cancel = PQgetCancel(conn)) {
        char message[256];
        PQcancel(cancel, message, int(sizeof message));
        PQfreeCancel(cancel);
    }
    while (PGresult *r = PQgetResult(conn))
        PQclear(r);
}
}  // namespace

namespace {
double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}  // namespace

// The first screen of the company list (100 rows) from the server, against libpq's own
// single-row loop reaching its first row, the two taking turns at going first on an open
// connection each (one list opened on either before, as a session has opened others since its
// login); the medians, and the median and range of each pair's ratio. Then the whole list
// held in memory against the same list from SQLite.
static void BM_ServerFirstRowsRatio(benchmark::State &state)
{
    const int companies = int(state.range(0));
    clsCurrentDb &server = serverSession(companies);
    clsCurrentDb &file = fileSession(companies);
    PGconn *bare = bareConnection(companies);
    const auto firstRowsOfOurs = [&](int count = 100) {
        const auto t0 = Clock::now();
        std::unique_ptr<QueryCursor> cursor = server.OpenCursor(kAllCompanies);
        RowStore rows;
        rows.setColumns(cursor->columns());
        benchmark::DoNotOptimize(cursor->appendRows(rows, count));
        return milliseconds(Clock::now() - t0);  // the rest is dropped after the clock stops
    };
    const auto firstRowOfLibpq = [&] {
        const auto t0 = Clock::now();
        PQsendQuery(bare, "SELECT * FROM \"基本情况表\"");
        PQsetSingleRowMode(bare);
        PGresult *first = PQgetResult(bare);
        benchmark::DoNotOptimize(PQgetvalue(first, 0, 0));
        const double ms = milliseconds(Clock::now() - t0);
        PQclear(first);
        dropTheRest(bare);
        return ms;
    };
    // Not the peer, but the least libpq's single-row mode itself takes for the same 100 rows
    // (each a result of its own, each value's pointer and length read).
    const auto hundredRowsOfLibpq = [&] {
        const auto t0 = Clock::now();
        PQsendQuery(bare, "SELECT * FROM \"基本情况表\"");
        PQsetSingleRowMode(bare);
        for (int r = 0; r < 100; ++r) {
            PGresult *row = PQgetResult(bare);
            for (int c = 0; c < PQnfields(row); ++c)
                if (!PQgetisnull(row, 0, c)) {
                    benchmark::DoNotOptimize(PQgetvalue(row, 0, c));
                    benchmark::DoNotOptimize(PQgetlength(row, 0, c));
                }
            PQclear(row);
        }
        const double ms = milliseconds(Clock::now() - t0);
        dropTheRest(bare);
        return ms;
    };
    firstRowsOfOurs();
    firstRowOfLibpq();
    std::vector<double> libpqHundred, screenRatios;
    for (int i = 0; i < 11; ++i) {
        libpqHundred.push_back(hundredRowsOfLibpq());
        // A screen's worth (30 rows of a list window) against the first row, for comparison.
        const double screen = firstRowsOfOurs(30);
        screenRatios.push_back(screen / firstRowOfLibpq());
    }
    std::vector<double> ours, peer, ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0, theirs = 0;
        if (oursFirst) {
            mine = firstRowsOfOurs();
            theirs = firstRowOfLibpq();
        } else {
            theirs = firstRowOfLibpq();
            mine = firstRowsOfOurs();
        }
        oursFirst = !oursFirst;
        ours.push_back(mine);
        peer.push_back(theirs);
        ratios.push_back(mine / theirs);
    }
    const double before = heapMiB();
    RecordsetPtr onServer = server.OpenRecordset(kAllCompanies);
    const double serverMiB = heapMiB() - before;
    onServer.reset();
    // The same list with a statement run after its first rows (as a window does while the
    // list loads): the rest is read off the connection then, and kept until the list takes it.
    const double beforeInterrupted = heapMiB();
    double interruptedPeak = 0;
    {
        std::unique_ptr<QueryCursor> cursor = server.OpenCursor(kAllCompanies);
        RowStore rows;
        rows.setColumns(cursor->columns());
        cursor->appendRows(rows, 100);
        benchmark::DoNotOptimize(server.OpenRecordset(QStringLiteral("Select Count(*) From tblCity"))->RecordCount());
        interruptedPeak = heapMiB() - beforeInterrupted;
        cursor->appendRows(rows, std::numeric_limits<int>::max());
        interruptedPeak = std::max(interruptedPeak, heapMiB() - beforeInterrupted);
    }
    const double between = heapMiB();
    RecordsetPtr onFile = file.OpenRecordset(kAllCompanies);
    const double fileMiB = heapMiB() - between;
    onFile.reset();
    state.counters["first_rows_ms"] = medianOf(ours);
    state.counters["libpq_first_row_ms"] = medianOf(peer);
    state.counters["ratio"] = medianOf(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["libpq_100_rows_ms"] = medianOf(libpqHundred);
    state.counters["ratio_30_rows"] = medianOf(screenRatios);
    state.counters["server_list_MiB"] = serverMiB;
    state.counters["sqlite_list_MiB"] = fileMiB;
    state.counters["memory_ratio"] = serverMiB / fileMiB;
    state.counters["interrupted_list_MiB"] = interruptedPeak;
    state.counters["interrupted_memory_ratio"] = interruptedPeak / fileMiB;
}
BENCHMARK(BM_ServerFirstRowsRatio)->Arg(100000)->Arg(1000000)->Iterations(41)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
