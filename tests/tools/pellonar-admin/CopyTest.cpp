#include "TestMain.h"

#include "AdminRun.h"
#include "SmallDisk.h"
#include "DataFixture.h"
#include "engines/DbEngine.h"
#include "engines/Engines.h"
#include "schema/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The hidden files a copy to `target` writes beside it.
QStringList hiddenFilesFor(const QString &target)
{
    const QFileInfo info(target);
    return info.absoluteDir().entryList({QStringLiteral(".") + info.fileName() + QStringLiteral(".*")},
                                        QDir::Files | QDir::Hidden | QDir::System);
}

// Row counts of every table of the schema, one line each.
QStringList rowCounts(const QString &path)
{
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(path);
    engine->open(path);
    QStringList lines;
    const auto tables = SchemaTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        RowStore rows;
        engine->query(engine->sql().countRows(it.key()), {}, rows);
        lines << it.key() + QLatin1Char(' ') + rows.storedValue(0, 0).toString();
    }
    return lines;
}

// A copy run to its end: the time it took, in milliseconds.
qint64 timedCopy(const QString &from, const QString &to)
{
    QElapsedTimer timer;
    timer.start();
    const AdminRun run = runAdmin({QStringLiteral("copy"), from, to});
    if (run.status != 0)
        qFatal("copy failed: %s", qPrintable(run.err));
    return timer.elapsed();
}

}  // namespace

class CopyTest : public QObject
{
    Q_OBJECT
private slots:
    // A copy to a file killed at any moment leaves either no file under the target's name or
    // a whole copy; what it left under a hidden name is removed by the next run there.
    void killedCopyLeavesNoHalfFile()
    {
        DataFixture files;
        const QString source = files.path(QStringLiteral("Data.mdb"));
        QCOMPARE(
            runAdmin({QStringLiteral("demo"), source, QStringLiteral("--companies"), QStringLiteral("3000")}).status,
            0);
        const QStringList expected = rowCounts(source);
        const QString target = files.path(QStringLiteral("Copy.mdb"));
        const qint64 whole = timedCopy(source, target);
        QCOMPARE(rowCounts(target), expected);
        QVERIFY(QFile::remove(target));

        int absent = 0, complete = 0, leftBehind = 0;
        const int kills = 24;
        for (int i = 0; i < kills; ++i) {
            QProcess copy;
            copy.start(QStringLiteral(PELLONAR_ADMIN_PROGRAM), {QStringLiteral("copy"), source, target});
            QVERIFY(copy.waitForStarted());
            QTest::qSleep(int(whole * i / (kills - 4)));  // the last few after the end
            copy.kill();
            copy.waitForFinished();
            leftBehind += hiddenFilesFor(target).isEmpty() ? 0 : 1;  // cleared by the next run
            if (!QFileInfo::exists(target)) {
                ++absent;
                continue;
            }
            ++complete;
            const AdminRun check = runAdmin({QStringLiteral("check"), target});
            QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
            QCOMPARE(rowCounts(target), expected);
            QVERIFY(QFile::remove(target));
        }
        QVERIFY2(absent > 0, qPrintable(QStringLiteral("%1 absent, %2 whole").arg(absent).arg(complete)));

        // A killed copy's hidden files name its process: the next run, of any command, removes
        // them as soon as that process is gone.
        QVERIFY2(leftBehind > 0, "no kill stopped a copy half-way");
        timedCopy(source, target);
        QCOMPARE(hiddenFilesFor(target), QStringList());
        QCOMPARE(rowCounts(target), expected);
    }

    // On a full disk a copy says so and leaves nothing, neither under the target's name nor
    // hidden.
    void copyOnAFullDiskSaysSoAndLeavesNothing()
    {
        SmallDisk disk(QStringLiteral("512k"));
        if (disk.path(QStringLiteral("x")).isEmpty())
            QSKIP("a small file system cannot be mounted here (needs root rights)");
        DataFixture files;
        const QString source = files.path(QStringLiteral("Data.mdb"));
        QCOMPARE(
            runAdmin({QStringLiteral("demo"), source, QStringLiteral("--companies"), QStringLiteral("3000")}).status,
            0);
        const QString target = disk.path(QStringLiteral("Copy.mdb"));
        const AdminRun run = runAdmin({QStringLiteral("copy"), source, target});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QStringLiteral("磁盘已满")), qPrintable(run.err));
        QVERIFY2(!run.out.contains(QStringLiteral("各表行数一致")), qPrintable(run.out));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(
            QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
};

PELLONAR_TEST(CopyTest)
#include "CopyTest.moc"
