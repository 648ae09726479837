/*
 * Computes statistics over a set of prepared companies and compares them with figures worked out
 * by hand: companies at each standing, registrations and certificates by month, lengths of stay by
 * department, and the list of those overdue. The day taken as today is passed in as a constant, so
 * the waiting days do not depend on when the tests run. Further tests cover the limits kept in the
 * database, the day each company reached its stage, which the waiting times rest on, and the
 * percentile on its own.
 */
#include "TestMain.h"

#include "DataFixture.h"
#include "StatisticsFixture.h"
#include "records/Statistics.h"
#include "records/clsCurrentDb.h"
#include "records/History.h"
#include "records/Recordset.h"

#include "engines/DbEngine.h"

#include <QTest>

using Histogram = QVector<QPair<int, qint64>>;

using namespace Statistics;

namespace {

// The members are built in this order because the location comes from files and the engine is
// chosen by the location. The companies can be added only once the connection is open.
struct Session {
    DataFixture files;
    QString location = files.createDatabase();
    clsCurrentDb db{testEngine(location)};
    Session()
    {
        db.Connect(location);
        AddStatisticsCompanies(db);
    }
};

// Writes the list as one line that is easy to compare: name, department, days, and a ~ if the days
// are estimated, as in 丁公司@1:211~. The order of the list is kept, so it is tested along with the
// content.
QString waitingList(const QVector<Waiting> &list)
{
    QStringList parts;
    for (const Waiting &w : list)
        parts << QStringLiteral("%1@%2:%3%4").arg(w.name).arg(w.department).arg(w.days).arg(w.estimated ? "~" : "");
    return parts.join(QLatin1Char(' '));
}

}  // namespace

class StatisticsTest : public QObject
{
    Q_OBJECT

private slots:
    void halfYearFigures()
    {
        Session s;
        const Figures f = Compute(s.db, QDate(2026, 1, 1), QDate(2026, 6, 30), kStatisticsToday);

        // The counts add up to 6 companies.
        const std::array<qint64, kStandings> standings{{2, 2, 0, 1, 1}};
        QCOMPARE(f.standings.companies, standings);

        // A month in which nothing happened is still listed, with zeros, as April and May show
        // below.
        QCOMPARE(f.months.size(), 6);
        QStringList months;
        for (const Month &m : f.months)
            months << QStringLiteral("%1:%2/%3").arg(m.month).arg(m.registered).arg(m.certified);
        QCOMPARE(months.join(' '),
                 QStringLiteral("2026-01:1/0 2026-02:1/0 2026-03:0/1 2026-04:0/0 2026-05:0/0 2026-06:1/0"));

        // Technical review: 10, 20, 21 and 91 (estimated); site assessment 10, 40; audit 10.
        const struct {
            // Median and 90th percentile are values that really occur, not averages. Of the four
            // stays 10, 20, 21 and 91 the median is the 2nd, 20, and the 90th percentile the 4th,
            // 91. Of 10 and 40 they are 10 and 40.
            qint64 stays, estimated;
            int median, p90, longest;
        } times[] = {{4, 1, 20, 91, 91}, {2, 0, 10, 40, 40}, {1, 0, 10, 10, 10}};
        for (int d = 0; d < kDepartments; ++d) {
            // Departments are numbered from 1, while the array starts at 0.
            QCOMPARE(f.times[d].department, d + 1);
            QCOMPARE(f.times[d].stays, times[d].stays);
            QCOMPARE(f.times[d].estimated, times[d].estimated);
            QCOMPARE(f.times[d].median, times[d].median);
            QCOMPARE(f.times[d].percentile90, times[d].p90);
            QCOMPARE(f.times[d].longest, times[d].longest);
        }

        // Under the limits of a new database, 30 days for department 1 and 60 for department 2,
        // 211, 176 and 129 are all late. The longest wait comes first.
        QCOMPARE(waitingList(f.overdue), QStringLiteral("丁公司@1:211~ 己公司@2:176 乙公司@2:129"));
        QCOMPARE(f.overdueTotal, 3);
    }

    // Only the stays that ended in the period count, and the months are those of the period.
    void shorterPeriod()
    {
        Session s;
        const Figures f = Compute(s.db, QDate(2026, 2, 1), QDate(2026, 2, 28), kStatisticsToday);
        QCOMPARE(f.months.size(), 1);
        QCOMPARE(f.months[0].registered, 1);
        QCOMPARE(f.times[0].stays, 1);
        // Of the four stays in the first department only the one of 20 days ended in February.
        QCOMPARE(f.times[0].median, 20);
        QCOMPARE(f.times[1].stays, 1);
        QCOMPARE(f.times[1].longest, 10);
        QCOMPARE(f.times[2].stays, 0);
        // Without a stay the figures are 0, not left unset.
        QCOMPARE(f.times[2].longest, 0);
    }

    // The limits live in the database: a second session sees them, and they decide who is late.
    void limitsDecideOverdue()
    {
        Session s;
        // A new database already answers with limits, before any have been written.
        QCOMPARE(ReadWaitLimits(s.db).days, (std::array<int, 3>{{30, 60, 30}}));
        WriteWaitLimits(s.db, WaitLimits{{{300, 150, 30}}});
        // The second write must replace the first. Reading back 130 rather than 150 in the other
        // session shows that it did.
        WriteWaitLimits(s.db, WaitLimits{{{300, 130, 30}}});
        clsCurrentDb other(testEngine(s.location));
        other.Connect(s.location);
        QCOMPARE(ReadWaitLimits(other).days, (std::array<int, 3>{{300, 130, 30}}));

        const Figures f = Compute(other, QDate(2026, 1, 1), QDate(2026, 6, 30), kStatisticsToday);
        // With 300 days for department 1, 丁公司 at 211 is no longer late. With 130 for department 2,
        // 乙公司 at 129 just stays within the limit and 己公司 at 176 does not.
        QCOMPARE(waitingList(f.overdue), QStringLiteral("己公司@2:176"));
        // The count without the full figures must come to the same result: one company late, in
        // department 2.
        const Standings quick = CountStandings(other, ReadWaitLimits(other), kStatisticsToday, false);
        QCOMPARE(quick.overdue, (std::array<qint64, 3>{{0, 1, 0}}));
        QCOMPARE(quick.count(Standing::TechnicalReview), 2);
    }

    // Every write that can move a company keeps its day at its stage, in its transaction, and
    // the record set shows it: a registration, a step of the review, a restore.
    void writesKeepTheDayOfTheStage()
    {
        // The day of the newest record of a company, since the highest ID comes first and only
        // that row is read.
        const auto lastStepDay = [](clsCurrentDb &db, qint64 company) {
            RecordsetPtr h = db.OpenRecordset("Select 日期 From tblHistory Where 单位ID = ? Order By ID Desc",
                                              QVariantList{company});
            return h->Fields("日期").toDate();
        };
        // Asks the table through a new record set, so a value held only in the writing record set
        // would not pass.
        const auto storedDay = [](clsCurrentDb &db, qint64 company) {
            return db.OpenRecordset("Select StateSince From 基本情况表 Where ID = ?", QVariantList{company})
                ->Fields("StateSince")
                .toDate();
        };
        {
            // The registration has a database of its own, without the prepared companies, and the
            // block closes it before the next one is made.
            DataFixture files;
            const QString location = files.createDatabase();
            clsCurrentDb db{testEngine(location)};
            db.Connect(location);
            RecordsetPtr added = db.OpenRecordset("Select * From 基本情况表");
            added->AddNew();
            added->Collect("申请单位名称", QStringLiteral("庚公司"));
            added->Update();
            const qint64 id = added->Fields("ID").toLongLong();
            // Two invalid dates would compare equal, so without this check the next line could
            // pass on nothing.
            QVERIFY(lastStepDay(db, id).isValid());
            QCOMPARE(storedDay(db, id), lastStepDay(db, id));
            // Read from the record set that made the write, without opening it again: the day set
            // during the write must show there too.
            QCOMPARE(added->Fields("StateSince").toDate(), lastStepDay(db, id));
        }

        Session s;

        // 乙公司, at site assessment since 2026-02-21, passes on.
        RecordsetPtr b = s.db.OpenRecordset("Select * From 基本情况表 Where ID = 2");
        b->Collect("CurrentSate", 2);
        // The step goes along with the update, so the new state and its record are written
        // together.
        b->Update(History::Step{QStringLiteral("审查合格"), QStringLiteral("现场评审部"),
                                QStringLiteral("待现场评审"), QStringLiteral("待审核发证"), QString()});
        QCOMPARE(storedDay(s.db, 2), lastStepDay(s.db, 2));
        QCOMPARE(b->Fields("StateSince").toDate(), lastStepDay(s.db, 2));
        const Figures f = Compute(s.db, QDate(2026, 1, 1), QDate(2026, 6, 30), kStatisticsToday);
        // 乙公司 was in this list with 129 days before. Its wait at the old stage has ended, so it
        // drops out.
        QCOMPARE(waitingList(f.overdue), QStringLiteral("丁公司@1:211~ 己公司@2:176"));

        // Deleted and restored, it has the day its history gives, whatever the deleted row held.
        s.db.Engine().execute("UPDATE \"基本情况表\" SET \"StateSince\" = '2001-01-01' WHERE \"ID\" = 2", {});
        // Opened again so that the record set holds the planted day and the deleted row is
        // recorded with it.
        b = s.db.OpenRecordset("Select * From 基本情况表 Where ID = 2");
        b->Delete();
        // Read before the restore, which would add a record with a higher ID.
        RecordsetPtr deletion = s.db.OpenRecordset("Select Max(ID) As Last From tblHistory");
        History::RestoreDeleted(s.db.Engine(), deletion->Fields("Last").toLongLong());
        QCOMPARE(storedDay(s.db, 2), lastStepDay(s.db, 2));
        QVERIFY(storedDay(s.db, 2) != QDate(2001, 1, 1));
    }

    void percentiles_data()
    {
        // The alias is needed because QFETCH is a macro and would split the type at its comma.
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<int>("median");
        QTest::addColumn<int>("p90");
        // An empty histogram gives 0.
        QTest::newRow("none") << Histogram{} << 0 << 0;
        QTest::newRow("one") << Histogram{{7, 1}} << 7 << 7;
        // Each pair is a number of days and how often it occurs. Of ten stays the 90th percentile
        // is the 9th: with nine at 5 days it is 5, and with eight at 5 and two at 50, as in the
        // next row, it is 50.
        QTest::newRow("ten, one late") << Histogram{{5, 9}, {50, 1}} << 5 << 5;
        QTest::newRow("ten, two late") << Histogram{{5, 8}, {50, 2}} << 5 << 50;
        // With two values the median is the lower one, 1, not 1.5.
        QTest::newRow("even split") << Histogram{{1, 1}, {2, 1}} << 1 << 2;
    }
    void percentiles()
    {
        QFETCH(Histogram, histogram);
        QFETCH(int, median);
        QFETCH(int, p90);
        QCOMPARE(Percentile(histogram, 50), median);
        QCOMPARE(Percentile(histogram, 90), p90);
    }
};

PELLONAR_TEST_ON_BOTH_ENGINES(StatisticsTest)
#include "StatisticsTest.moc"
