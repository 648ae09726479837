#include "queries/CompanyQueries.h"

#include "schema/Schema.h"

namespace CompanyQueries {

QString table()
{
    return Schema::kCompanies;
}

QString all()
{
    return QStringLiteral("Select * From 基本情况表");
}

QString withId(qint64 id)
{
    return QStringLiteral("Select * From 基本情况表 Where ID=") + QString::number(id);
}

QString named()
{
    return QStringLiteral("Select * From [基本情况表] Where [申请单位名称] = ?");
}

QString othersNamed()
{
    return QStringLiteral("Select ID From 基本情况表 Where 申请单位名称 = ? And ID <> ?");
}

QString waitingAt(int state)
{
    return QStringLiteral("Select * from [基本情况表] Where CurrentSate =") + QString::number(state)
        + QStringLiteral(" And StateErr =0");
}

QString namesWaitingAt(int state)
{
    return QStringLiteral("Select ID,[申请单位名称] from [基本情况表] Where CurrentSate=") + QString::number(state)
        + QStringLiteral(" And StateErr =0");
}

QString underRectification()
{
    return QStringLiteral("Select * from [基本情况表] Where StateErr  <>0");
}

QString namesUnderRectification()
{
    return QStringLiteral("Select ID,[申请单位名称] from [基本情况表] Where StateErr <>0");
}

QString attachmentTable()
{
    return Schema::kAttachments;
}

QString attachmentsOf()
{
    return QStringLiteral("Select * from tblAttaachment Where tblBaseID = ?");
}

QString attachmentNamed()
{
    return QStringLiteral("Select * From tblAttaachment Where tblBaseID = ? And FileName = ?");
}

}  // namespace CompanyQueries
