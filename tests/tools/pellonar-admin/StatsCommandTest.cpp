/*
 * Runs the admin tool's stats command and checks its exit status, its output and its error text.
 * Each test builds a new Database holding the statistics companies and hands its path to runAdmin,
 * which gives back status, out and err. The figures are compared as whole texts with stored files;
 * the period and the errors are checked by the part of the text that matters.
 */
#include "TestMain.h"

#include "AdminRun.h"
#include "DataFixture.h"
#include "StatisticsFixture.h"
#include "engines/DbEngine.h"
#include "records/clsCurrentDb.h"

#include <QFile>
#include <QTest>

namespace {

// Gives an empty text when the file cannot be opened, so a missing file shows up as a failed
// comparison with the printed figures.
QString expected(const QString &name)
{
    QFile file(QStringLiteral(PELLONAR_TEST_DATA "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The order of the members matters: location is initialised by a call on files, so files has to be
// declared before it.
struct Database {
    DataFixture files;
    QString location = files.createDatabase();
    Database()
    {
        clsCurrentDb db(testEngine(location));
        db.Connect(location);
        AddStatisticsCompanies(db);
    }
};

}  // namespace

class StatsCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void printsTheFixturesFigures_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expectedFile");
        QTest::newRow("text") << "text"
                              << "stats-2026-h1.txt";
        QTest::newRow("csv") << "csv"
                             << "stats-2026-h1.csv";
    }
    void printsTheFixturesFigures()
    {
        QFETCH(QString, format);
        QFETCH(QString, expectedFile);
        Database d;
        // A fixed --today keeps the output the same whatever day the test runs.
        const AdminRun run =
            runAdmin({QStringLiteral("stats"), d.location, QStringLiteral("--from"), QStringLiteral("2026-01-01"),
                      QStringLiteral("--to"), QStringLiteral("2026-06-30"), QStringLiteral("--today"),
                      kStatisticsToday.toString(Qt::ISODate), QStringLiteral("--format"), format});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, expected(expectedFile));
    }

    // The period defaults to the month of --to; a period that ends before it begins and a
    // date that is none are usage errors, and a missing file is a failure with its reason.
    void periodAndErrors()
    {
        Database d;
        const AdminRun march =
            runAdmin({QStringLiteral("stats"), d.location, QStringLiteral("--to"), QStringLiteral("2026-03-31"),
                      QStringLiteral("--today"), kStatisticsToday.toString(Qt::ISODate)});
        QCOMPARE(march.status, 0);
        QVERIFY2(march.out.startsWith(QStringLiteral("统计期间:2026-03-01 至 2026-03-31")), qPrintable(march.out));

        const AdminRun backwards =
            runAdmin({QStringLiteral("stats"), d.location, QStringLiteral("--from"), QStringLiteral("2026-05-01"),
                      QStringLiteral("--to"), QStringLiteral("2026-04-01")});
        QCOMPARE(backwards.status, 2);
        QVERIFY2(backwards.err.contains(QStringLiteral("晚于")), qPrintable(backwards.err));
        // Well formed, but February 2026 has 28 days; the message has to name the date as typed.
        const AdminRun badDate =
            runAdmin({QStringLiteral("stats"), d.location, QStringLiteral("--from"), QStringLiteral("2026-02-30")});
        QCOMPARE(badDate.status, 2);
        QVERIFY2(badDate.err.contains(QStringLiteral("2026-02-30")), qPrintable(badDate.err));

        const AdminRun missing = runAdmin({QStringLiteral("stats"), d.files.path(QStringLiteral("none.mdb"))});
        QCOMPARE(missing.status, 1);
        QVERIFY(!missing.err.isEmpty());
        // The failed run must not leave a new database behind under the name it was given.
        QVERIFY(!QFile::exists(d.files.path(QStringLiteral("none.mdb"))));
    }
};

PELLONAR_TEST_ON_BOTH_ENGINES(StatsCommandTest)
#include "StatsCommandTest.moc"
