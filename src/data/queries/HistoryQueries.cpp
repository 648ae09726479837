/*
 * Builds the history's queries around the shared table name History::kTable, sorting by descending
 * ID so that the highest keys come first.
 */
#include "queries/HistoryQueries.h"

#include "records/History.h"

namespace HistoryQueries {

QString listing()
{
    return QStringLiteral("Select ID, 日期, 时间, 用户, 操作, 表, 记录ID, 单位ID, 部门, 处理前, 处理后, 备注, 说明 "
                          "From %1 Order By ID Desc")
        .arg(History::kTable);
}

QString ofCompany()
{
    return QStringLiteral("Select * From [%1] Where [单位ID] = ? Order By [ID] Desc").arg(History::kTable);
}

}  // namespace HistoryQueries
