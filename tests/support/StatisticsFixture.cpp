#include "StatisticsFixture.h"

#include "engines/DbEngine.h"
#include "engines/SqlWriter.h"
#include "engines/StageSince.h"
#include "records/clsCurrentDb.h"
#include "schema/Schema.h"

#include <QStringList>
#include <QVariantList>

const QDate kStatisticsToday(2026, 6, 30);

namespace {

void company(DbEngine &e, qint64 id, const QString &name, int state, int err, const QString &registered)
{
    e.execute(e.sql().insertRow(Schema::kCompanies,
                                {QStringLiteral("ID"), QStringLiteral("申请单位名称"), QStringLiteral("CurrentSate"),
                                 QStringLiteral("StateErr"), QStringLiteral("营业执照注册日期")}),
              {id, name, state, err, registered});
}

// One history row of company `id`: its registration (action 新增) or a step.
void step(DbEngine &e, qint64 id, const QString &day, const QString &action, const QString &before = {},
          const QString &after = {})
{
    const QVariant none;
    e.execute(e.sql().insertRow(Schema::kHistory,
                                {QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("操作"),
                                 QStringLiteral("表"), QStringLiteral("记录ID"), QStringLiteral("单位ID"),
                                 QStringLiteral("处理前"), QStringLiteral("处理后")}),
              {day, day + QStringLiteral(" 09:00:00"), action, Schema::kCompanies, id, id,
               before.isEmpty() ? none : QVariant(before), after.isEmpty() ? none : QVariant(after)});
}

}  // namespace

void AddStatisticsCompanies(clsCurrentDb &db)
{
    DbEngine &e = db.Engine();
    const QString t = QStringLiteral("待技术审查"), s = QStringLiteral("待现场评审"), a = QStringLiteral("待审核发证"),
                  ok = QStringLiteral("合格"), pass = QStringLiteral("审查合格"), add = QStringLiteral("新增");
    // A: through all three departments: 10, 40 and 10 days.
    company(e, 1, QStringLiteral("甲公司"), 3, 0, QStringLiteral("2020-05-01"));
    step(e, 1, QStringLiteral("2026-01-10"), add);
    step(e, 1, QStringLiteral("2026-01-20"), pass, t, s);
    step(e, 1, QStringLiteral("2026-03-01"), pass, s, a);
    step(e, 1, QStringLiteral("2026-03-11"), pass, a, ok);
    // B: 20 days at technical review, at site assessment since 2026-02-21 (129 days).
    company(e, 2, QStringLiteral("乙公司"), 1, 0, QStringLiteral("2021-01-01"));
    step(e, 2, QStringLiteral("2026-02-01"), add);
    step(e, 2, QStringLiteral("2026-02-21"), pass, t, s);
    // C: registered ten days ago.
    company(e, 3, QStringLiteral("丙公司"), 0, 0, QStringLiteral("2022-01-01"));
    step(e, 3, QStringLiteral("2026-06-20"), add);
    // D: registered before the history began and never moved: waiting since its registration
    // date, 211 days, estimated.
    company(e, 4, QStringLiteral("丁公司"), 0, 0, QStringLiteral("2025-12-01"));
    // E: registered before the history: its 91 days at technical review are estimated; 10
    // days at site assessment, then sent a rectification notice.
    company(e, 5, QStringLiteral("戊公司"), 1, 2, QStringLiteral("2025-11-01"));
    step(e, 5, QStringLiteral("2026-01-31"), pass, t, s);
    step(e, 5, QStringLiteral("2026-02-10"), QStringLiteral("通知整改"), s, QStringLiteral("书面通知整改(现场评审部)"));
    // F: registered in 2025, 21 days at technical review, at site assessment since 2026-01-05
    // (176 days); a note since then moves nothing.
    company(e, 6, QStringLiteral("己公司"), 1, 0, QStringLiteral("2023-01-01"));
    step(e, 6, QStringLiteral("2025-12-15"), add);
    step(e, 6, QStringLiteral("2026-01-05"), pass, t, s);
    step(e, 6, QStringLiteral("2026-04-01"), QStringLiteral("备注"), s, s);
    // The rows were written beside the program's write path: each company gets its day at
    // its stage from them as an upgraded database does.
    StageSince::FillAll(e);
}
