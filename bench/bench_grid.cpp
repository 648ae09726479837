// The list control over 100 000 and 1 000 000 companies: its first rows, its whole load,
// scrolling and sorting, as a user meets them. Run with scripts/bench under the offscreen
// platform.
#include "BenchData.h"
#include "ScriptedPlatform.h"
#include "engines/RowStore.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "queries/CompanyQueries.h"
#include "uctlGrid.h"
#include "usrCombo.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The session of a program folder whose Data.mdb is the demo database of that size.
void prepareSession(int companies)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    static int current = 0;
    static ScriptedPlatform *scripted = nullptr;
    if (current == companies)
        return;
    if (!scripted)
        scripted = &installScriptedPlatform();
    auto &folder = folders[companies];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        QFile::link(benchDatabase(companies), folder->path() + QStringLiteral("/Data.mdb"));
    }
    ReleaseCurrentDb();
    scripted->executable = folder->path() + QStringLiteral("/pellonar");
    current = companies;
    if (!CurrentDb().IsConnected()) {
        std::fprintf(stderr, "%s\n", qPrintable(CurrentDb().ConnectionError()));
        std::exit(1);
    }
    IsLoggedIn = true;
    CurrentUserName = QStringLiteral("bench");
    CurrentUserLevel = 1;
}

sqlite3 *bareConnection(int companies)
{
    static std::map<int, sqlite3 *> handles;
    sqlite3 *&db = handles[companies];
    if (!db)
        sqlite3_open_v2(QFile::encodeName(benchDatabase(companies)).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

// The peer: the same statement through the bare C interface, every column of the first
// `maxRows` rows (or all) read.
size_t bareLoop(sqlite3 *db, int maxRows)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"基本情况表\"", -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    size_t bytes = 0;
    for (int row = 0; row != maxRows && sqlite3_step(stmt) == SQLITE_ROW; ++row)
        for (int c = 0; c < columns; ++c) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
            bytes += size_t(sqlite3_column_bytes(stmt, c));
        }
    sqlite3_finalize(stmt);
    return bytes;
}

const QString kAllCompanies = QStringLiteral("Select * From 基本情况表");
const QString kNoCompany = QStringLiteral("Select * From 基本情况表 Where ID < 0");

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
}  // namespace

// From the query to the first rows painted in the shown list, against the bare loop reading
// the first 100 rows.
static void BM_GridFirstRows(benchmark::State &state)
{
    const int companies = int(state.range(0));
    prepareSession(companies);
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setDataSource(kNoCompany);
    grid.show();
    QApplication::processEvents();
    sqlite3 *bare = bareConnection(companies);
    double held = 0, painted = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        grid.setDataSource(kAllCompanies);
        const auto t1 = Clock::now();
        grid.grid()->viewport()->repaint();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(bareLoop(bare, 100));
        const auto t3 = Clock::now();
        held += milliseconds(t1 - t0);
        painted += milliseconds(t2 - t0);
        peer += milliseconds(t3 - t2);
        state.PauseTiming();
        grid.setDataSource(kNoCompany);  // the next iteration starts from an empty list again
        QApplication::processEvents();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["rows_held_ms"] = held / n;
    state.counters["painted_ms"] = painted / n;
    state.counters["peer_ms"] = peer / n;
    state.counters["ratio"] = painted / peer;
}
BENCHMARK(BM_GridFirstRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The whole load as the shown list does it (slices from the event loop, the grid painting
// between them), against the bare loop reading every row.
static void BM_GridWholeLoad(benchmark::State &state)
{
    const int companies = int(state.range(0));
    prepareSession(companies);
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setDataSource(kNoCompany);
    grid.show();
    QApplication::processEvents();
    sqlite3 *bare = bareConnection(companies);
    double ours = 0, peer = 0;
    bool bareFirst = false;  // the two take turns at going first, so neither always finds the file warmer
    for (auto _ : state) {
        auto measureBare = [&] {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(bareLoop(bare, -1));
            peer += milliseconds(Clock::now() - t0);
        };
        // The list of the last iteration goes first (letting go of a million rows takes a
        // while, and is not part of opening the list).
        grid.setDataSource(kNoCompany);
        QApplication::processEvents();
        if (bareFirst)
            measureBare();
        const auto t0 = Clock::now();
        grid.setDataSource(kAllCompanies);
        waitForTheLoad(grid);
        benchmark::DoNotOptimize(grid.grid()->model()->rowCount());
        ours += milliseconds(Clock::now() - t0);
        if (!bareFirst)
            measureBare();
        bareFirst = !bareFirst;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["bare_ms"] = peer / n;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_GridWholeLoad)->Arg(100000)->Arg(1000000)->Iterations(6)->Unit(benchmark::kMillisecond);

static void BM_GridScrollsPageByPage(benchmark::State &state)
{
    prepareSession(100000);
    uctlGrid grid;
    grid.resize(1200, 800);
    grid.setDataSource(kAllCompanies);
    grid.show();
    waitForTheLoad(grid);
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

// Bytes the allocator has handed out and not had back, its mapped blocks included.
double heldBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// Bytes of the stored text of one column.
double columnTextBytes(const RowStore &rows, int column)
{
    double bytes = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        int size = 0;
        rows.textBytes(r, column, &size);
        bytes += size;
    }
    return bytes;
}

// 降序 then 升序 on 申请单位名称 of the whole shown list, as the buttons do: the first sort makes
// the column's ranks in the background, the window's event loop turning meanwhile (the longest
// turn is the longest time the window could not repaint or take a key); the opposite order
// takes the kept ranks. Each iteration opens the list anew, so that its first sort finds no
// ranks kept.
static void BM_GridSortsBothWays(benchmark::State &state)
{
    prepareSession(int(state.range(0)));
    double first = 0, opposite = 0, longestTurn = 0, added = 0, text = 0;
    for (auto _ : state) {
        state.PauseTiming();
        uctlGrid grid;
        grid.resize(1200, 800);
        grid.setIsDate(QStringLiteral("营业执照注册日期"));
        grid.setDataSource(kAllCompanies);
        grid.show();
        waitForTheLoad(grid);
        const RecordsetPtr rs = grid.query().rsGrid();
        text = columnTextBytes(rs->Rows(), rs->FieldIndex(QStringLiteral("申请单位名称")));
        const double before = heldBytes();
        QTimer turns;
        turns.setInterval(0);
        Clock::time_point lastTurn = Clock::now();
        double longest = 0;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, milliseconds(now - lastTurn));
            lastTurn = now;
        });
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        QEventLoop loop;
        QObject::connect(rs.get(), &Recordset::sortFinished, &loop, &QEventLoop::quit);
        grid.query().Sort(QStringLiteral("申请单位名称"), GridQuery::SortOrder::Descending);
        lastTurn = Clock::now();
        turns.start();
        if (rs->IsSorting())
            loop.exec();
        turns.stop();
        grid.grid()->viewport()->repaint();
        const Clock::time_point sorted = Clock::now();
        grid.query().Sort(QStringLiteral("申请单位名称"), GridQuery::SortOrder::Ascending);
        grid.grid()->viewport()->repaint();
        const Clock::time_point back = Clock::now();

        state.PauseTiming();
        first += milliseconds(sorted - start);
        opposite += milliseconds(back - sorted);
        longestTurn = std::max(longestTurn, std::max(longest, milliseconds(sorted - lastTurn)));
        added += heldBytes() - before;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["first_sort_ms"] = first / n;
    state.counters["opposite_ms"] = opposite / n;
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["added_mib"] = added / n / (1 << 20);
    state.counters["column_text_mib"] = text / (1 << 20);
    state.counters["allowed_mib"] = (0.3 * text + 8.0 * double(state.range(0))) / (1 << 20);
}
BENCHMARK(BM_GridSortsBothWays)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The department window's company box over the companies waiting at 技术审查部 (300 000 of the
// million): from showing the box until it is painted and takes keys (`shown_ms`), the longest
// turn of the event loop until its whole list is held (`longest_turn_ms`, the longest a key
// waited meanwhile; `loaded_ms`), then a character typed that begins no entry, so that the completion looks through every entry
// (`key_ms`), the list dropped down (`popup_ms`), and leaving the box with the name of the last
// company of the list, which the box checks against every entry (`leave_ms`).
static void BM_CompanyBoxAnswers(benchmark::State &state)
{
    prepareSession(int(state.range(0)));
    const QString source = CompanyQueries::namesWaitingAt(0);
    const RecordsetPtr all = CurrentDb().OpenRecordset(source, adOpenKeyset, adLockReadOnly);
    const int entries = all->RecordCount();
    all->MoveLast();
    const QString lastName = all->Fields(1).toString();
    all->Close();
    double shown = 0, loaded = 0, longestTurn = 0, key = 0, popup = 0, leave = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        QWidget window;
        window.resize(400, 300);
        auto *box = new usrCombo(&window);
        box->setGeometry(10, 10, 240, 22);
        auto *next = new QLineEdit(&window);
        next->setGeometry(10, 50, 240, 22);
        box->setDataSource(source);
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        window.show();
        QApplication::setActiveWindow(&window);
        window.repaint();
        const Clock::time_point painted = Clock::now();
        Clock::time_point lastTurn = painted;
        double longest = 0;
        QEventLoop loop;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, milliseconds(now - lastTurn));
            lastTurn = now;
            if (box->comboBox()->count() >= entries)
                loop.quit();
        });
        turns.start();
        if (box->comboBox()->count() < entries)
            loop.exec();
        turns.stop();
        const Clock::time_point held = Clock::now();

        box->comboBox()->setFocus();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Ω"));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QStringLiteral("Ω"));
        QApplication::sendEvent(box->comboBox(), &press);
        QApplication::sendEvent(box->comboBox(), &release);
        box->repaint();
        const Clock::time_point typed = Clock::now();
        box->comboBox()->showPopup();
        QApplication::processEvents();
        const Clock::time_point dropped = Clock::now();
        box->comboBox()->hidePopup();
        QApplication::processEvents();
        box->comboBox()->setFocus();
        box->comboBox()->lineEdit()->setText(lastName);
        const Clock::time_point leaving = Clock::now();
        next->setFocus();
        const Clock::time_point left = Clock::now();

        state.PauseTiming();
        shown += milliseconds(painted - start);
        loaded += milliseconds(held - start);
        longestTurn = std::max(longestTurn, longest);
        key += milliseconds(typed - held);
        popup += milliseconds(dropped - typed);
        leave += milliseconds(left - leaving);
        refused = refused || !next->hasFocus();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["entries"] = entries;
    state.counters["shown_ms"] = shown / n;
    state.counters["loaded_ms"] = loaded / n;
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["key_ms"] = key / n;
    state.counters["popup_ms"] = popup / n;
    state.counters["leave_ms"] = leave / n;
    if (refused)
        state.SkipWithError("the box refused the name of a company of its list");
}
BENCHMARK(BM_CompanyBoxAnswers)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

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
