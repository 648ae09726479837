/*
 * Returns fixed texts, one table name and three unfiltered queries, so there is no value to bind.
 */
#include "queries/RegisterQueries.h"

namespace RegisterQueries {

QString appealTable()
{
    return QStringLiteral("申诉、争议表");
}

QString appeals()
{
    return QStringLiteral("Select * From [申诉、争议表]");
}

QString experts()
{
    return QStringLiteral("Select * From 专家表");
}

QString signOffs()
{
    return QStringLiteral("Select * from 安全标志办理通知签批表");
}

}  // namespace RegisterQueries
