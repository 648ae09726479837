#include "records/Statistics.h"

#include "engines/DbEngine.h"
#include "engines/DbTransaction.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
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
        m_values << value;
        return m_sql.placeholder(int(m_values.size()));
    }
    const QVariantList &values() const { return m_values; }

private:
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

    // A history row of alias `a` that moved a company to another stage: its registration, or
    // a step whose state after differs from the state before.
    QString movedStage(const QString &a) const
    {
        return QStringLiteral("(%1 = %2 AND (%3 = %4 OR (%5 IS NOT NULL AND %5 <> %6)))")
            .arg(col(a, QStringLiteral("表")), words(Schema::kCompanies), col(a, QStringLiteral("操作")),
                 words(QStringLiteral("新增")), col(a, QStringLiteral("处理后")), col(a, QStringLiteral("处理前")));
    }
};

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
        if (!err.isNull() && err.toInt() != 0)
            standings.companies[int(Standing::Rectification)] += count;
        else if (state.toInt() == 3)
            standings.companies[int(Standing::Qualified)] += count;
        else if (state.toInt() >= 0 && state.toInt() < 3)
            standings.companies[state.toInt()] += count;
    }
}

// The companies waiting at `department`, each with the day it arrived there (its last step
// that moved it, else its registration date) and whether that day is an estimate; those that
// arrived before `cutoff` only.
QString waitingSince(const Names &n, Statement &s, int department, const QDate &cutoff)
{
    const QString lastStep =
        QStringLiteral("(SELECT %1 FROM %2 h WHERE %3 = c.%4 AND %5 ORDER BY %6 DESC LIMIT 1)")
            .arg(n.col(QStringLiteral("h"), QStringLiteral("日期")), n.history(),
                 n.col(QStringLiteral("h"), QStringLiteral("单位ID")), n.q(QStringLiteral("ID")),
                 n.movedStage(QStringLiteral("h")), n.col(QStringLiteral("h"), QStringLiteral("ID")));
    const QString waiting =
        QStringLiteral("SELECT c.%1 AS id, c.%2 AS name, %3 AS stepped, c.%4 AS registered FROM %5 c "
                       "WHERE c.%6 = %7 AND c.%8 = 0")
            .arg(n.q(QStringLiteral("ID")), n.q(QStringLiteral("申请单位名称")), lastStep,
                 n.q(QStringLiteral("营业执照注册日期")), n.companies(), n.q(QStringLiteral("CurrentSate")),
                 QString::number(department - 1), n.q(QStringLiteral("StateErr")));
    return QStringLiteral("SELECT w.id, w.name, COALESCE(w.stepped, w.registered) AS since, "
                          "CASE WHEN w.stepped IS NULL THEN 1 ELSE 0 END AS estimated FROM (%1) w "
                          "WHERE COALESCE(w.stepped, w.registered) < %2")
        .arg(waiting, s.bind(cutoff.toString(Qt::ISODate)));
}

bool anyOverdue(DbEngine &engine, const Names &n, int department, const QDate &cutoff)
{
    Statement s(n.sql);
    const QString text = waitingSince(n, s, department, cutoff) + QStringLiteral(" LIMIT 1");
    RowStore rows;
    engine.query(text, s.values(), rows);
    return rows.rowCount() > 0;
}

// Every company waiting at one of the departments, with its stage (CurrentSate), the day it
// arrived there, whether that day is an estimate, and the days it has waited by `today`; only
// those past their department's limit.
QString overdueCompanies(const Names &n, Statement &s, const WaitLimits &limits, const QDate &today)
{
    const QString lastStep =
        QStringLiteral("(SELECT %1 FROM %2 h WHERE %3 = c.%4 AND %5 ORDER BY %6 DESC LIMIT 1)")
            .arg(n.col(QStringLiteral("h"), QStringLiteral("日期")), n.history(),
                 n.col(QStringLiteral("h"), QStringLiteral("单位ID")), n.q(QStringLiteral("ID")),
                 n.movedStage(QStringLiteral("h")), n.col(QStringLiteral("h"), QStringLiteral("ID")));
    const QString waiting =
        QStringLiteral("SELECT c.%1 AS id, c.%2 AS name, c.%3 AS stage, %4 AS stepped, c.%5 AS registered FROM %6 c "
                       "WHERE c.%7 = 0 AND c.%3 IN (0, 1, 2)")
            .arg(n.q(QStringLiteral("ID")), n.q(QStringLiteral("申请单位名称")), n.q(QStringLiteral("CurrentSate")),
                 lastStep, n.q(QStringLiteral("营业执照注册日期")), n.companies(), n.q(QStringLiteral("StateErr")));
    const QString since = QStringLiteral("COALESCE(w.stepped, w.registered)");
    const QString timed =
        QStringLiteral("SELECT w.id, w.name, w.stage, %1 AS since, CASE WHEN w.stepped IS NULL THEN 1 ELSE 0 END "
                       "AS estimated, %2 AS days FROM (%3) w")
            .arg(since, n.sql.daysBetween(since, s.bind(today.toString(Qt::ISODate))), waiting);
    return QStringLiteral("SELECT t.id, t.name, t.stage, t.since, t.estimated, t.days FROM (%1) t "
                          "WHERE t.days > CASE t.stage WHEN 0 THEN %2 WHEN 1 THEN %3 ELSE %4 END")
        .arg(timed)
        .arg(limits.of(1))
        .arg(limits.of(2))
        .arg(limits.of(3));
}

std::array<qint64, kDepartments> overdueCounts(DbEngine &engine, const Names &n, const WaitLimits &limits,
                                               const QDate &today)
{
    Statement s(n.sql);
    const QString text = QStringLiteral("SELECT o.stage, COUNT(*) FROM (%1) o GROUP BY o.stage")
                             .arg(overdueCompanies(n, s, limits, today));
    RowStore rows;
    engine.query(text, s.values(), rows);
    std::array<qint64, kDepartments> counts{};
    for (int r = 0; r < rows.rowCount(); ++r) {
        const int stage = rows.value(r, 0).toInt();
        if (stage >= 0 && stage < kDepartments)
            counts[stage] = rows.value(r, 1).toLongLong();
    }
    return counts;
}

QVector<Waiting> oldestOverdue(DbEngine &engine, const Names &n, const WaitLimits &limits, const QDate &today,
                               int maxRows)
{
    Statement s(n.sql);
    const QString text = QStringLiteral("SELECT o.id, o.name, o.stage, o.since, o.estimated, o.days FROM (%1) o "
                                        "ORDER BY o.days DESC, o.id LIMIT %2")
                             .arg(overdueCompanies(n, s, limits, today), QString::number(maxRows));
    RowStore rows;
    engine.query(text, s.values(), rows);
    QVector<Waiting> list;
    for (int r = 0; r < rows.rowCount(); ++r) {
        Waiting w;
        w.id = rows.value(r, 0).toLongLong();
        w.name = rows.value(r, 1).toString();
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
    for (QDate m(from.year(), from.month(), 1); m <= to; m = m.addMonths(1))
        months << Month{m.toString(QStringLiteral("yyyy-MM"))};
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
    const auto l = [&](const char *c) { return n.col(QStringLiteral("l"), QString::fromUtf8(c)); };
    const auto p = [&](const char *c) { return n.col(QStringLiteral("p"), QString::fromUtf8(c)); };
    const QString stepBefore =
        QStringLiteral("(SELECT %1 FROM %2 p WHERE %3 = %4 AND %5 < %6 AND %7 ORDER BY %5 DESC LIMIT 1)")
            .arg(p("日期"), n.history(), p("单位ID"), l("单位ID"), p("ID"), l("ID"), n.movedStage(QStringLiteral("p")));
    const QString registered =
        QStringLiteral("(SELECT c.%1 FROM %2 c WHERE c.%3 = %4)")
            .arg(n.q(QStringLiteral("营业执照注册日期")), n.companies(), n.q(QStringLiteral("ID")), l("单位ID"));
    QStringList waiting;
    for (const QString &w : kWaitingWords)
        waiting << n.words(w);
    const QString fromMark = s.bind(from.toString(Qt::ISODate));
    const QString toMark = s.bind(to.toString(Qt::ISODate));
    const QString left = QStringLiteral("SELECT %1 AS stage, %2 AS until, %3 AS arrived, %4 AS registered FROM %5 l "
                                        "WHERE %2 BETWEEN %6 AND %7 AND %8 AND %1 IN (%9)")
                             .arg(l("处理前"), l("日期"), stepBefore, registered, n.history(), fromMark, toMark,
                                  n.movedStage(QStringLiteral("l")), waiting.join(QStringLiteral(", ")));
    const QString stays =
        QStringLiteral("SELECT x.stage, %1 AS days, CASE WHEN x.arrived IS NULL THEN 1 ELSE 0 END AS estimated "
                       "FROM (%2) x")
            .arg(n.sql.daysBetween(QStringLiteral("COALESCE(x.arrived, x.registered)"), QStringLiteral("x.until")),
                 left);
    const QString text =
        QStringLiteral("SELECT y.stage, y.days, SUM(y.estimated), COUNT(*) FROM (%1) y WHERE y.days IS NOT NULL "
                       "GROUP BY y.stage, y.days ORDER BY y.stage, y.days")
            .arg(stays);
    RowStore rows;
    engine.query(text, s.values(), rows);
    std::array<QVector<QPair<int, qint64>>, kDepartments> histograms;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const auto found = std::find(kWaitingWords.begin(), kWaitingWords.end(), rows.value(r, 0).toString());
        if (found == kWaitingWords.end())
            continue;
        const int d = int(found - kWaitingWords.begin());
        const qint64 count = rows.value(r, 3).toLongLong();
        histograms[d] << qMakePair(rows.value(r, 1).toInt(), count);
        times[d].stays += count;
        times[d].estimated += rows.value(r, 2).toLongLong();
    }
    for (int d = 0; d < kDepartments; ++d) {
        auto &h = histograms[d];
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
    if (countOverdue)
        standings.overdue = overdueCounts(engine, n, limits, today);
    else
        for (int d = 1; d <= kDepartments; ++d)
            standings.overdue[d - 1] = anyOverdue(engine, n, d, today.addDays(-limits.of(d)));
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
    f.limits = ReadWaitLimits(db);
    f.standings = CountStandings(db, f.limits, today, true);
    f.months = countMonths(engine, n, from, to);
    timesAtDepartments(engine, n, from, to, f.times);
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
    return histogram.last().first;
}

}  // namespace Statistics
