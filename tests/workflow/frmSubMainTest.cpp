#include "TestMain.h"

#include "CertificationStates.h"
#include "Companies.h"
#include "engines/DbError.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "engines/SqliteEngine.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmSubMain.h"
#include "uctlGrid.h"
#include "usrCombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

namespace {
struct Fixture {
    ProgramFixture program;
    QMainWindow host;  // stands in for the main frame
    // Neither this area nor the line edit below has a parent yet. The layout and setCentralWidget
    // in the constructor hand both to the host, which deletes them, so the fixture must not.
    QMdiArea *area = new QMdiArea;
    QLineEdit *elsewhere = new QLineEdit;
    // Turns null by itself when the window is deleted, which is how the closing tests see that the
    // window really went away instead of only being hidden.
    QPointer<frmSubMain> window;

    explicit Fixture(int level = 2)
    {
        program.createDatabase();
        program.logInAs("admin", level);
        addCompanies(standardCompanies());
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
    ~Fixture() { CurrentDepartment = 0; }
    frmSubMain *open(int code)
    {
        area->closeAllSubWindows();
        QApplication::processEvents();
        CurrentDepartment = qint16(code);
        window = new frmSubMain;
        QMdiSubWindow *sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(1100, 700);
        sub->show();
        return window;
    }
    template <typename T> T *child(const QString &name) { return window->findChild<T *>(name); }
    usrCombo *company() { return child<usrCombo>("UsrCompany"); }
    // Types into the company box as the user does (through the input method), replacing what
    // it held.
    void type(const QString &text)
    {
        company()->setFocus();
        QLineEdit *line = company()->comboBox()->lineEdit();
        line->selectAll();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(line, &commit);
        if (text.isEmpty())
            QTest::keyClick(line, Qt::Key_Delete);
    }
    void choose(const QString &name)
    {
        type(name);
        elsewhere->setFocus();  // leaving the box looks the company up
        QApplication::processEvents();
    }
    void answer(std::initializer_list<int> answers)
    {
        for (int a : answers)
            program.platform().messageAnswers.push_back(a);
    }
    int rows() { return window->grid()->grid()->model()->rowCount(); }
    bool listed(const QString &name)
    {
        QAbstractItemModel *model = window->grid()->grid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->data(model->index(row, 2)).toString() == name)
                return true;
        return false;
    }
    QVariant stored(const QString &name, const QString &column)
    {
        RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表 Where 申请单位名称 = ?", {name});
        return rs->RecordCount() ? rs->Fields(column) : QVariant();
    }
    Certification::State state(const QString &name)
    {
        return {stored(name, "CurrentSate").toInt(), stored(name, "StateErr").toInt()};
    }
    QStringList messages() { return program.platform().messages(); }
    // The company's steps in the history, oldest first: "user department action: before → after".
    QStringList steps(const QString &name)
    {
        RecordsetPtr rs = CurrentDb().OpenRecordset("Select h.* From tblHistory h, 基本情况表 c Where h.单位ID = c.ID "
                                                    "And c.申请单位名称 = ? And h.部门 Is Not Null Order By h.ID",
                                                    {name});
        QStringList lines;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
            lines << rs->Fields("用户").toString() + " " + rs->Fields("部门").toString() + " "
                    + rs->Fields("操作").toString() + ": " + rs->Fields("处理前").toString() + " → "
                    + rs->Fields("处理后").toString();
        return lines;
    }
};

// The company most tests work on. It starts at state {0, 0}, waiting for department 1, and its row
// has ID 1.
const QString kCompany = QStringLiteral("太原煤矿机械厂");
}  // namespace

class frmSubMainTest : public QObject
{
    Q_OBJECT
private slots:
    void companyBoxOfManyCompaniesAnswersWhileItLoads();
    void viewsListTheirCompanies_data();
    void viewsListTheirCompanies();
    void companyTakesTheWholePathToQualified();
    void cancellingAPassAtThreeKeepsTheNumber();
    void noticeKeepsTheStage();
    void answeringNoWritesNothing();
    void finishNeedsThePassAndANumber();
    void unknownCompanyIsToldAndNothingWritten();
    void focusPassingThroughTheBoxAsksNothing();
    void listViewsKeepKeysAndPaintOffTheInputArea_data();
    void listViewsKeepKeysAndPaintOffTheInputArea();
    void nameWithAnApostropheIsLookedUp();
    void closeStoresTheNoteAndTitleBarDoesNot();
    void ordinaryUserOnlyLooks();
    void changeOnAnotherWorkstationIsNotOverwritten();
    void gridFitsInsideTheWindow();
    void eachCompanyGetsItsOwnCertificateNumber();
    void labelsAndFrameCaptionAreWhole();
    void noteTypedBeforeTheDecisionIsStored();
};

void frmSubMainTest::viewsListTheirCompanies_data()
{
    // The standard companies put one company in each of the five views. "acting" marks the views
    // where a decision can be made, which show the input area above the grid.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("acting");
    QTest::newRow("technical review") << 1 << 1 << true;
    QTest::newRow("site assessment") << 2 << 1 << true;
    QTest::newRow("audit") << 3 << 1 << true;
    QTest::newRow("qualified") << 4 << 1 << false;
    QTest::newRow("rectification") << -1 << 1 << false;
}

void frmSubMainTest::viewsListTheirCompanies()
{
    QFETCH(int, code);
    QFETCH(int, rows);
    QFETCH(bool, acting);
    Fixture f;
    f.open(code);
    QCOMPARE(f.rows(), rows);
    // The window keeps its code in the Tag property as text, so -1 is compared as "-1".
    QCOMPARE(f.window->property("Tag").toString(), QString::number(code));
    QVERIFY(f.window->windowTitle().startsWith(Certification::ViewTitle(code) + "-" + BannerText()));
    QCOMPARE(f.company()->Entries().size(), rows);
    if (acting) {
        QCOMPARE(f.child<QRadioButton>("Opt1")->text(), Certification::ViewTitle(code) + "合格");
        QCOMPARE(f.child<QGroupBox>("Frame1")->title(), Certification::ViewTitle(code));
        // In an acting view the grid starts below the input area, more than 1800 twips (an inch
        // and a quarter) down. In the two list views it starts at 10 twips and so lies over the
        // input controls.
        QVERIFY(f.window->grid()->y() > TwipsToPixels(1800));
    } else {
        QCOMPARE(f.window->grid()->y(), TwipsToPixels(10));
    }
    // Only the qualified view hides the frame. In the rectification view it is not hidden, merely
    // covered by the grid, which is why listViewsKeepKeysAndPaintOffTheInputArea checks keys and
    // painting there.
    QCOMPARE(f.child<QGroupBox>("Frame1")->isHidden(), code == 4);
    QVERIFY(f.child<QPushButton>("IsButton1")->isHidden());
}

void frmSubMainTest::companyTakesTheWholePathToQualified()
{
    Fixture f;
    for (int department = 1; department <= 3; ++department) {
        f.open(department);
        f.choose(kCompany);
        QCOMPARE(f.child<QPlainTextEdit>("txtProduct")->toPlainText(), QString());
        f.answer({AnswerYes});
        QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
        QCOMPARE(f.messages().last(), "是否通过 " + Certification::ViewTitle(department) + "的审核 ?");
        QVERIFY(f.state(kCompany) == (Certification::State{department, 0}));
        if (department < 3) {
            QVERIFY(!f.listed(kCompany));  // it left this department's list
            QVERIFY(f.company()->Text().isEmpty());
            QVERIFY(!f.child<QRadioButton>("Opt1")->isChecked());
            QVERIFY(f.company()->Entries().contains(kCompany));  // the box keeps its list
        }
    }
    // At audit and certification the pass asks for the certificate number.
    QVERIFY(f.child<QLabel>("lbl(2)")->isVisible());
    QVERIFY(f.child<UsrText>("UsrText1")->isVisible());
    auto *finish = f.child<QPushButton>("IsButton1");
    QVERIFY(finish->isVisible());
    QCOMPARE(finish->text(), QStringLiteral("完成"));
    QCOMPARE(f.company()->Text(), kCompany);
    QTest::mouseClick(finish, Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("请输入证书编码"));
    QTRY_VERIFY(f.child<UsrText>("UsrText1")->textBox()->hasFocus());
    f.child<UsrText>("UsrText1")->setText("AQ2006-0001");
    QTest::mouseClick(finish, Qt::LeftButton);
    QCOMPARE(f.stored(kCompany, "编号").toString(), QStringLiteral("AQ2006-0001"));
    QVERIFY(finish->isHidden());
    QCOMPARE(f.company()->Text(), kCompany);  // the entries stay on screen
    f.open(4);
    QCOMPARE(f.rows(), 2);
    QCOMPARE(f.steps(kCompany),
             (QStringList{"admin 技术审查部 审查合格: 待技术审查 → 待现场评审",
                          "admin 现场评审部 审查合格: 待现场评审 → 待审核发证",
                          "admin 审核发证部 审查合格: 待审核发证 → 合格", "admin 审核发证部 证书编号: 合格 → 合格"}));
}

void frmSubMainTest::cancellingAPassAtThreeKeepsTheNumber()
{
    Fixture f;
    const QString qualified = "O'Neil 矿灯厂";
    {
        RecordsetPtr rs = Certification::LookUpCompany(qualified);
        Certification::WriteCertificateNumber(*rs, "AQ-7");
    }
    f.open(3);
    f.choose(qualified);
    // Chosen by name while it is qualified (not in the box's list, which says so again as the
    // focus leaves it for the option): the cancel asks, then tells where it stands.
    f.answer({AnswerOK, AnswerYes, AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt2"), Qt::LeftButton);
    QCOMPARE(f.messages().mid(f.messages().size() - 2, 1).value(0),
             "是否要取消 " + qualified + " 的审核发证部的审核合格 ?");
    QVERIFY2(f.messages().last().contains("现在的状态是“合格”"), qPrintable(f.messages().last()));
    QVERIFY2(f.state(qualified) == (Certification::State{2, 0}), qPrintable(f.messages().join(" | ")));
    QCOMPARE(f.stored(qualified, "编号").toString(), QStringLiteral("AQ-7"));
    QCOMPARE(f.rows(), 2);  // back in the audit list
    QCOMPARE(f.steps(qualified).last(), QStringLiteral("admin 审核发证部 取消合格: 合格 → 待审核发证"));
}

void frmSubMainTest::noticeKeepsTheStage()
{
    Fixture f;
    const QString waiting = "北京安泰电器有限公司";  // at (1, 0)
    f.open(2);
    f.choose(waiting);
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt2"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), "是否对 " + waiting + "书面通知整改 ?");
    // A notice leaves CurrentSate at 1 and puts the number of the department that sent it, here 2,
    // into StateErr. That is enough to move the company from this list to the rectification view,
    // which then holds two.
    QVERIFY(f.state(waiting) == (Certification::State{1, 2}));
    QCOMPARE(f.rows(), 0);
    QCOMPARE(f.steps(waiting), QStringList{"admin 现场评审部 通知整改: 待现场评审 → 书面通知整改(现场评审部)"});
    f.open(-1);
    QCOMPARE(f.rows(), 2);
}

void frmSubMainTest::answeringNoWritesNothing()
{
    Fixture f;
    f.open(3);
    f.choose("大同煤矿安全仪表厂");
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    QVERIFY(f.state("大同煤矿安全仪表厂") == (Certification::State{3, 0}));
    // "通知整改" on the company just passed offers to cancel the pass; No keeps the pass.
    f.answer({AnswerNo});
    QTest::mouseClick(f.child<QRadioButton>("Opt2"), Qt::LeftButton);
    QVERIFY(f.state("大同煤矿安全仪表厂") == (Certification::State{3, 0}));
    QCOMPARE(f.steps("大同煤矿安全仪表厂").size(), 1);  // the pass alone
    QVERIFY(!f.child<QRadioButton>("Opt1")->isChecked());
    QVERIFY(!f.child<QRadioButton>("Opt2")->isChecked());
    // Both options were cleared by the No, so the finish button has no decision to act on and only
    // says so.
    QTest::mouseClick(f.child<QPushButton>("IsButton1"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("无法进入下一部门,请确认是否选择改公司状态, 或关闭该窗体!"));

    // The same refusal at department 1, this time to a pass: the state stays {0, 0} and the
    // company stays in the list.
    f.open(1);
    f.choose(kCompany);
    f.answer({AnswerNo});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    QVERIFY(f.state(kCompany) == (Certification::State{0, 0}));
    QCOMPARE(f.rows(), 1);
}

void frmSubMainTest::finishNeedsThePassAndANumber()
{
    Fixture f;
    f.open(3);
    f.choose("大同煤矿安全仪表厂");
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    // The company was renamed meanwhile: "完成" writes nothing and stays.
    {
        // The rename goes through a separate record set while the window still shows the old name,
        // so the window's own lookup of that name finds nothing when the button is clicked.
        RecordsetPtr rs = Certification::LookUpCompany("大同煤矿安全仪表厂");
        rs->Collect("申请单位名称", "大同仪表厂");
        rs->Update();
    }
    f.child<UsrText>("UsrText1")->setText("AQ-9");
    QTest::mouseClick(f.child<QPushButton>("IsButton1"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("请确认单位名称 大同煤矿安全仪表厂 是否正确?"));
    QVERIFY(f.child<QPushButton>("IsButton1")->isVisible());
    // Read under the new name: the row exists and its number is still empty, so nothing was
    // written to the renamed company.
    QVERIFY(f.stored("大同仪表厂", "编号").isNull());
}

void frmSubMainTest::unknownCompanyIsToldAndNothingWritten()
{
    Fixture f;
    f.open(1);
    // The focus passing through the box asks nothing; leaving it emptied by the user does.
    f.company()->setFocus();
    f.elsewhere->setFocus();
    QVERIFY(f.messages().isEmpty());
    f.type("原煤矿");
    f.choose("");
    // The two spaces are where the empty name was put into the message.
    QCOMPARE(f.messages().last(), QStringLiteral("请确认单位名称  是否正确?"));
    f.choose("原煤矿");  // part of a name: accepted by the box, but no such company
    QCOMPARE(f.messages().last(), QStringLiteral("请确认单位名称 原煤矿 是否正确?"));
    // A Yes is waiting, yet the name fails the lookup again and no decision is stored.
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("请确认单位名称 原煤矿 是否正确?"));
    QVERIFY(f.company()->Text().isEmpty());  // the reload emptied the box
    QTest::mouseClick(f.child<QRadioButton>("Opt2"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("请确认单位名称  是否正确?"));
    QVERIFY(!f.child<QRadioButton>("Opt2")->isChecked());
    // "原煤矿" is a part of this company's name. A lookup matching parts of names would have changed
    // this row, so its state proves that the whole name is compared.
    QVERIFY(f.state(kCompany) == (Certification::State{0, 0}));
}

void frmSubMainTest::focusPassingThroughTheBoxAsksNothing()
{
    Fixture f;
    for (int code : {1, 2, 3, -1}) {
        f.open(code);
        QApplication::processEvents();
        // The focus goes through the box as the window opens and as the user moves on with Tab
        // or picks another window.
        f.company()->setFocus();
        // The key goes to whatever widget holds the focus at that moment, which may be an inner
        // part of the combo box and not the usrCombo itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        f.company()->setFocus();
        f.elsewhere->setFocus();
        QApplication::processEvents();
        QVERIFY2(f.messages().isEmpty(), qPrintable(f.messages().join(" | ")));
    }
    // A company picked from the list is looked up when the user moves on.
    {
        // Gives the company a product, so that a successful lookup shows up as text in txtProduct.
        RecordsetPtr rs = Certification::LookUpCompany(kCompany);
        rs->Collect("产品名称", "采煤机");
        rs->Update();
    }
    f.open(1);
    f.company()->setFocus();
    QComboBox *box = f.company()->comboBox();
    const int entry = box->findText(kCompany);
    QVERIFY(entry >= 0);
    // The list has to be on screen before visualRect() gives a place that can be clicked, and the
    // click goes to the viewport because the rectangle is in its coordinates.
    box->showPopup();
    QVERIFY(QTest::qWaitFor([box] { return box->view()->isVisible(); }));
    const QRect item = box->view()->visualRect(box->model()->index(entry, 0));
    QTest::mouseClick(box->view()->viewport(), Qt::LeftButton, {}, item.center());
    QCOMPARE(box->currentText(), kCompany);
    f.elsewhere->setFocus();
    QApplication::processEvents();
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.child<QPlainTextEdit>("txtProduct")->toPlainText(), QStringLiteral("采煤机"));
}

void frmSubMainTest::listViewsKeepKeysAndPaintOffTheInputArea_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("qualified") << 4;
    QTest::newRow("rectification") << -1;
}

void frmSubMainTest::listViewsKeepKeysAndPaintOffTheInputArea()
{
    QFETCH(int, code);
    Fixture f;
    f.open(code);
    // Activating the sub-window is what gives its list the focus, on which the key checks below
    // start.
    f.area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(f.window->parentWidget()));
    QApplication::processEvents();
    // The list has the focus; Space, Tab and Enter reach nothing the grid covers.
    QTableView *list = f.window->grid()->grid();
    QCOMPARE(QApplication::focusWidget(), list);
    // Space would check an option button and Return could press a button if either reached the
    // covered controls. Tab comes between them to try moving the focus there.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QWidget *focus = QApplication::focusWidget();
        // The focus may be nowhere or outside this window. Inside it, only the grid and its
        // children may have it.
        QVERIFY(!focus || !f.window->isAncestorOf(focus) || f.window->grid()->isAncestorOf(focus));
    }
    QVERIFY(f.messages().isEmpty());
    QVERIFY(!f.child<QRadioButton>("Opt1")->isChecked());
    // The search bar shows itself only: the window's picture there is the control's own.
    uctlGrid *grid = f.window->grid();
    const QRect bar(0, 0, grid->width(), TwipsToPixels(960));
    // Both pictures are turned into the same format without transparency, so the comparison is
    // about visible colours. A covered control painting through the grid would make the window's
    // picture differ from the grid's own.
    const QImage alone = grid->grab(bar).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage inWindow = f.window->grab(bar.translated(grid->pos())).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(inWindow, alone);
}

void frmSubMainTest::nameWithAnApostropheIsLookedUp()
{
    Fixture f;
    {
        // State 0 places the company in department 1's list, and the product makes the lookup
        // visible. Put into SQL text as it stands, the apostrophe in the name would end the quoted
        // string.
        RecordsetPtr rs = Certification::LookUpCompany("O'Neil 矿灯厂");
        rs->Collect("CurrentSate", 0);
        rs->Collect("产品名称", "矿灯");
        rs->Update();
    }
    f.open(1);
    f.choose("O'Neil 矿灯厂");
    QCOMPARE(f.child<QPlainTextEdit>("txtProduct")->toPlainText(), QStringLiteral("矿灯"));
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    QVERIFY(f.state("O'Neil 矿灯厂") == (Certification::State{1, 0}));
}

void frmSubMainTest::closeStoresTheNoteAndTitleBarDoesNot()
{
    Fixture f;
    {
        RecordsetPtr rs = Certification::LookUpCompany(kCompany);
        // An old note is stored first, so that both ways of closing have something to keep or to
        // replace.
        Certification::WriteNote(*rs, "旧备注", Certification::TechnicalReview);
    }
    f.open(1);
    f.choose(kCompany);
    f.child<QPlainTextEdit>("txtText1")->setPlainText("资料已补齐");
    // The parent is the sub-window. Closing it drops the note that was typed, and the old one is
    // still stored.
    f.window->parentWidget()->close();  // the title bar
    QCOMPARE(f.stored(kCompany, "ErrNote").toString(), QStringLiteral("旧备注"));
    f.open(1);
    f.choose(kCompany);
    // The note field was empty after the company was chosen, although a note is stored. Closing
    // with this button writes the field as it stands, so the result is an empty string and not
    // NULL.
    QTest::mouseClick(f.child<QPushButton>("isB"), Qt::LeftButton);  // an empty note clears it
    QCOMPARE(f.stored(kCompany, "ErrNote").toString(), QString());
    QVERIFY(!f.stored(kCompany, "ErrNote").isNull());
    QTRY_VERIFY(f.window.isNull());
}

void frmSubMainTest::ordinaryUserOnlyLooks()
{
    Fixture f(3);
    f.open(1);
    QVERIFY(!f.child<QGroupBox>("Frame1")->isEnabled());
    QVERIFY(!f.child<QRadioButton>("Opt1")->isEnabled());
    QVERIFY(!f.child<QPushButton>("IsButton1")->isEnabled());
    f.choose(kCompany);
    // setPlainText works on a field the user could not type into, so this checks that the button
    // itself writes nothing for level 3. The window closes all the same.
    f.child<QPlainTextEdit>("txtText1")->setPlainText("不应保存");
    QTest::mouseClick(f.child<QPushButton>("isB"), Qt::LeftButton);
    QVERIFY(f.stored(kCompany, "ErrNote").isNull());
    QTRY_VERIFY(f.window.isNull());
}

void frmSubMainTest::changeOnAnotherWorkstationIsNotOverwritten()
{
    Fixture f;
    clsCurrentDb other(std::make_unique<SqliteEngine>(2000));
    other.Connect(f.program.path("Data.mdb"));
    f.open(1);
    // While the user reads the question, another workstation changes the company: a note of
    // its own is no conflict with the notice, and both stay.
    auto changeWhileAsking = [&](const char *column, const QVariant &value) {
        f.program.platform().onPrompt = [&other, column, value](const ScriptedPlatform::Prompt &prompt) {
            if (!prompt.text.startsWith(QStringLiteral("是否对 ")))
                return;
            RecordsetPtr rs = other.OpenRecordset("Select * From 基本情况表 Where 申请单位名称 = ?", {kCompany});
            rs->Collect(QString::fromUtf8(column), value);
            rs->Update();
        };
    };
    changeWhileAsking("ErrNote", "另一工作站的备注");
    f.choose(kCompany);
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt2"), Qt::LeftButton);
    QVERIFY(f.state(kCompany) == (Certification::State{0, 1}));
    QCOMPARE(f.stored(kCompany, "ErrNote").toString(), QStringLiteral("另一工作站的备注"));
    // A notice of the other workstation's own, meanwhile, is: nothing is overwritten.
    RecordsetPtr reset = CurrentDb().OpenRecordset("Select * From 基本情况表 Where 申请单位名称 = ?", {kCompany});
    reset->Collect("StateErr", 0);
    reset->Update();
    changeWhileAsking("StateErr", 2);
    f.choose(kCompany);
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt2"), Qt::LeftButton);
    f.program.platform().onPrompt = nullptr;
    // The company is under rectification now: the step asks again, and No (its default) stands.
    QVERIFY2(f.messages().last().contains("现在的状态是“书面通知整改(现场评审部)”"), qPrintable(f.messages().last()));
    QVERIFY(f.state(kCompany) == (Certification::State{0, 2}));
}

void frmSubMainTest::gridFitsInsideTheWindow()
{
    Fixture f;
    // One view with the input area above the grid and one where the grid starts at the top: the
    // height left for the grid differs, the width must not.
    for (int code : {1, 4}) {
        f.open(code);
        f.window->parentWidget()->resize(1000, 600);
        QVERIFY(f.window->grid()->geometry().bottom() < f.window->height());
        QCOMPARE(f.window->grid()->width(), f.window->width() - TwipsToPixels(600));
    }
}

void frmSubMainTest::eachCompanyGetsItsOwnCertificateNumber()
{
    Fixture f;
    RecordsetPtr beijing = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = 2");
    // Moves the second company to state 2, so that two companies wait at department 3 and can be
    // handled one after the other in the same window.
    beijing->Collect("CurrentSate", 2);
    beijing->Update();
    f.open(3);
    f.choose("大同煤矿安全仪表厂");
    auto *note = f.child<QPlainTextEdit>("txtText1");
    QTest::mouseClick(note, Qt::LeftButton);
    enterText(note, "证书已寄出");
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    // The pass stores the note along with the decision; no button for closing was needed.
    QCOMPARE(f.stored("大同煤矿安全仪表厂", "ErrNote").toString(), QStringLiteral("证书已寄出"));
    QLineEdit *number = f.child<UsrText>("UsrText1")->textBox();
    QTest::mouseClick(number, Qt::LeftButton);
    enterText(number, "AQ-001");
    QTest::mouseClick(f.child<QPushButton>("IsButton1"), Qt::LeftButton);
    QCOMPARE(f.stored("大同煤矿安全仪表厂", "编号").toString(), QStringLiteral("AQ-001"));
    // The entries stay on screen once the number field is shown.
    QCOMPARE(number->text(), QStringLiteral("AQ-001"));
    QCOMPARE(f.company()->Text(), QStringLiteral("大同煤矿安全仪表厂"));
    QVERIFY(f.child<QRadioButton>("Opt1")->isChecked());
    // The next company is not offered the number just stored.
    f.choose("北京安泰电器有限公司");
    QVERIFY(number->text().isEmpty());
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    QVERIFY(number->text().isEmpty());
    QVERIFY(note->toPlainText().isEmpty());  // nor the note stored for the one before
    QVERIFY(f.stored("北京安泰电器有限公司", "ErrNote").isNull());
    // With the number field emptied for the second company, the button asks for a number. Had
    // AQ-001 been left in the field, it would have been stored twice.
    QTest::mouseClick(f.child<QPushButton>("IsButton1"), Qt::LeftButton);
    QCOMPARE(f.messages().last(), QStringLiteral("请输入证书编码"));
    QVERIFY(f.stored("北京安泰电器有限公司", "编号").isNull());
}

void frmSubMainTest::labelsAndFrameCaptionAreWhole()
{
    Fixture f;
    f.open(3);
    for (const char *name : {"lbl(0)", "lbl(1)", "lbl(2)", "lbl(3)"})
        QVERIFY2(labelUncovered(f.child<QLabel>(name)), name);
    // The frame's line runs above its first option, through the caption's middle.
    auto *frame = f.child<QGroupBox>("Frame1");
    // The line is looked for 4 pixels from the frame's right edge, away from the start of the
    // caption.
    const int line = frameLineRow(frame, frame->width() - 4);
    QVERIFY2(line > 0 && line < f.child<QRadioButton>("Opt1")->y(), qPrintable(QString::number(line)));
    QVERIFY(line < frame->fontMetrics().height());
}

void frmSubMainTest::noteTypedBeforeTheDecisionIsStored()
{
    Fixture f;
    f.open(1);
    auto *note = f.child<QPlainTextEdit>("txtText1");
    f.choose(kCompany);
    QTest::mouseClick(note, Qt::LeftButton);
    enterText(note, "资料不全");
    f.answer({AnswerYes});
    QTest::mouseClick(f.child<QRadioButton>("Opt2"), Qt::LeftButton);
    QVERIFY(f.state(kCompany) == (Certification::State{0, 1}));
    QCOMPARE(f.stored(kCompany, "ErrNote").toString(), QStringLiteral("资料不全"));
    QVERIFY(note->toPlainText().isEmpty());  // stored, so the input area empties
    // A decision answered No keeps the note with its company until 关闭 stores it.
    RecordsetPtr back = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = 1");
    // Removes the notice, so that the company is back at {0, 0} and can be offered for a decision
    // again.
    back->Collect("StateErr", 0);
    back->Update();
    f.choose(kCompany);
    QTest::mouseClick(note, Qt::LeftButton);
    enterText(note, "补充说明");
    f.answer({AnswerNo});
    QTest::mouseClick(f.child<QRadioButton>("Opt1"), Qt::LeftButton);
    QCOMPARE(note->toPlainText(), QStringLiteral("补充说明"));
    QCOMPARE(f.company()->Text(), kCompany);
    // This button stores the note alone: the state checked below is still {0, 0}, since the
    // decision was refused.
    QTest::mouseClick(f.child<QPushButton>("isB"), Qt::LeftButton);
    QCOMPARE(f.stored(kCompany, "ErrNote").toString(), QStringLiteral("补充说明"));
    QVERIFY(f.state(kCompany) == (Certification::State{0, 0}));
}

void frmSubMainTest::companyBoxOfManyCompaniesAnswersWhileItLoads()
{
    Fixture f;
    addNumberedCompanies(3000);  // all waiting at 技术审查部
    f.open(1);
    // The window is there with the first names of its box; the rest follows from the event loop.
    QVERIFY(f.company()->IsLoadingList());
    QVERIFY(f.company()->comboBox()->count() < 3000);
    // A company beyond the names read so far is typed and the box left: it is the box's, and
    // the window looks it up.
    f.choose("远方公司2999");
    QVERIFY(f.messages().isEmpty());
    QVERIFY(f.elsewhere->hasFocus());
    QCOMPARE(f.company()->Text(), QStringLiteral("远方公司2999"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.company()->IsLoadingList(), 60000);
    QCOMPARE(f.company()->comboBox()->count(), 3000 + 1);  // and 太原煤矿机械厂
}

PELLONAR_TEST(frmSubMainTest)
#include "frmSubMainTest.moc"
