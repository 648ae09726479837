/*
 * Supplies the SQL text for reading companies and their attachments; running it and binding the
 * values is left to the caller. Names, numbers and file names enter as bound values, while an
 * integer key or state is appended as digits. The lookups that ignore end blanks depend on
 * nameBlanks, which TrimmedName also uses, so that the stored side and the searched side lose the
 * same characters.
 */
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

// The stored name itself first (through its index, letter case aside as the column compares),
// then a name stored with blanks at its ends; Lower keeps letter case aside there too.
QString namedWithoutEndBlanks()
{
    return QStringLiteral(
        "Select ID From 基本情况表 Where (申请单位名称 = ? Or Lower(Trim(申请单位名称, ?)) = Lower(?))");
}

QString othersNamedWithoutEndBlanks()
{
    // The parentheses matter: And binds tighter than Or, so without them the company itself would
    // be found through its exact name.
    return QStringLiteral(
        "Select ID From 基本情况表 Where (申请单位名称 = ? Or Lower(Trim(申请单位名称, ?)) = Lower(?)) And ID <> ?");
}

QString othersNumbered()
{
    // "<> ''" lets the search use the index of the numbers given.
    return QStringLiteral("Select ID, 申请单位名称 From 基本情况表 Where 编号 = ? And 编号 <> '' And ID <> ?");
}

QString nameBlanks()
{
    // A change here alters both TrimmedName and the set callers bind for Trim. The tab counts as a
    // blank too.
    return QStringLiteral(" \t\u3000\u00a0");
}

QString TrimmedName(const QString &name)
{
    const QString blanks = nameBlanks();
    // The name is kept as the half-open range from..to: " A B " gives 1..4, "A B", with the inner
    // blank untouched. For a name of blanks alone, from reaches the end and the result is empty.
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && blanks.contains(name[from]))
        ++from;
    while (to > from && blanks.contains(name[to - 1]))
        --to;
    return name.mid(from, to - from);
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
