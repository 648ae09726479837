/*
 * Computes the figures of a period from one database and prints them as aligned text or as CSV.
 * `stats` settles the dates and the format first, so a wrong option throws UsageError before a
 * database is opened. RunStats then opens the session, has Compute gather the figures, and passes
 * them to one of two printers, which work from the finished Figures value alone.
 */
#include "StatsCommand.h"

#include "CommandLine.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "records/Statistics.h"
#include "records/clsCurrentDb.h"

#include <QStringList>

namespace Admin {

namespace {

using namespace ::Statistics;

QString csvField(const QString &text)
{
    // Only a comma, a quote or a line feed calls for quoting; inner quotes are doubled, so a"b
    // comes out as "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The figures as rows of one table: section, item, then the values of the row.
QList<QStringList> figureRows(const Figures &f)
{
    // A row has as many fields as its section needs: three for 状态, seven for 停留天数. The longest
    // sets the width of the header in printCsv, so a longer row needs a new column there.
    QList<QStringList> rows;
    for (int s = 0; s < kStandings; ++s)
        rows << QStringList{QStringLiteral("状态"), StandingName(Standing(s)),
                            QString::number(f.standings.companies[s])};
    for (const Month &m : f.months)
        rows << QStringList{QStringLiteral("月份"), m.month, QString::number(m.registered),
                            QString::number(m.certified)};
    for (const TimeAtDepartment &t : f.times)
        rows << QStringList{QStringLiteral("停留天数"),  DepartmentName(t.department),    QString::number(t.stays),
                            QString::number(t.median),   QString::number(t.percentile90), QString::number(t.longest),
                            QString::number(t.estimated)};
    // Here 数值1 to 数值4 hold a department, a date, the days and a mark, not four numbers; the last
    // is empty when the start date is not estimated.
    for (const Waiting &w : f.overdue)
        rows << QStringList{QStringLiteral("超期"),       w.name,
                            DepartmentName(w.department), w.since.toString(Qt::ISODate),
                            QString::number(w.days),      w.estimated ? QStringLiteral("估计") : QString()};
    return rows;
}

void printCsv(const Figures &f, QTextStream &out)
{
    out << QStringLiteral("类别,项目,数值1,数值2,数值3,数值4,数值5\n");
    for (const QStringList &row : figureRows(f)) {
        QStringList fields;
        for (const QString &field : row)
            fields << csvField(field);
        out << fields.join(QLatin1Char(',')) << '\n';
    }
}

void printText(const Figures &f, QTextStream &out)
{
    out << QStringLiteral("统计期间:%1 至 %2(等待天数计至 %3)\n\n")
               .arg(f.from.toString(Qt::ISODate), f.to.toString(Qt::ISODate), f.today.toString(Qt::ISODate));
    out << QStringLiteral("当前各状态的企业\n");
    for (int s = 0; s < kStandings; ++s)
        out << QStringLiteral("  %1  %2\n").arg(StandingName(Standing(s)), -6).arg(f.standings.companies[s]);
    out << QStringLiteral("\n各月登记与发证\n  月份      登记  发证\n");
    for (const Month &m : f.months)
        out << QStringLiteral("  %1  %2  %3\n").arg(m.month).arg(m.registered, 4).arg(m.certified, 4);
    out << QStringLiteral("\n各部门停留天数(本期间离开该部门的)\n  部门        次数  中位数  90%  最长  其中估计\n");
    for (const TimeAtDepartment &t : f.times)
        out << QStringLiteral("  %1  %2  %3  %4  %5  %6\n")
                   .arg(DepartmentName(t.department))
                   .arg(t.stays, 4)
                   .arg(t.median, 6)
                   .arg(t.percentile90, 4)
                   .arg(t.longest, 4)
                   .arg(t.estimated, 8);
    out << QStringLiteral(
               "\n超过期限的企业(期限:技术审查部 %1 天,现场评审部 %2 天,审核发证部 %3 天),共 %4 家,等待最久的在前\n")
               .arg(f.limits.of(1))
               .arg(f.limits.of(2))
               .arg(f.limits.of(3))
               .arg(f.overdueTotal);
    for (const Waiting &w : f.overdue)
        out << QStringLiteral("  %1  %2  自 %3  %4 天%5\n")
                   .arg(DepartmentName(w.department), w.name, w.since.toString(Qt::ISODate))
                   .arg(w.days)
                   .arg(w.estimated ? QStringLiteral("(按注册日期估计)") : QString());
    // `overdue` may list fewer companies than `overdueTotal` counts: with 25 in total and 20
    // listed, the line says 5 more.
    if (f.overdueTotal > f.overdue.size())
        out << QStringLiteral("  ……另有 %1 家未列出\n").arg(f.overdueTotal - f.overdue.size());
}

QDate dateOption(const Invocation &call, const QString &option, const QDate &otherwise)
{
    if (!call.isSet(option))
        return otherwise;
    // A date that is not in the calendar, such as 2023-02-30, comes back invalid just as
    // unreadable text does, so both are refused here.
    const QDate date = QDate::fromString(call.value(option), Qt::ISODate);
    if (!date.isValid())
        throw UsageError{QStringLiteral("--%1 的日期“%2”无效,应写作 YYYY-MM-DD").arg(option, call.value(option))};
    return date;
}

}  // namespace

int RunStats(const QString &path, const QDate &from, const QDate &to, const QDate &today, StatsFormat format,
             QTextStream &out, QTextStream &err)
{
    // Connecting stands outside the try block, so a DbError thrown here goes to the caller.
    const std::unique_ptr<clsCurrentDb> session = ConnectSession(path);
    if (session->ChecksLogins())
        session->ConnectAs(QString(), QString());
    try {
        // Must come before Compute, so that the engine already refuses writes when the queries
        // run.
        if (session->IsConnected())
            session->Engine().refuseWrites();
        // All figures are computed before the first line is printed, so a DbError from Compute
        // leaves `out` without a half-finished table.
        const Figures figures = Compute(*session, from, to, today);
        if (format == StatsFormat::Csv)
            printCsv(figures, out);
        else
            printText(figures, out);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        err << error.message() << '\n';
        err.flush();
        return 1;
    }
}

namespace Commands {

int stats(const Invocation &call, QTextStream &out, QTextStream &err)
{
    // Each date is the fallback of the next, so the order matters: with only --to 2024-03-15
    // given, the period starts on 2024-03-01.
    const QDate today = dateOption(call, QStringLiteral("today"), QDate::currentDate());
    const QDate to = dateOption(call, QStringLiteral("to"), today);
    const QDate from = dateOption(call, QStringLiteral("from"), QDate(to.year(), to.month(), 1));
    // Equal dates pass and give a period of one day.
    if (from > to)
        throw UsageError{QStringLiteral("--from 的日期晚于 --to 的日期")};
    const QString format = call.value(QStringLiteral("format"));
    // The match is exact, letter case included; after it, anything that is not csv must be text,
    // which the choice below relies on.
    if (format != QLatin1String("text") && format != QLatin1String("csv"))
        throw UsageError{QStringLiteral("--format 只能是 text 或 csv")};
    return RunStats(call.argument(QStringLiteral("PATH")), from, to, today,
                    format == QLatin1String("csv") ? StatsFormat::Csv : StatsFormat::Text, out, err);
}

}  // namespace Commands

}  // namespace Admin
