/*
 * Sets each company's StateSince to the date of its latest history row that counts as a stage
 * move. Filling all companies and refreshing one run the same UPDATE and differ only in the
 * condition appended to it, so both follow the same rule.
 */
#include "engines/StageSince.h"

#include "engines/DbEngine.h"
#include "engines/SqlWriter.h"
#include "schema/Schema.h"

namespace StageSince {

namespace {

QString column(const SqlWriter &sql, const QString &alias, const QString &name)
{
    return alias + QLatin1Char('.') + sql.quoteIdentifier(name);
}

// The statement that sets the column of the companies of alias `c` the condition selects.
QString update(const SqlWriter &sql, const QString &condition)
{
    // The condition is appended as is, so it is empty or starts with a space. ID carries its table
    // name because a bare ID inside the subquery would mean the history row's own.
    return QStringLiteral("UPDATE %1 SET %2 = %3%4")
        .arg(sql.quoteIdentifier(Schema::kCompanies), sql.quoteIdentifier(QStringLiteral("StateSince")),
             LastMoveDay(sql, sql.quoteIdentifier(Schema::kCompanies) + QLatin1Char('.')
                                  + sql.quoteIdentifier(QStringLiteral("ID"))),
             condition);
}

}  // namespace

QString MovedStage(const SqlWriter &sql, const QString &a)
{
    return sql.stageMove(a);
}

// The highest ID wins, not the latest date: if row 5 is dated 10 March and row 9 is dated 2 March,
// the result is 2 March. Without a move the result is NULL. `company` goes in as SQL text, so pass
// an expression, not user input.
QString LastMoveDay(const SqlWriter &sql, const QString &company)
{
    // The company's last row in the index of the rows that moved a company (tblHistory_阶段).
    return QStringLiteral("(SELECT %1 FROM %2 h WHERE %3 = %4 AND %5 ORDER BY %6 DESC LIMIT 1)")
        .arg(column(sql, QStringLiteral("h"), QStringLiteral("日期")), sql.quoteIdentifier(Schema::kHistory),
             column(sql, QStringLiteral("h"), QStringLiteral("单位ID")), company,
             MovedStage(sql, QStringLiteral("h")), column(sql, QStringLiteral("h"), QStringLiteral("ID")));
}

void FillAll(DbEngine &engine)
{
    engine.execute(update(engine.sql(), QString()), {});
}

void Refresh(DbEngine &engine, qint64 id)
{
    const SqlWriter &sql = engine.sql();
    engine.execute(update(sql, QStringLiteral(" WHERE %1 = %2").arg(sql.quoteIdentifier(QStringLiteral("ID")),
                                                                    sql.placeholder(1))),
                   {id});
}

}  // namespace StageSince
