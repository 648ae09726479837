#include "TestMain.h"

#include "CertificationStates.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "clsCurrentDb.h"

#include <QTest>

using namespace Certification;
Q_DECLARE_METATYPE(Certification::State)

class StatesTest : public QObject
{
    Q_OBJECT
private slots:
    void views_data();
    void views();
    void transitions_data();
    void transitions();
    void secondOptionCancelsOnlyItsOwnPass();
    void stateTexts_data();
    void stateTexts();
};

void StatesTest::views_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("closeName");
    QTest::newRow("1") << 1 << "技术审查部" << "Select * from [基本情况表] Where CurrentSate =0 And StateErr =0" << "技术审查部";
    QTest::newRow("2") << 2 << "现场评审部" << "Select * from [基本情况表] Where CurrentSate =1 And StateErr =0" << "现场评审部";
    QTest::newRow("3") << 3 << "审核发证部" << "Select * from [基本情况表] Where CurrentSate =2 And StateErr =0" << "审核发证部";
    QTest::newRow("4") << 4 << "合格企业查看" << "Select * from [基本情况表] Where CurrentSate =3 And StateErr =0" << "合格企业查看";
    QTest::newRow("-1") << -1 << "书面通知整改的企业信息" << "Select * from [基本情况表] Where StateErr  <>0" << "综合管理部";
}

void StatesTest::views()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, listing);
    QFETCH(QString, closeName);
    QCOMPARE(ViewTitle(code), title);
    QCOMPARE(ListingQuery(code), listing);
    QCOMPARE(DepartmentName(code), closeName);
    QCOMPARE(IsActingDepartment(code), code >= 1 && code <= 3);
    QVERIFY(CompanyBoxQuery(code).startsWith("Select ID,[申请单位名称] from [基本情况表] Where "));
}

void StatesTest::transitions_data()
{
    QTest::addColumn<State>("before");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("department");
    QTest::addColumn<State>("after");
    QTest::addColumn<int>("listedIn");
    QTest::newRow("registered") << State{0, 0} << "none" << 0 << State{0, 0} << 1;
    QTest::newRow("pass at 1") << State{0, 0} << "pass" << 1 << State{1, 0} << 2;
    QTest::newRow("pass at 2") << State{1, 0} << "pass" << 2 << State{2, 0} << 3;
    QTest::newRow("pass at 3") << State{2, 0} << "pass" << 3 << State{3, 0} << 4;
    QTest::newRow("pass at 1 of (2, 0) writes 1") << State{2, 0} << "pass" << 1 << State{1, 0} << 2;
    QTest::newRow("cancel at 3") << State{3, 0} << "cancel" << 3 << State{2, 0} << 3;
    QTest::newRow("notice from 2 keeps stage 1") << State{1, 0} << "notice" << 2 << State{1, 2} << -1;
    QTest::newRow("reset") << State{1, 2} << "reset" << 0 << State{0, 0} << 1;
}

void StatesTest::transitions()
{
    QFETCH(State, before);
    QFETCH(QString, action);
    QFETCH(int, department);
    QFETCH(State, after);
    QFETCH(int, listedIn);
    State result = before;
    if (action == "pass")
        result = AfterPass(before, department);
    else if (action == "cancel")
        result = AfterCancelPass(before, department);
    else if (action == "notice")
        result = AfterNotice(before, department);
    else if (action == "reset")
        result = AfterReset(before);
    QVERIFY(result == after);
    QCOMPARE(ListingView(result), listedIn);

    // The functions the windows call write that same state to the file.
    ProgramFixture program;
    program.createDatabase();
    RecordsetPtr company = CurrentDb().OpenRecordset("Select * From 基本情况表");
    company->AddNew();
    company->Collect("申请单位名称", QStringLiteral("太原煤矿机械厂"));
    company->Collect("CurrentSate", before.currentSate);
    company->Collect("StateErr", before.stateErr);
    company->Update();
    company = LookUpCompany(QStringLiteral("太原煤矿机械厂"));
    if (action == "pass")
        WritePass(*company, department);
    else if (action == "cancel")
        WriteCancelPass(*company, department);
    else if (action == "notice")
        WriteNotice(*company, department);
    else if (action == "reset")
        WriteReset(*company);
    QVERIFY(stateOf(*LookUpCompany(QStringLiteral("太原煤矿机械厂"))) == after);
    const RecordsetPtr listed = CurrentDb().OpenRecordset(ListingQuery(listedIn));
    QCOMPARE(listed->RecordCount(), 1);
}

void StatesTest::secondOptionCancelsOnlyItsOwnPass()
{
    QCOMPARE(SecondOptionFor(2, QVariant(2)), SecondOption::CancelPass);
    QCOMPARE(SecondOptionFor(2, QVariant(1)), SecondOption::SendNotice);
    QCOMPARE(SecondOptionFor(1, QVariant(3)), SecondOption::SendNotice);
    QCOMPARE(SecondOptionFor(1, QVariant()), SecondOption::SendNotice);  // an empty stage
}

void StatesTest::stateTexts_data()
{
    QTest::addColumn<int>("department");
    QTest::addColumn<int>("stateErr");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << 0 << "技术审查部 审批该公司";
    QTest::newRow("2") << 2 << 0 << "现场评审部 审批该公司";
    QTest::newRow("3") << 3 << 0 << "审核发证部 审批该公司";
    QTest::newRow("4") << 4 << 0 << "合格企业 ! 编号为 :AQ2006001";
    QTest::newRow("-1 from 1") << -1 << 1 << " 出问题的环节: 技术审查部 ";
    QTest::newRow("-1 from 2") << -1 << 2 << "出问题的环节: 现场评审部 ";
    QTest::newRow("-1 from 3") << -1 << 3 << "出问题的环节: 审核发证部 ";
    QTest::newRow("-1 without notice") << -1 << 0 << "";
    QTest::newRow("0") << 0 << 2 << "";
}

void StatesTest::stateTexts()
{
    QFETCH(int, department);
    QFETCH(int, stateErr);
    QFETCH(QString, text);
    QCOMPARE(StateText(department, "AQ2006001", stateErr), text);
}

PELLONAR_TEST(StatesTest)
#include "StatesTest.moc"
