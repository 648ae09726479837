#include "CompanyHistory.h"

#include "records/clsCurrentDb.h"
#include "queries/HistoryQueries.h"
#include "queries/CompanyQueries.h"

namespace CompanyHistory {

namespace {
QString text(const Recordset &history, const char *column)
{
    return history.Fields(QString::fromUtf8(column)).toString();
}

// What the record did, in words: a step of the review names its department and the states.
QString whatWasDone(const Recordset &history)
{
    const QString action = text(history, "操作");
    const QString description = text(history, "说明");
    if (!text(history, "部门").isEmpty() || !text(history, "处理前").isEmpty()) {
        const QString department = text(history, "部门");
        const QString prefix = department.isEmpty() ? QString() : department + QLatin1Char(' ');
        if (action == QStringLiteral("备注"))
            return prefix + action + QStringLiteral(": ") + text(history, "备注");
        if (action == QStringLiteral("证书编号"))  // "编号: before → after"
            return prefix + action + QStringLiteral(": ") + description.section(QStringLiteral(": "), 1);
        // The note a step was taken with (the reason of a notice) is part of what was done.
        const QString note = text(history, "备注");
        return prefix + action + QStringLiteral(": ") + text(history, "处理前") + QStringLiteral(" → ")
            + text(history, "处理后") + (note.isEmpty() ? QString() : QStringLiteral(",备注:%1").arg(note));
    }
    const bool attachment = text(history, "表").compare(CompanyQueries::attachmentTable(), Qt::CaseInsensitive) == 0;
    return action + (attachment ? QStringLiteral("附件") : QString()) + QStringLiteral(": ") + description;
}
}  // namespace

QString LineOf(const Recordset &history)
{
    const QString user = text(history, "用户");
    return text(history, "时间").left(16) + QLatin1Char(' ') + (user.isEmpty() ? QStringLiteral("(未登录)") : user)
        + QLatin1Char(' ') + whatWasDone(history);
}

QStringList LinesOf(qint64 companyId)
{
    RecordsetPtr history =
        CurrentDb().OpenRecordset(HistoryQueries::ofCompany(), QVariantList{companyId}, adOpenStatic, adLockReadOnly);
    QStringList lines;
    for (history->MoveFirst(); !history->Eof(); history->MoveNext())
        lines << LineOf(*history);
    history->Close();
    return lines;
}

}  // namespace CompanyHistory
