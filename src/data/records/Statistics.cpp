/*
 * Computes the review figures by sending grouped queries to the engine and copying the small
 * results into plain structs. Compute drives it: it reads the waiting limits, counts the
 * standings, then the months and the finished stays, and last lists the oldest overdue companies.
 * Current waits come from the company table, finished stays and monthly counts from the history
 * table. Departments are counted from 0 inside the queries and arrays but from 1 in limits, names
 * and results, so each crossing adds or takes away one. Values bound to a Statement must be sent
 * with the text that holds their marks.
 */
#include "records/Statistics.h"

#include "engines/DbEngine.h"
#include "engines/DbTransaction.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "engines/StageSince.h"
#include "records/clsCurrentDb.h"
#include "schema/Schema.h"

#include <QVariantList>

#include <algorithm>

namespace Statistics {

namespace {

// The history's words for the states a company waits in at each department and for a
// qualified one, as the review writes them into "处理前" and "处理后".
const std::array<QString, kDepartments> kWaitingWords{
    {QStringLiteral("待技术审查"), QStringLiteral("待现场评审"), QStringLiteral("待审核发证")}};
const QString kQualifiedWords = QStringLiteral("合格");

// Reading and writing the limits both build the setting's name here, with the department counted
// from 1: "WaitLimitDays1" to "WaitLimitDays3".
QString limitName(int department)
{
    return QStringLiteral("WaitLimitDays%1").arg(department);
}

// A statement's text and the values bound to its marks, numbered as they are added.
class Statement
{
public:
    explicit Statement(const SqlWriter &sql) : m_sql(sql) { }
    QString bind(const QVariant &value)
    {
        // The value is added before the mark is made, so the first one gets number 1. Marks are
        // handed out in the order of the calls, whatever place they later take in the text.
        m_values << value;
        return m_sql.placeholder(int(m_values.size()));
    }
    const QVariantList &values() const { return m_values; }

private:
    // Held by reference, so the writer must outlive the statement.
    const SqlWriter &m_sql;
    QVariantList m_values;
};

struct Names {
    explicit Names(const SqlWriter &sql) : sql(sql) { }
    const SqlWriter &sql;
    QString q(const QString &name) const { return sql.quoteIdentifier(name); }
    QString col(const QString &alias, const QString &name) const { return alias + QLatin1Char('.') + q(name); }
    QString history() const { return q(Schema::kHistory); }
    QString companies() const { return q(Schema::kCompanies); }
    QString words(const QString &text) const { return sql.literal(text); }

    // A history row of alias `a` that moved a company to another stage.
    QString movedStage(const QString &a) const { return StageSince::MovedStage(sql, a); }
};

// Accepts a date, a date with time, or text, since the value's type depends on what the query
// returned. Of text only the first ten characters count: "2024-03-05 10:20:00" is read as its day.
// Text that is no ISO date gives an invalid QDate.
QDate dateOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

void countStandings(DbEngine &engine, const Names &n, Standings &standings)
{
    RowStore rows;
    engine.query(QStringLiteral("SELECT %1, %2, COUNT(*) FROM %3 GROUP BY %1, %2")
                     .arg(n.q(QStringLiteral("CurrentSate")), n.q(QStringLiteral("StateErr")), n.companies()),
                 {}, rows);
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QVariant state = rows.value(r, 0);
        const QVariant err = rows.value(r, 1);
        const qint64 count = rows.value(r, 2).toLongLong();
        // The error flag is tested first, so a flagged company counts as under rectification
        // whatever its state. A null flag counts as none. States outside 0 to 3 are counted
        // nowhere.
        if (!err.isNull() && err.toInt() != 0)
            standings.companies[int(Standing::Rectification)] += count;
        else if (state.toInt() == 3)
            standings.companies[int(Standing::Qualified)] += count;
        else if (state.toInt() >= 0 && state.toInt() < 3)
            standings.companies[state.toInt()] += count;
    }
}

// The companies waiting at `department` (0 to 2) that arrived there before `cutoff`, as two
// ranges of the index 基本情况表_阶段: those whose day of arrival is known (StateSince), and
// those registered before the history began (none known), by their registration date. Each
// row: the key, the name, the stage, the day, whether it is an estimate.
QStringList waitingBefore(const Names &n, Statement &s, int department, const QDate &cutoff)
{
    // The stored state of a company waiting at a department equals the department's number counted
    // from 0, so it goes into the text unchanged.
    const QString stage = QString::number(department);
    const QString where = QStringLiteral("c.%1 = %2 AND c.%3 = 0 AND ")
                              .arg(n.q(QStringLiteral("CurrentSate")), stage, n.q(QStringLiteral("StateErr")));
    const QString since = n.col(QStringLiteral("c"), QStringLiteral("StateSince"));
    const QString registered = n.col(QStringLiteral("c"), QStringLiteral("营业执照注册日期"));
    const QString select = QStringLiteral("SELECT c.%1 AS id, c.%2 AS name, c.%3 AS stage, ")
                               .arg(n.q(QStringLiteral("ID")), n.q(QStringLiteral("申请单位名称")),
                                    n.q(QStringLiteral("CurrentSate")));
    // A null day fails the comparison with the cutoff, so the companies found here and those of
    // the second query, which asks for null, do not overlap and their counts may be added. Each
    // query binds the cutoff for itself, so one call adds two values to the statement.
    const QString known = select
        + QStringLiteral("%1 AS since, 0 AS estimated FROM %2 c WHERE %3%1 < %4")
              .arg(since, n.companies(), where, s.bind(cutoff.toString(Qt::ISODate)));
    const QString estimated = select
        + QStringLiteral("%1 AS since, 1 AS estimated FROM %2 c WHERE %3%4 IS NULL AND %1 < %5")
              .arg(registered, n.companies(), where, since, s.bind(cutoff.toString(Qt::ISODate)));
    return {known, estimated};
}

// Being past the limit means having arrived strictly before this day. With a limit of 30 and today
// the 31st, the cutoff is the 1st: arrival on the 1st makes 30 days and is still within the limit,
// a day earlier makes 31 and is overdue.
QDate cutoffOf(const WaitLimits &limits, int department, const QDate &today)
{
    return today.addDays(-limits.of(department + 1));
}

bool anyOverdue(DbEngine &engine, const Names &n, int department, const QDate &cutoff)
{
    Statement s(n.sql);
    const QStringList parts = waitingBefore(n, s, department, cutoff);
    RowStore rows;
    // EXISTS needs one match only, so nothing is counted through. The statement gives one row when
    // either range holds a company and no row otherwise, which is why the row count is the answer.
    engine.query(QStringLiteral("SELECT 1 WHERE EXISTS (%1) OR EXISTS (%2)").arg(parts[0], parts[1]), s.values(), rows);
    return rows.rowCount() > 0;
}

std::array<qint64, kDepartments> overdueCounts(DbEngine &engine, const Names &n, const WaitLimits &limits,
                                               const QDate &today)
{
    // One row: for each department the count of each of its two ranges.
    Statement s(n.sql);
    QStringList counts;
    // The order of these loops fixes the columns of the result: department d has its known days in
    // column 2d and its estimated ones in 2d + 1, as the sum below reads them. For department 1
    // these are columns 2 and 3.
    for (int d = 0; d < kDepartments; ++d)
        for (const QString &part : waitingBefore(n, s, d, cutoffOf(limits, d, today)))
            counts << QStringLiteral("(SELECT COUNT(*) FROM (%1) o)").arg(part);
    RowStore rows;
    engine.query(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")), s.values(), rows);
    std::array<qint64, kDepartments> overdue{};
    for (int d = 0; d < kDepartments; ++d)
        overdue[d] = rows.value(0, 2 * d).toLongLong() + rows.value(0, 2 * d + 1).toLongLong();
    return overdue;
}

QVector<Waiting> oldestOverdue(DbEngine &engine, const Names &n, const WaitLimits &limits, const QDate &today,
                               int maxRows)
{
    // The oldest of each range, read in the index's order, and the oldest of them all.
    Statement s(n.sql);
    // The limit is applied to each range and again to their union. No row is lost by it, since a
    // row among the oldest of all is also among the oldest of its own range, both being ordered by
    // day and then id. With 1000 rows and six ranges the last sort sees at most 6000.
    const QString limit = QString::number(maxRows);
    const QString days = n.sql.daysBetween(QStringLiteral("o.since"), s.bind(today.toString(Qt::ISODate)));
    QStringList parts;
    for (int d = 0; d < kDepartments; ++d)
        for (const QString &part : waitingBefore(n, s, d, cutoffOf(limits, d, today)))
            parts << QStringLiteral("SELECT * FROM (%1 ORDER BY since, id LIMIT %2) p%3")
                         .arg(part, limit, QString::number(parts.size()));
    const QString text = QStringLiteral("SELECT o.id, o.name, o.stage, o.since, o.estimated, %1 FROM (%2) o "
                                        "ORDER BY o.since, o.id LIMIT %3")
                             .arg(days, parts.join(QStringLiteral(" UNION ALL ")), limit);
    RowStore rows;
    engine.query(text, s.values(), rows);
    QVector<Waiting> list;
    for (int r = 0; r < rows.rowCount(); ++r) {
        Waiting w;
        w.id = rows.value(r, 0).toLongLong();
        w.name = rows.value(r, 1).toString();
        // The stored stage counts from 0, the result from 1.
        w.department = rows.value(r, 2).toInt() + 1;
        w.since = dateOf(rows.value(r, 3));
        w.estimated = rows.value(r, 4).toInt() != 0;
        w.days = rows.value(r, 5).toInt();
        list << w;
    }
    return list;
}

QVector<Month> countMonths(DbEngine &engine, const Names &n, const QDate &from, const QDate &to)
{
    Statement s(n.sql);
    const QString day = n.col(QStringLiteral("h"), QStringLiteral("日期"));
    const QString action = n.col(QStringLiteral("h"), QStringLiteral("操作"));
    const QString month = n.sql.monthOf(day);
    const QString fromMark = s.bind(from.toString(Qt::ISODate));
    const QString toMark = s.bind(to.toString(Qt::ISODate));
    // The WHERE clause lets through only new registrations and passes that ended as qualified, so
    // in the second sum whatever is not a registration is a certificate. The marks from %10 on are
    // filled by a second arg call, which scans the text already put in by the first; that text
    // must therefore hold no percent sign followed by a digit.
    const QString text =
        QStringLiteral("SELECT %1, SUM(CASE WHEN %2 = %3 THEN 1 ELSE 0 END), SUM(CASE WHEN %2 = %3 THEN 0 ELSE 1 END) "
                       "FROM %4 h WHERE %5 BETWEEN %6 AND %7 AND %8 = %9 AND (%2 = %3 OR (%2 = %10 AND %11 = %12)) "
                       "GROUP BY %1")
            .arg(month, action, n.words(QStringLiteral("新增")), n.history(), day, fromMark, toMark,
                 n.col(QStringLiteral("h"), QStringLiteral("表")), n.words(Schema::kCompanies))
            .arg(n.words(QStringLiteral("审查合格")), n.col(QStringLiteral("h"), QStringLiteral("处理后")),
                 n.words(kQualifiedWords));
    RowStore rows;
    engine.query(text, s.values(), rows);
    QVector<Month> months;
    // The list is built from the calendar, so a month without rows stays in it with zeros. It
    // steps from the first of the month: from 15 January to 2 March gives three months, whereas
    // steps from the 15th would pass 2 March and lose the last one. The first and last month still
    // count only days inside the period.
    for (QDate m(from.year(), from.month(), 1); m <= to; m = m.addMonths(1))
        months << Month{m.toString(QStringLiteral("yyyy-MM"))};
    // The engine's month text must have the same yyyy-MM form, or its counts find no entry here.
    for (int r = 0; r < rows.rowCount(); ++r)
        for (Month &m : months)
            if (m.month == rows.value(r, 0).toString()) {
                m.registered = rows.value(r, 1).toLongLong();
                m.certified = rows.value(r, 2).toLongLong();
            }
    return months;
}

// The stays at each department that ended in the period, as days grouped by their number.
void timesAtDepartments(DbEngine &engine, const Names &n, const QDate &from, const QDate &to,
                        std::array<TimeAtDepartment, kDepartments> &times)
{
    Statement s(n.sql);
    // Alias l is the step that ended a stay, alias p an earlier step of the same company.
    const auto l = [&](const char *c) { return n.col(QStringLiteral("l"), QString::fromUtf8(c)); };
    const auto p = [&](const char *c) { return n.col(QStringLiteral("p"), QString::fromUtf8(c)); };
    // The step before is the one with the highest ID below that of the ending step, not the one
    // with the latest date. It gives null when the company has no earlier stage step.
    const QString stepBefore =
        QStringLiteral("(SELECT %1 FROM %2 p WHERE %3 = %4 AND %5 < %6 AND %7 ORDER BY %5 DESC LIMIT 1)")
            .arg(p("日期"), n.history(), p("单位ID"), l("单位ID"), p("ID"), l("ID"), n.movedStage(QStringLiteral("p")));
    QStringList waiting;
    for (const QString &w : kWaitingWords)
        waiting << n.words(w);
    const QString fromMark = s.bind(from.toString(Qt::ISODate));
    const QString toMark = s.bind(to.toString(Qt::ISODate));
    // The stays, each with the day it began looked up once (materialized: the day is read
    // twice below). The range of the period is one of the index tblHistory_表_日期, the step
    // before one look-up in tblHistory_阶段.
    const QString left = QStringLiteral("SELECT %1 AS stage, %2 AS until, %3 AS arrived, %4 AS company FROM %5 l "
                                        "WHERE %2 BETWEEN %6 AND %7 AND %8 AND %1 IN (%9)")
                             .arg(l("处理前"), l("日期"), stepBefore, l("单位ID"), n.history(), fromMark, toMark,
                                  n.movedStage(QStringLiteral("l")), waiting.join(QStringLiteral(", ")));
    // Looked up per stay through its company, and used by the COALESCE below only where no earlier
    // step gave a day of arrival.
    const QString registered =
        QStringLiteral("(SELECT c.%1 FROM %2 c WHERE c.%3 = x.company)")
            .arg(n.q(QStringLiteral("营业执照注册日期")), n.companies(), n.q(QStringLiteral("ID")));
    const QString stays =
        QStringLiteral("SELECT x.stage, %1 AS days, CASE WHEN x.arrived IS NULL THEN 1 ELSE 0 END AS estimated "
                       "FROM x")
            .arg(n.sql.daysBetween(QStringLiteral("COALESCE(x.arrived, %1)").arg(registered), QStringLiteral("x.until")));
    // Stays whose number of days is null are left out here, so they enter neither the count nor
    // the estimated ones. What returns is one row per stage and number of days: forty stays of 12
    // days at one department make a single row with count 40.
    const QString text =
        QStringLiteral("WITH x AS MATERIALIZED (%1) SELECT y.stage, y.days, SUM(y.estimated), COUNT(*) FROM (%2) y "
                       "WHERE y.days IS NOT NULL GROUP BY y.stage, y.days ORDER BY y.stage, y.days")
            .arg(left, stays);
    RowStore rows;
    engine.query(text, s.values(), rows);
    std::array<QVector<QPair<int, qint64>>, kDepartments> histograms;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const auto found = std::find(kWaitingWords.begin(), kWaitingWords.end(), rows.value(r, 0).toString());
        if (found == kWaitingWords.end())
            continue;
        // The place of the word in the list is the department's index, so the order of
        // kWaitingWords decides whose figures a stay adds to.
        const int d = int(found - kWaitingWords.begin());
        const qint64 count = rows.value(r, 3).toLongLong();
        histograms[d] << qMakePair(rows.value(r, 1).toInt(), count);
        times[d].stays += count;
        times[d].estimated += rows.value(r, 2).toLongLong();
    }
    for (int d = 0; d < kDepartments; ++d) {
        auto &h = histograms[d];
        // Percentile walks the bins upwards and the longest stay is taken from the last one, so
        // both need ascending days.
        std::sort(h.begin(), h.end());
        times[d].department = d + 1;
        times[d].median = Percentile(h, 50);
        times[d].percentile90 = Percentile(h, 90);
        times[d].longest = h.isEmpty() ? 0 : h.last().first;
    }
}

}  // namespace

QString DepartmentName(int department)
{
    switch (department) {
    case 1:
        return QStringLiteral("技术审查部");
    case 2:
        return QStringLiteral("现场评审部");
    case 3:
        return QStringLiteral("审核发证部");
    default:
        return QString();
    }
}

// The words for the waiting states and for the qualified one are those the history queries compare
// with, so changing them for display would also change which steps are counted.
QString StandingName(Standing standing)
{
    switch (standing) {
    case Standing::TechnicalReview:
        return kWaitingWords[0];
    case Standing::SiteAssessment:
        return kWaitingWords[1];
    case Standing::Audit:
        return kWaitingWords[2];
    case Standing::Rectification:
        return QStringLiteral("整改中");
    case Standing::Qualified:
        return kQualifiedWords;
    }
    return QString();
}

WaitLimits ReadWaitLimits(clsCurrentDb &db)
{
    DbEngine &engine = db.Engine();
    const Names n(engine.sql());
    RowStore rows;
    engine.query(QStringLiteral("SELECT %1, %2 FROM %3")
                     .arg(n.q(QStringLiteral("Name")), n.q(QStringLiteral("Value")), n.q(Schema::kSystem)),
                 {}, rows);
    // Starts from the default limits; a setting replaces its default only when it is a whole
    // number above 0. A missing, empty or unreadable value leaves the default standing.
    WaitLimits limits;
    for (int r = 0; r < rows.rowCount(); ++r)
        for (int d = 1; d <= kDepartments; ++d) {
            bool ok = false;
            const int days = rows.value(r, 1).toString().toInt(&ok);
            if (rows.value(r, 0).toString() == limitName(d) && ok && days > 0)
                limits.days[d - 1] = days;
        }
    return limits;
}

void WriteWaitLimits(clsCurrentDb &db, const WaitLimits &limits)
{
    DbEngine &engine = db.Engine();
    const SqlWriter &sql = engine.sql();
    DbTransaction transaction(engine);
    for (int d = 1; d <= kDepartments; ++d) {
        const QString value = QString::number(limits.of(d));
        // The update comes first and the insert follows only when no row was changed, so a setting
        // not yet stored is created. The values go in the order of each statement's marks: value
        // then name for the update, name then value for the insert. The commit follows the last
        // department, so the three limits belong to one transaction.
        if (engine.execute(sql.updateWhere(Schema::kSystem, {QStringLiteral("Value")}, QStringLiteral("Name")),
                           {value, limitName(d)})
            == 0)
            engine.execute(sql.insertRow(Schema::kSystem, {QStringLiteral("Name"), QStringLiteral("Value")}),
                           {limitName(d), value});
    }
    transaction.commit();
}

Standings CountStandings(clsCurrentDb &db, const WaitLimits &limits, const QDate &today, bool countOverdue)
{
    DbEngine &engine = db.Engine();
    const Names n(engine.sql());
    Standings standings;
    countStandings(engine, n, standings);
    // Without counting, each entry is a yes or no, so their sum would tell the number of
    // departments with overdue companies, not the number of companies.
    if (countOverdue)
        standings.overdue = overdueCounts(engine, n, limits, today);
    else
        for (int d = 0; d < kDepartments; ++d)
            standings.overdue[d] = anyOverdue(engine, n, d, cutoffOf(limits, d, today));
    return standings;
}

Figures Compute(clsCurrentDb &db, const QDate &from, const QDate &to, const QDate &today, int overdueRows)
{
    DbEngine &engine = db.Engine();
    const Names n(engine.sql());
    Figures f;
    f.from = from;
    f.to = to;
    f.today = today;
    // The limits are read once and used for both the overdue counts and the overdue list, so the
    // two go by the same cutoffs.
    f.limits = ReadWaitLimits(db);
    f.standings = CountStandings(db, f.limits, today, true);
    f.months = countMonths(engine, n, from, to);
    timesAtDepartments(engine, n, from, to, f.times);
    // Needs the full counts, which is why the standings above are asked for with counting on. A
    // total of 0 saves the query for the list.
    for (qint64 count : f.standings.overdue)
        f.overdueTotal += count;
    if (f.overdueTotal > 0)
        f.overdue = oldestOverdue(engine, n, f.limits, today, overdueRows);
    return f;
}

int Percentile(const QVector<QPair<int, qint64>> &histogram, int p)
{
    qint64 total = 0;
    for (const auto &bin : histogram)
        total += bin.second;
    if (total == 0)
        return 0;
    // Nearest rank: the smallest value with at least p% of the values at or below it.
    const qint64 rank = std::max<qint64>(1, (total * p + 99) / 100);
    qint64 seen = 0;
    for (const auto &bin : histogram) {
        seen += bin.second;
        if (seen >= rank)
            return bin.first;
    }
    // Reached only for p above 100, where the rank can exceed the total.
    return histogram.last().first;
}

}  // namespace Statistics
