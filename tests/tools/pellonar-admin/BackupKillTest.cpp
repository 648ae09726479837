#include "TestMain.h"

#include "AdminRun.h"
#include "DataFixture.h"
#include "engines/RowStore.h"
#include "engines/SqliteEngine.h"
#include "upkeep/DatabaseBackup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

namespace {
qint64 companies(const QString &path)
{
    SqliteEngine engine;
    engine.open(path);
    RowStore rows;
    engine.query(QStringLiteral("SELECT count(*) FROM \"基本情况表\""), {}, rows);
    return rows.value(0, 0).toLongLong();
}

// How long a whole run of pellonar-admin takes, in milliseconds.
qint64 timeOf(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    const AdminRun run = runAdmin(arguments);
    if (run.status != 0)
        qFatal("%s", qPrintable(run.err));
    return timer.elapsed();
}

// Runs pellonar-admin and kills it (SIGKILL) after `delayMs`, or lets it end first.
void killAfter(const QStringList &arguments, qint64 delayMs)
{
    QProcess process;
    process.start(QStringLiteral(PELLONAR_ADMIN_PROGRAM), arguments);
    QVERIFY(process.waitForStarted());
    process.closeWriteChannel();
    if (!process.waitForFinished(int(delayMs)))
        process.kill();
    process.waitForFinished(60000);
}

// The hidden files a run writes under before it puts them in place.
QStringList stagedFilesIn(const QString &folder)
{
    static const QRegularExpression staged(QStringLiteral("^\\..*\\.\\d+@"));
    return QDir(folder)
        .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        .filter(staged);
}

// Kill moments spread over a run of `wholeMs`, and some past its end.
QList<qint64> momentsOver(qint64 wholeMs)
{
    QList<qint64> moments;
    const int points = 16;
    for (int i = 0; i < points; ++i)
        moments << std::max<qint64>(1, wholeMs * i / (points - 4));
    return moments;
}
}  // namespace

class BackupKillTest : public QObject
{
    Q_OBJECT
private slots:
    void killedBackupAndRestoreLeaveWholeFilesAndNoLeftovers();
};

void BackupKillTest::killedBackupAndRestoreLeaveWholeFilesAndNoLeftovers()
{
    DataFixture program;
    const QString db = program.createDemo("Data.mdb", 3000);
    const QString copies = program.path("copies");
    QVERIFY(QDir().mkpath(copies));
    const QString good = program.path("copies/good");
    const qint64 backupMs = timeOf({"backup", db, good});
    const qint64 inBackup = companies(good + "/Data.mdb");

    // Backups killed at any moment: the backup is absent or whole.
    int n = 0;
    int leftBehind = 0;  // kills that stopped a write half-way, each cleared by the next run
    for (const qint64 moment : momentsOver(backupMs)) {
        const QString target = QDir(copies).filePath(QStringLiteral("killed%1").arg(n++));
        killAfter({"backup", db, target}, moment);
        leftBehind += stagedFilesIn(copies).isEmpty() ? 0 : 1;
        if (QFileInfo::exists(target)) {
            CheckBackup(target);
            QCOMPARE(companies(target + "/Data.mdb"), inBackup);
        }
    }

    // Restores killed at any moment: the database holds either its rows or the backup's.
    {
        SqliteEngine engine;
        engine.open(db);
        engine.execute(QStringLiteral("DELETE FROM \"基本情况表\" WHERE \"ID\" % 2 = 0"), {});
    }
    const qint64 changed = companies(db);
    QVERIFY(changed < inBackup);
    const qint64 restoreMs = timeOf({"restore", good, db});
    QCOMPARE(companies(db), inBackup);
    {
        SqliteEngine engine;
        engine.open(db);
        engine.execute(QStringLiteral("DELETE FROM \"基本情况表\" WHERE \"ID\" % 2 = 0"), {});
    }
    for (const qint64 moment : momentsOver(restoreMs)) {
        QTest::qWait(1000);  // the kept copy is named by the second
        killAfter({"restore", good, db}, moment);
        leftBehind += stagedFilesIn(program.folder()).isEmpty() ? 0 : 1;
        CheckBackup(db);
        const qint64 rows = companies(db);
        QVERIFY2(rows == changed || rows == inBackup, qPrintable(QString::number(rows)));
        if (rows == inBackup) {
            SqliteEngine engine;
            engine.open(db);
            engine.execute(QStringLiteral("DELETE FROM \"基本情况表\" WHERE \"ID\" % 2 = 0"), {});
        }
    }

    QVERIFY(leftBehind > 1);
    // The next run of any command on these folders takes away what the killed ones left.
    QCOMPARE(runAdmin({"check", db}).status, 0);
    QCOMPARE(runAdmin({"backup", db, copies}).status, 0);
    QCOMPARE(stagedFilesIn(program.folder()), QStringList());
    QCOMPARE(stagedFilesIn(copies), QStringList());
}

PELLONAR_TEST(BackupKillTest)
#include "BackupKillTest.moc"
