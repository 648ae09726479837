#pragma once

#include <QString>
#include <QStringList>

class Recordset;

// The history of one company (its record and its attachments) as staff read it.
namespace CompanyHistory {

// One record in words: "2008-03-05 14:07 张三 技术审查部 审查合格: 待技术审查 → 待现场评审",
// "2008-03-05 14:09 张三 修改: 联系人: 王五 → 赵六", "… 删除附件: FileName: 图纸.pdf …".
QString LineOf(const Recordset &history);

// Every record of the company, newest first (read through the index on the company key).
// Throws DbError.
QStringList LinesOf(qint64 companyId);

}  // namespace CompanyHistory
