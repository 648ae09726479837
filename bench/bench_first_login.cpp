// The first login of a day against a later one: from pressing 确定 in the login window until
// the main frame has painted, with the daily backup due (none of today in "备份") and with one
// made already, in turns in one run, at 100 000 and 1 000 000 demo companies. The backup of the
// first login goes on after the frame opened; its own time is told too. Run with scripts/bench
// under the offscreen platform; figures go into docs/performance.md.
#include "BenchData.h"
#include "DatabaseCopies.h"
#include "Login.h"
#include "ScriptedPlatform.h"
#include "SharedState.h"
#include "UsrText.h"
#include "frmLogin.h"
#include "mdiFrm.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "settings/Passwords.h"
#include "upkeep/DailyBackup.h"
#include "upkeep/DatabaseBackup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {
ScriptedPlatform *g_platform = nullptr;

ScriptedPlatform &scriptedPlatform()
{
    return *g_platform;
}

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A program folder with a copy of the demo database of `companies` and a user to log in as.
QString programFolderFor(int companies)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto &folder = folders[companies];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        QFile::copy(benchDatabase(companies), folder->path() + QStringLiteral("/Data.mdb"));
        scriptedPlatform().executable = folder->path() + QStringLiteral("/pellonar");
        ReleaseCurrentDb();
        RecordsetPtr users = CurrentDb().OpenRecordset(QStringLiteral("Select * From tblUser"));
        users->AddNew();
        users->Collect(QStringLiteral("UserName"), QStringLiteral("bench"));
        users->Collect(QStringLiteral("Password"), Passwords::Hash(QStringLiteral("Bench123")));
        users->Collect(QStringLiteral("UserLevel"), 3);
        users->Collect(QStringLiteral("UserID"), 99);
        users->Update();
        ReleaseCurrentDb();
    }
    scriptedPlatform().executable = folder->path() + QStringLiteral("/pellonar");
    return folder->path();
}

// One login through the login window, as at the start of the program: the time until the
// main frame is on the screen and has painted.
double logInUntilTheFrameIsPainted()
{
    ReleaseCurrentDb();
    frmLogin login;
    std::unique_ptr<mdiFrm> frame;
    QObject::connect(&login, &frmLogin::loggedIn, [&] {
        frame = std::make_unique<mdiFrm>();
        frame->resize(1200, 800);
        frame->show();
    });
    login.show();
    if (!QTest::qWaitForWindowExposed(&login))
        qWarning("the login window was not shown");
    login.findChild<UsrText *>(QStringLiteral("txtUser"))->setText(QStringLiteral("bench"));
    login.findChild<UsrText *>(QStringLiteral("txtPws"))->setText(QStringLiteral("Bench123"));
    const auto t0 = Clock::now();
    QTest::mouseClick(login.findChild<QPushButton *>(QStringLiteral("IsBOK")), Qt::LeftButton);
    if (!frame || !QTest::qWaitForWindowExposed(frame.get()))
        std::abort();
    frame->repaint();
    const double ms = milliseconds(Clock::now() - t0);
    // The backup of a first login goes on meanwhile; it is waited for, outside the time.
    return ms;
}

void removeTodaysBackups(const QString &database)
{
    for (const QString &file : DailyBackup::backups(database))
        QFile::remove(QDir(DailyBackup::folderFor(database)).filePath(file));
}
}  // namespace

static void BM_FirstLoginOfTheDayRatio(benchmark::State &state)
{
    const QString database = programFolderFor(int(state.range(0))) + QStringLiteral("/Data.mdb");
    double first = 0, later = 0, backup = 0;
    for (auto _ : state) {
        removeTodaysBackups(database);
        first += logInUntilTheFrameIsPainted();
        const auto t0 = Clock::now();
        QElapsedTimer waited;
        waited.start();
        while (DailyBackup::backups(database).isEmpty() && waited.elapsed() < 600000)
            QTest::qWait(20);
        backup += milliseconds(Clock::now() - t0);
        EndSession();
        later += logInUntilTheFrameIsPainted();
        EndSession();
    }
    const double n = double(state.iterations());
    state.counters["first_login_ms"] = first / n;
    state.counters["later_login_ms"] = later / n;
    state.counters["ratio"] = first / later;
    state.counters["backup_after_frame_ms"] = backup / n;
}
BENCHMARK(BM_FirstLoginOfTheDayRatio)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    g_platform = &installScriptedPlatform();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
