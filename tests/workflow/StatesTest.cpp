/*
 * Checks how a company moves through certification, as a pair of stage (CurrentSate) and notice
 * (StateErr), and the texts and queries that go with each view. Each row of the transitions table
 * is tried twice: transitionOf works out the new state with the pure functions, then
 * writeTransition makes the same step on a company in a new database. Both have to reach the same
 * state, and the second also has to show in the right view and leave the expected history record.
 */
#include "TestMain.h"

#include "CertificationStates.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "records/clsCurrentDb.h"

#include <QTest>

using namespace Certification;
// Lets a State be held in a QVariant, which the State columns of the transitions table and their
// QFETCH need; it has to stand outside any namespace and before that first use.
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
    // Views 1 to 4 list the companies at stage code - 1 that have no notice, so view 3 asks for
    // CurrentSate =2. View -1 lists every company with a notice, whatever its stage.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("closeName");
    QTest::newRow("1") << 1 << "技术审查部"
                       << "Select * from [基本情况表] Where CurrentSate =0 And StateErr =0"
                       << "技术审查部";
    QTest::newRow("2") << 2 << "现场评审部"
                       << "Select * from [基本情况表] Where CurrentSate =1 And StateErr =0"
                       << "现场评审部";
    QTest::newRow("3") << 3 << "审核发证部"
                       << "Select * from [基本情况表] Where CurrentSate =2 And StateErr =0"
                       << "审核发证部";
    QTest::newRow("4") << 4 << "合格企业查看"
                       << "Select * from [基本情况表] Where CurrentSate =3 And StateErr =0"
                       << "合格企业查看";
    // The only row whose closing name differs from its title. The two spaces before <> belong to
    // the expected text, since the query is compared character by character.
    QTest::newRow("-1") << -1 << "书面通知整改的企业信息"
                        << "Select * from [基本情况表] Where StateErr  <>0"
                        << "综合管理部";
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
    // Codes 4 and -1 are views without a department that acts on companies.
    QCOMPARE(IsActingDepartment(code), code >= 1 && code <= 3);
    QVERIFY(CompanyBoxQuery(code).startsWith("Select ID,[申请单位名称] from [基本情况表] Where "));
}

void StatesTest::transitions_data()
{
    // A State is written {CurrentSate, StateErr}. Without a notice listedIn is the stage plus one,
    // so {2, 0} is in view 3; with a notice it is -1 at any stage, as for {2, 3}.
    QTest::addColumn<State>("before");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("department");
    QTest::addColumn<State>("after");
    QTest::addColumn<int>("listedIn");
    // The one record the step leaves in the history: "user action department: before → after
    // (note)"; empty: none.
    QTest::addColumn<QString>("record");
    QTest::newRow("registered") << State{0, 0} << "none" << 0 << State{0, 0} << 1 << "";
    // A pass writes the department's own number as the stage. The note in brackets is the ErrNote
    // the company is given in transitions(), not something the pass writes.
    QTest::newRow("pass at 1") << State{0, 0} << "pass" << 1 << State{1, 0} << 2
                               << "张三 审查合格 技术审查部: 待技术审查 → 待现场评审 (资料不全)";
    QTest::newRow("pass at 2") << State{1, 0} << "pass" << 2 << State{2, 0} << 3
                               << "张三 审查合格 现场评审部: 待现场评审 → 待审核发证 (资料不全)";
    QTest::newRow("pass at 3") << State{2, 0} << "pass" << 3 << State{3, 0} << 4
                               << "张三 审查合格 审核发证部: 待审核发证 → 合格 (资料不全)";
    // Shows that a pass does not count up from the present stage: department 1 writes 1 even over
    // 2, which moves the company back.
    QTest::newRow("pass at 1 of (2, 0) writes 1") << State{2, 0} << "pass" << 1 << State{1, 0} << 2
                                                  << "张三 审查合格 技术审查部: 待审核发证 → 待现场评审 (资料不全)";
    // Cancelling at department n writes stage n - 1, so cancelling at 1 gives {0, 0}.
    QTest::newRow("cancel at 1") << State{1, 0} << "cancel" << 1 << State{0, 0} << 1
                                 << "张三 取消合格 技术审查部: 待现场评审 → 待技术审查 (资料不全)";
    QTest::newRow("cancel at 2") << State{2, 0} << "cancel" << 2 << State{1, 0} << 2
                                 << "张三 取消合格 现场评审部: 待审核发证 → 待现场评审 (资料不全)";
    QTest::newRow("cancel at 3") << State{3, 0} << "cancel" << 3 << State{2, 0} << 3
                                 << "张三 取消合格 审核发证部: 合格 → 待审核发证 (资料不全)";
    // A notice leaves the stage alone and puts the department's number into StateErr.
    QTest::newRow("notice at 1") << State{0, 0} << "notice" << 1 << State{0, 1} << -1
                                 << "张三 通知整改 技术审查部: 待技术审查 → 书面通知整改(技术审查部) (资料不全)";
    QTest::newRow("notice from 2 keeps stage 1")
        << State{1, 0} << "notice" << 2 << State{1, 2} << -1
        << "张三 通知整改 现场评审部: 待现场评审 → 书面通知整改(现场评审部) (资料不全)";
    QTest::newRow("notice from 3 keeps stage 2")
        << State{2, 0} << "notice" << 3 << State{2, 3} << -1
        << "张三 通知整改 审核发证部: 待审核发证 → 书面通知整改(审核发证部) (资料不全)";
    // A reset clears both numbers, so the stage reached before the notice is lost. It takes no
    // department; its record carries the title of view -1 in that place.
    QTest::newRow("reset") << State{1, 2} << "reset" << 0 << State{0, 0} << 1
                           << "张三 初始化 书面通知整改的企业信息: 书面通知整改(现场评审部) → 待技术审查 (资料不全)";
    QTest::newRow("reset of a notice from 3")
        << State{2, 3} << "reset" << 0 << State{0, 0} << 1
        << "张三 初始化 书面通知整改的企业信息: 书面通知整改(审核发证部) → 待技术审查 (资料不全)";
    // The second option as the review window chooses it, from the stage as stored.
    QTest::newRow("second at 1 of (1, 0) cancels") << State{1, 0} << "second" << 1 << State{0, 0} << 1
                                                   << "张三 取消合格 技术审查部: 待现场评审 → 待技术审查 (资料不全)";
    QTest::newRow("second at 2 of (2, 0) cancels") << State{2, 0} << "second" << 2 << State{1, 0} << 2
                                                   << "张三 取消合格 现场评审部: 待审核发证 → 待现场评审 (资料不全)";
    QTest::newRow("second at 3 of (3, 0) cancels")
        << State{3, 0} << "second" << 3 << State{2, 0} << 3 << "张三 取消合格 审核发证部: 合格 → 待审核发证 (资料不全)";
    QTest::newRow("second at 1 of (0, 0) sends a notice")
        << State{0, 0} << "second" << 1 << State{0, 1} << -1
        << "张三 通知整改 技术审查部: 待技术审查 → 书面通知整改(技术审查部) (资料不全)";
    QTest::newRow("second at 2 of (1, 0) sends a notice")
        << State{1, 0} << "second" << 2 << State{1, 2} << -1
        << "张三 通知整改 现场评审部: 待现场评审 → 书面通知整改(现场评审部) (资料不全)";
    // Stage 3 is not department 1's own pass, so there is nothing for it to cancel. The stage
    // stays 3, yet the notice moves the company from view 4 to view -1.
    QTest::newRow("second at 1 of a qualified company sends a notice")
        << State{3, 0} << "second" << 1 << State{3, 1} << -1
        << "张三 通知整改 技术审查部: 合格 → 书面通知整改(技术审查部) (资料不全)";
    // The note written on closing a department window, and the certificate number.
    QTest::newRow("note on closing 2") << State{1, 0} << "note" << 2 << State{1, 0} << 2
                                       << "张三 备注 现场评审部: 待现场评审 → 待现场评审 (缺少检验报告)";
    // The company already holds this very note, so writing it again must add no record.
    QTest::newRow("same note again") << State{1, 0} << "same note" << 2 << State{1, 0} << 2 << "";
    // The number is recorded as a step with the same state before and after.
    QTest::newRow("certificate number") << State{3, 0} << "number" << 3 << State{3, 0} << 4
                                        << "张三 证书编号 审核发证部: 合格 → 合格 (资料不全)";
}

namespace {

// The transition an action of the table leads to, as the pure functions define it.
State transitionOf(const QString &action, const State &before, int department)
{
    if (action == "pass")
        return AfterPass(before, department);
    if (action == "cancel")
        return AfterCancelPass(before, department);
    if (action == "notice")
        return AfterNotice(before, department);
    if (action == "reset")
        return AfterReset(before);
    if (action == "second")
        return SecondOptionFor(department, before.currentSate) == SecondOption::CancelPass
            ? AfterCancelPass(before, department)
            : AfterNotice(before, department);
    // Reached for "none", "note", "same note" and "number", which leave the state as it was.
    return before;
}

// The same action through the functions the review window and the record editor call, on the
// company the record set stands on (and the note and certificate number they write).
void writeTransition(const QString &action, Recordset &company, int department)
{
    // An action without a branch here, such as "none", writes nothing, so its row checks the
    // company just as it was added.
    if (action == "pass")
        WritePass(company, department);
    else if (action == "cancel")
        WriteCancelPass(company, department);
    else if (action == "notice")
        WriteNotice(company, department);
    else if (action == "reset")
        WriteReset(company);
    else if (action == "second") {
        // The choice is made from the field as stored, before either write changes it.
        if (SecondOptionFor(department, company.Fields(QStringLiteral("CurrentSate"))) == SecondOption::CancelPass)
            WriteCancelPass(company, department);
        else
            WriteNotice(company, department);
    } else if (action == "note")
        WriteNote(company, QStringLiteral("缺少检验报告"), department);
    else if (action == "same note")
        WriteNote(company, QStringLiteral("资料不全"), department);
    else if (action == "number")
        WriteCertificateNumber(company, QStringLiteral("AQ2006-0001"));
}

}  // namespace

void StatesTest::transitions()
{
    QFETCH(State, before);
    QFETCH(QString, action);
    QFETCH(int, department);
    QFETCH(State, after);
    QFETCH(int, listedIn);
    QFETCH(QString, record);
    // The pure functions come first: a wrong rule fails here, before a database is made.
    const State result = transitionOf(action, before, department);
    QVERIFY(result == after);
    QCOMPARE(ListingView(result), listedIn);

    // The functions the windows call write that same state to the file, with its one record,
    // and the company leaves the view it was in for the one its new state belongs to.
    ProgramFixture program;
    program.createDatabase();
    // The name logged in here is the user that the expected records begin with.
    program.logInAs(QStringLiteral("张三"), 2);
    RecordsetPtr company = CurrentDb().OpenRecordset("Select * From 基本情况表");
    company->AddNew();
    company->Collect("申请单位名称", QStringLiteral("太原煤矿机械厂"));
    company->Collect("CurrentSate", before.currentSate);
    company->Collect("StateErr", before.stateErr);
    // This note ends up in the brackets of the expected records, and it is what "same note" writes
    // again.
    company->Collect("ErrNote", QStringLiteral("资料不全"));
    company->Update();
    // The count serves below as the last ID already used: with 5 rows, the new ones are those with
    // ID > 5. That holds only while the IDs run from 1 without gaps.
    const qint64 recordsBefore = CurrentDb().OpenRecordset("Select * From tblHistory")->RecordCount();
    company = LookUpCompany(QStringLiteral("太原煤矿机械厂"));
    writeTransition(action, *company, department);
    // Looked up anew, so that the state compared is the stored one and not what the record set in
    // hand still holds.
    QVERIFY(stateOf(*LookUpCompany(QStringLiteral("太原煤矿机械厂"))) == after);
    // Goes through all five views, so a company listed in two of them, or in none, fails as well.
    // The counts of 1 and 0 need this to be the only company in the database.
    for (int view : {1, 2, 3, 4, -1})
        QCOMPARE(CurrentDb().OpenRecordset(ListingQuery(view))->RecordCount(), view == listedIn ? 1 : 0);

    RecordsetPtr history = CurrentDb().OpenRecordset("Select * From tblHistory Where ID > ? Order By ID",
                                                     QVariantList{QVariant(recordsBefore)});
    QStringList records;
    // For a row with an empty record the set has no rows, and the loop has to end at once with the
    // list left empty.
    for (history->MoveFirst(); !history->Eof(); history->MoveNext()) {
        QCOMPARE(history->Fields("单位ID").toLongLong(), company->Fields("ID").toLongLong());
        records << history->Fields("用户").toString() + " " + history->Fields("操作").toString() + " "
                + history->Fields("部门").toString() + ": " + history->Fields("处理前").toString() + " → "
                + history->Fields("处理后").toString() + " (" + history->Fields("备注").toString() + ")";
    }
    // Comparing whole lists catches a missing record and a second one alike.
    QCOMPARE(records, record.isEmpty() ? QStringList() : QStringList{record});
}

void StatesTest::secondOptionCancelsOnlyItsOwnPass()
{
    // The second option cancels only when the stage equals the department's number. A lower stage
    // (1 at department 2), a higher one (3 at department 1) and an empty one all lead to a notice.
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
    // The leading space is in the text for department 1 alone, and the comparison is exact.
    QTest::newRow("-1 from 1") << -1 << 1 << " 出问题的环节: 技术审查部 ";
    QTest::newRow("-1 from 2") << -1 << 2 << "出问题的环节: 现场评审部 ";
    QTest::newRow("-1 from 3") << -1 << 3 << "出问题的环节: 审核发证部 ";
    QTest::newRow("-1 without notice") << -1 << 0 << "";
    // Department 0 has no text even with a notice set.
    QTest::newRow("0") << 0 << 2 << "";
}

void StatesTest::stateTexts()
{
    QFETCH(int, department);
    QFETCH(int, stateErr);
    QFETCH(QString, text);
    // Every row passes the same certificate number, so the rows other than "4" also show that it
    // stays out of their texts.
    QCOMPARE(StateText(department, "AQ2006001", stateErr), text);
}

// The moc output is included after this because a Q_OBJECT class defined in a .cpp file has to be
// complete before its generated code is compiled.
PELLONAR_TEST(StatesTest)
#include "StatesTest.moc"
