#include "TestMain.h"

#include "CertificationStates.h"
#include "Companies.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "records/History.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "SharedState.h"
#include "UsrText.h"
#include "frmSubMain.h"
#include "usrCombo.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

using Certification::State;

namespace {
const QString kCompany = QStringLiteral("太原煤矿机械厂");
const QString kOtherUser = QStringLiteral("李四");

// One workstation's department window, and a second workstation on the same database.
struct TwoWorkstations {
    ProgramFixture program;
    std::unique_ptr<clsCurrentDb> other;
    QMainWindow host;
    QMdiArea *area = new QMdiArea;
    QLineEdit *elsewhere = new QLineEdit;
    QPointer<frmSubMain> window;

    TwoWorkstations()
    {
        const QString location = program.createDatabase();
        program.logInAs("admin", 2);
        if (CurrentDb().ChecksLogins())
            CurrentDb().ConnectAs(QString(), QString());
        addCompanies(standardCompanies());
        other = ConnectSession(location);
        if (other->ChecksLogins())
            other->ConnectAs(QString(), QString());
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        layout->addWidget(elsewhere);
        layout->addWidget(area);
        host.setCentralWidget(central);
        host.resize(1200, 800);
        host.show();
        QApplication::setActiveWindow(&host);
        if (!QTest::qWaitForWindowActive(&host))
            qWarning("the host did not become active");
    }
    ~TwoWorkstations() { CurrentDepartment = 0; }

    frmSubMain *open(int code)
    {
        CurrentDepartment = qint16(code);
        window = new frmSubMain;
        QMdiSubWindow *sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(1100, 700);
        sub->show();
        return window;
    }
    // Types the name into the company box and leaves it, as the user does.
    void choose(const QString &name)
    {
        auto *box = window->findChild<usrCombo *>("UsrCompany");
        box->setFocus();
        QLineEdit *line = box->comboBox()->lineEdit();
        line->selectAll();
        QInputMethodEvent commit;
        commit.setCommitString(name);
        QApplication::sendEvent(line, &commit);
        elsewhere->setFocus();
        QApplication::processEvents();
    }
    void click(const char *name)
    {
        QWidget *w = window->findChild<QWidget *>(QLatin1String(name));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, w->height() / 2));
    }
    void answer(std::initializer_list<int> answers)
    {
        for (int a : answers)
            program.platform().messageAnswers.push_back(a);
    }
    RecordsetPtr read(clsCurrentDb &db, const QString &name)
    {
        return db.OpenRecordset("Select * From 基本情况表 Where 申请单位名称 = ?", {name});
    }
    State state(const QString &name = kCompany) { return Certification::stateOf(*read(CurrentDb(), name)); }
    QString number(const QString &name = kCompany) { return read(CurrentDb(), name)->Fields("编号").toString(); }
    // The second workstation, as 李四, takes the step `write` on the company.
    void elsewhereTakes(const std::function<void(Recordset &)> &write, const QString &name = kCompany)
    {
        const QString me = History::User();
        History::SetUserSource([] { return kOtherUser; });
        RecordsetPtr company = read(*other, name);
        write(*company);
        History::SetUserSource([me] { return me; });
    }
    void elsewhereMovesTo(const State &to, const QString &name = kCompany)
    {
        elsewhereTakes(
            [to](Recordset &company) {
                company.Collect("CurrentSate", to.currentSate);
                company.Collect("StateErr", to.stateErr);
                company.Update();
            },
            name);
    }
    // The question about a company that moved, with its style; empty when none was asked.
    QStringList movedQuestions()
    {
        QStringList asked;
        for (const ScriptedPlatform::Prompt &p : program.platform().prompts)
            if (p.text.contains("已不在本窗口"))
                asked << p.text + " #" + p.extra;
        return asked;
    }
    int historyRows()
    {
        return int(CurrentDb().OpenRecordset("Select * From tblHistory", adOpenStatic, adLockReadOnly)->RecordCount());
    }
};
}  // namespace

// Two workstations on one database. A department window left open while the other moves a
// company on: the step asks first, with the company's present state and who moved it; No
// writes nothing. A certificate number the other gave is never given again.
class TwoWorkstationsTest : public QObject
{
    Q_OBJECT
private slots:
    void numberHeldByAnotherCompanyIsRefusedWhereTyped();
    void indexRefusesASecondCompanyWithANumber();
    void stepOnAMovedCompanyAsksFirst_data();
    void stepOnAMovedCompanyAsksFirst();
    void changeWhileTheQuestionIsOpenAsksAgain();
    void noticeIsRefusedWhenTheStageChangedMeanwhile();
    void stepsOnWhatThisWindowPassedAskNothing();
};

void TwoWorkstationsTest::stepOnAMovedCompanyAsksFirst_data()
{
    QTest::addColumn<int>("department");
    QTest::addColumn<int>("movedTo");  // CurrentSate written elsewhere after the window opened
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");  // to the question; 0: the default (Enter)
    QTest::addColumn<int>("afterSate");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("step");  // as the question names it
    // The office's case: B passed it through two departments; A's pass at 1 would move it back.
    QTest::newRow("pass, default") << 1 << 2 << "Opt1" << 0 << 2 << "待审核发证"
                                   << "技术审查部合格";
    QTest::newRow("pass, yes") << 1 << 2 << "Opt1" << int(AnswerYes) << 1 << "待审核发证"
                               << "技术审查部合格";
    // Chosen by name at 2 while it is qualified: the second option would cancel nothing of
    // this department's and send a notice.
    QTest::newRow("notice, no") << 2 << 3 << "Opt2" << int(AnswerNo) << 3 << "合格"
                                << "书面通知整改";
}

void TwoWorkstationsTest::stepOnAMovedCompanyAsksFirst()
{
    QFETCH(int, department);
    QFETCH(int, movedTo);
    QFETCH(QString, action);
    QFETCH(int, answer);
    QFETCH(int, afterSate);
    QFETCH(QString, words);
    QFETCH(QString, step);
    TwoWorkstations f;
    f.elsewhereMovesTo({department - 1, 0});
    f.open(department);
    f.elsewhereMovesTo({movedTo, 0});
    f.choose(kCompany);
    const int before = f.historyRows();
    f.answer({AnswerYes});  // the step's own question
    if (answer)
        f.answer({answer});
    f.click(action.toLatin1());
    const QStringList asked = f.movedQuestions();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(QStringLiteral("现在的状态是“%1”").arg(words)), qPrintable(asked[0]));
    QVERIFY2(asked[0].contains(kOtherUser), qPrintable(asked[0]));  // who moved it
    QVERIFY2(asked[0].contains(QStringLiteral("仍要对它执行“%1”吗?").arg(step)), qPrintable(asked[0]));
    QVERIFY2(asked[0].endsWith("#" + QString::number(MsgQuestionYesNoDefaultNo)), qPrintable(asked[0]));
    QCOMPARE(f.state(), (State{afterSate, 0}));
    QCOMPARE(f.historyRows(), before + (answer == AnswerYes ? 1 : 0));
    // The window shows the present state again: nothing chosen, nothing left to undo.
    QVERIFY(!f.window->findChild<QRadioButton *>("Opt1")->isChecked());
    QVERIFY(!f.window->findChild<QRadioButton *>("Opt2")->isChecked());
}

void TwoWorkstationsTest::changeWhileTheQuestionIsOpenAsksAgain()
{
    TwoWorkstations f;
    f.open(1);
    f.elsewhereMovesTo({2, 0});
    f.choose(kCompany);
    // While the user reads the question, the other workstation sends a notice.
    bool sent = false;
    f.program.platform().onPrompt = [&](const ScriptedPlatform::Prompt &p) {
        if (!sent && p.text.contains("已不在本窗口")) {
            sent = true;
            f.elsewhereMovesTo({2, 3});
        }
    };
    f.answer({AnswerYes, AnswerYes, AnswerNo});
    f.click("Opt1");
    const QStringList asked = f.movedQuestions();
    QCOMPARE(asked.size(), 2);
    QVERIFY2(asked[1].contains("书面通知整改(审核发证部)"), qPrintable(asked[1]));
    QCOMPARE(f.state(), (State{2, 3}));
}

void TwoWorkstationsTest::noticeIsRefusedWhenTheStageChangedMeanwhile()
{
    // A notice writes StateErr alone; a pass elsewhere while its question is open still stops it.
    TwoWorkstations f;
    f.elsewhereMovesTo({1, 0});
    f.open(2);
    f.choose(kCompany);
    f.program.platform().onPrompt = [&](const ScriptedPlatform::Prompt &p) {
        if (p.text.contains("书面通知整改 ?"))
            f.elsewhereMovesTo({2, 0});
    };
    f.answer({AnswerYes});  // the notice; the question that follows is left at its default
    f.click("Opt2");
    QCOMPARE(f.movedQuestions().size(), 1);
    QCOMPARE(f.state(), (State{2, 0}));
}

void TwoWorkstationsTest::stepsOnWhatThisWindowPassedAskNothing()
{
    // At audit: the pass, the number, and cancelling the pass just given, as one user works.
    TwoWorkstations f;
    f.elsewhereMovesTo({2, 0});
    f.open(3);
    f.choose(kCompany);
    f.answer({AnswerYes});
    f.click("Opt1");
    auto *number = f.window->findChild<UsrText *>("UsrText1");
    QTest::keyClicks(number->findChild<QLineEdit *>(), "AQ-1");
    f.click("IsButton1");
    QCOMPARE(f.number(), QStringLiteral("AQ-1"));
    QVERIFY(f.movedQuestions().isEmpty());
    // Passed again here, then sent back to site assessment elsewhere: the number asks first.
    f.answer({AnswerYes});
    f.click("Opt1");
    f.elsewhereMovesTo({1, 0});
    QTest::keyClicks(number->findChild<QLineEdit *>(), "2");
    f.click("IsButton1");
    QVERIFY2(f.movedQuestions().size() == 1, qPrintable(f.program.platform().messages().join(" | ")));
    QCOMPARE(f.number(), QStringLiteral("AQ-1"));
}

void TwoWorkstationsTest::numberHeldByAnotherCompanyIsRefusedWhereTyped()
{
    TwoWorkstations f;
    const QString holder = QStringLiteral("O'Neil 矿灯厂");
    f.elsewhereTakes([](Recordset &c) { Certification::WriteCertificateNumber(c, "AQ-9"); }, holder);
    f.elsewhereMovesTo({2, 0});
    f.open(3);
    f.choose(kCompany);
    f.answer({AnswerYes});
    f.click("Opt1");
    auto *number = f.window->findChild<UsrText *>("UsrText1");
    QTest::keyClicks(number->findChild<QLineEdit *>(), "aq-9");  // letter case does not make it another
    const int before = f.historyRows();
    f.click("IsButton1");
    QVERIFY2(f.program.platform().messages().last().contains(holder),
             qPrintable(f.program.platform().messages().last()));
    QCOMPARE(f.number(), QString());
    QCOMPARE(f.historyRows(), before);
    QVERIFY(f.window->findChild<QPushButton *>("IsButton1")->isVisible());  // for another number
    QVERIFY(number->findChild<QLineEdit *>()->hasFocus());
    // Another number is stored.
    number->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(number->findChild<QLineEdit *>(), "AQ-10");
    f.click("IsButton1");
    QCOMPARE(f.number(), QStringLiteral("AQ-10"));
}

void TwoWorkstationsTest::indexRefusesASecondCompanyWithANumber()
{
    // The last guard, for a write that skips the program's check: a raw statement.
    TwoWorkstations f;
    f.elsewhereTakes([](Recordset &c) { Certification::WriteCertificateNumber(c, "AQ-9"); });
    const QString give =
        QStringLiteral("UPDATE \"基本情况表\" SET \"编号\" = '%1' WHERE \"申请单位名称\" = 'O''Neil 矿灯厂'");
    try {
        f.other->Engine().execute(give.arg("aq-9"), {});
        QFAIL("a second company got the number");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Constraint);
    }
    // No number is no number: any company may have none.
    f.elsewhereTakes([](Recordset &c) { Certification::WriteCertificateNumber(c, ""); });
    QCOMPARE(f.other->Engine().execute(give.arg(""), {}), 1);
    QCOMPARE(f.other->Engine().execute(give.arg("AQ-11"), {}), 1);
}

PELLONAR_TEST_ON_BOTH_ENGINES(TwoWorkstationsTest)
#include "TwoWorkstationsTest.moc"
