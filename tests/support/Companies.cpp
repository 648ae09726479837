/*
 * Puts test rows into the company table of the current session's database, either a given list
 * through a record set or a numbered series by one SQL statement. Both ways go through
 * CurrentDb(), so the rows land in whichever database is current at the call.
 */
#include "Companies.h"

#include "records/Recordset.h"
#include "engines/DbEngine.h"
#include "records/clsCurrentDb.h"

std::vector<SampleCompany> standardCompanies()
{
    return {
        {"太原煤矿机械厂", "山西省太原市", QDate(2006, 1, 17), 0, 0},
        {"北京安泰电器有限公司", "北京市", QDate(2005, 3, 1), 1, 0},
        {"大同煤矿安全仪表厂", "山西省大同市", QVariant(), 2, 0},
        {"O'Neil 矿灯厂", "上海市", QDate(2004, 12, 31), 3, 0},
        {"阳泉煤矿电缆厂", "北京市朝阳区", QDate(2006, 1, 17), 1, 2},
    };
}

void addCompanies(const std::vector<SampleCompany> &companies)
{
    RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表");
    for (const SampleCompany &c : companies) {
        rs->AddNew();
        rs->Collect("申请单位名称", c.name);
        rs->Collect("注册地址", c.address);
        rs->Collect("营业执照注册日期", c.date);
        rs->Collect("CurrentSate", c.state);
        rs->Collect("StateErr", c.error);
        rs->Update();
    }
}

void addNumberedCompanies(int count)
{
    // The series starts at 1 and grows while i < count: 3 gives 1, 2, 3, and 0 still gives row 1.
    CurrentDb().Engine().execute("INSERT INTO \"基本情况表\" (\"申请单位名称\", \"注册地址\") "
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                 "SELECT '远方公司' || i, '山西省' FROM n",
                                 {count});
}
