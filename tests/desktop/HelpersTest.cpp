/*
 * Checks the small helpers the program's windows share: message boxes, caption banners, required
 * fields, department windows, dialogs, unit conversion and the reporting of failures. Tests that
 * would prompt the user or open a document build a ProgramFixture, whose platform object takes
 * scripted answers and records what it was asked to show or open. The window tests use real
 * widgets and helpers that look at live state, such as open windows, focus and captions, so
 * windows have to be shown, and at times active, before the helper is called.
 */
#include "TestMain.h"

#include "Fixtures.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "DialogWindows.h"

#include <QComboBox>
#include <QDateEdit>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {
// The Tag property "1" is what marks a control as required. The parent owns the edit, and the
// order of these calls is the order in which the controls are checked.
QLineEdit *requiredEdit(QWidget *parent, const QString &name, const QString &text = QString())
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setProperty("Tag", "1");
    return edit;
}
}  // namespace

class HelpersTest : public QObject
{
    Q_OBJECT
private slots:
    void messageBoxCarriesTheSystemTitle_data();
    void messageBoxCarriesTheSystemTitle();
    void bannerIsAppendedOnce();
    void requiredFieldsAreCheckedInControlOrder();
    void onlyTextControlsAreExamined();
    void departmentNames_data();
    void departmentNames();
    void closesEveryWindowNamingTheDepartment();
    void dialogsAreFixedAndBelongToTheProgramWindow();
    void topmostKeepsPlaceAndSize();
    void shellOpenGoesThroughThePlatform();
    void twipsAtTheScreenResolution();
    void failureLeavingAHandlerIsReported();
};

// The styles are sums, as in the Windows message box: 36 is 32 for the question icon plus 4 for
// Yes and No, 33 is 32 plus 1 for OK and Cancel. The answers 1, 2, 6 and 7 stand for OK, Cancel,
// Yes and No.
void HelpersTest::messageBoxCarriesTheSystemTitle_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::newRow("information") << 64 << 1;
    QTest::newRow("question yes") << 36 << 6;
    QTest::newRow("question no") << 36 << 7;
    QTest::newRow("ok cancel") << 33 << 2;
}

void HelpersTest::messageBoxCarriesTheSystemTitle()
{
    QFETCH(int, style);
    QFETCH(int, answer);
    ProgramFixture f;
    // Queued before the call, because AppMsgBox() returns only once it has its answer.
    f.platform().messageAnswers.push_back(answer);
    QCOMPARE(AppMsgBox("必填项,不允许为空!", style), answer);
    const auto &shown = f.platform().prompts.back();
    QCOMPARE(shown.title,
             QStringLiteral("Talvisk演示程序Orlenvia-2006 版 ") + HomePageAddress() + QStringLiteral("演示程序"));
    QCOMPARE(shown.extra.toInt(), style);
    QCOMPARE(BannerText(), QStringLiteral("2006 版 ") + HomePageAddress() + QStringLiteral("演示程序"));
}

void HelpersTest::bannerIsAppendedOnce()
{
    ProgramFixture f;
    QMainWindow frame;
    frame.setWindowTitle("Pellonar");
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    auto *child = new QWidget;
    child->setWindowTitle("企业登记");
    area->addSubWindow(child);
    frame.show();
    child->show();
    ApplyCaptionBanner();
    // The second call must find the banner already there and leave both captions alone; otherwise
    // it would be appended twice.
    ApplyCaptionBanner();
    QCOMPARE(child->windowTitle(), QStringLiteral("企业登记-") + BannerText());
    QCOMPARE(frame.windowTitle(), QStringLiteral("Pellonar-") + BannerText());
    // A caption changed afterwards gets the banner again at the next call.
    child->setWindowTitle("企业登记");
    ApplyCaptionBanner();
    QCOMPARE(child->windowTitle(), QStringLiteral("企业登记-") + BannerText());
    // Letter case counts when looking for the banner.
    child->setWindowTitle("x-" + BannerText().toUpper());
    ApplyCaptionBanner();
    // endsWith() compares letter case too, so the upper-cased copy does not satisfy it; the banner
    // must have been appended in its own spelling.
    QVERIFY(child->windowTitle().endsWith(BannerText()));
}

// Of the four fields the second and third are empty. The check stops at the first empty one, so
// there is a single message and the focus lands on "second", not on "third".
void HelpersTest::requiredFieldsAreCheckedInControlOrder()
{
    ProgramFixture f;
    QWidget window;
    requiredEdit(&window, "first", "有内容");
    QLineEdit *second = requiredEdit(&window, "second");
    requiredEdit(&window, "third");
    auto *blanks = requiredEdit(&window, "blanks", "   ");
    window.show();
    QApplication::setActiveWindow(&window);
    // Waits because QApplication::focusWidget() gives no widget while none of the program's
    // windows is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!CheckRequiredFields(&window));
    QCOMPARE(f.platform().messages(), QStringList{"必填项,不允许为空!"});
    QCOMPARE(QApplication::focusWidget(), second);
    second->setText("x");
    window.findChild<QLineEdit *>("third")->setText("y");
    QVERIFY(CheckRequiredFields(&window));  // a text of blanks counts as filled
    QCOMPARE(blanks->text(), QStringLiteral("   "));
    // Still the one message of the failed check: a check that passes says nothing.
    QCOMPARE(f.platform().messages().size(), 1);
}

// The first check passes although the combo box, the date and the masked edit all carry Tag "1",
// so these kinds are skipped. After that each new control is added empty and filled before the
// next one, so a failure can only come from the control just added.
void HelpersTest::onlyTextControlsAreExamined()
{
    ProgramFixture f;
    QWidget window;
    auto *combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setProperty("Tag", "1");
    auto *date = new QDateEdit(&window);
    date->setProperty("Tag", "1");
    auto *masked = requiredEdit(&window, "masked");
    masked->setInputMask("999999");
    // With a mask the edit displays blanks, yet text() is empty; it would fail the check if masked
    // edits were examined.
    masked->clear();
    auto *notRequired = new QLineEdit(&window);
    notRequired->setProperty("Tag", "0");
    QVERIFY(CheckRequiredFields(&window));
    auto *memo = new QPlainTextEdit(&window);
    memo->setProperty("Tag", "1");
    QVERIFY(!CheckRequiredFields(&window));
    memo->setPlainText("意见");
    // A field control of our own marks itself and reports its text through a property.
    auto *field = new QWidget(&window);
    // These are dynamic properties on a plain QWidget, so the check can recognise such a field
    // without knowing its class.
    field->setProperty("textField", true);
    field->setProperty("Tag", "1");
    field->setProperty("text", QString());
    QVERIFY(!CheckRequiredFields(&window));
    field->setProperty("text", "填好了");
    QVERIFY(CheckRequiredFields(&window));
}

void HelpersTest::departmentNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // -1 and 0 share one name, so closing by either code reaches the same windows;
    // closesEveryWindowNamingTheDepartment relies on this.
    QTest::newRow("-1") << -1 << "综合管理部";
    QTest::newRow("0") << 0 << "综合管理部";
    QTest::newRow("1") << 1 << "技术审查部";
    QTest::newRow("2") << 2 << "现场评审部";
    QTest::newRow("3") << 3 << "审核发证部";
    QTest::newRow("4") << 4 << "合格企业查看";
    QTest::newRow("5") << 5 << "";
}

void HelpersTest::departmentNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(DepartmentName(code), name);
}

void HelpersTest::closesEveryWindowNamingTheDepartment()
{
    ProgramFixture f;
    QMainWindow frame;
    frame.setWindowTitle("技术审查部 主窗口");  // the main frame is never closed
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    auto addChild = [&](const QString &title) {
        auto *w = new QWidget;
        // Closing normally just hides a widget. With this attribute it is deleted, and the
        // returned QPointer turns null, which is how the test sees that a window was closed.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowTitle(title);
        QMdiSubWindow *sub = area->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return QPointer<QWidget>(w);
    };
    auto review = addChild("技术审查部-" + BannerText());
    // Here the name stands in the middle of the caption, so a comparison with its start alone
    // would miss this window.
    auto list = addChild("查询:技术审查部的企业");
    auto site = addChild("现场评审部");
    auto general = addChild("综合管理部");
    frame.show();

    CloseDepartmentWindows(1);
    // Deletion on close is deferred to the event loop, so the test has to keep processing events
    // until the pointer clears.
    QTRY_VERIFY(review.isNull());
    QTRY_VERIFY(list.isNull());
    QVERIFY(!site.isNull());
    QVERIFY(frame.isVisible());
    CloseDepartmentWindows(-1);
    QTRY_VERIFY(general.isNull());
    QVERIFY(!site.isNull());
    auto general2 = addChild("综合管理部 整改");
    CloseDepartmentWindows(0);
    QTRY_VERIFY(general2.isNull());
    // Every caption contains an empty text, so a code without a name must not be searched for like
    // the others, or all windows would close.
    CloseDepartmentWindows(9);  // no such department: nothing happens
    QVERIFY(!site.isNull());
}

void HelpersTest::dialogsAreFixedAndBelongToTheProgramWindow()
{
    // The program's window is open but, as after a click on another program, not active: the
    // boxes still belong to it, so that the window manager keeps them with it.
    QMainWindow frame;
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QWidget elsewhere(nullptr, Qt::Tool);
    elsewhere.show();
    // With no active window the helpers cannot take the parent from QApplication::activeWindow();
    // they have to find the frame and pass over the tool window.
    QApplication::setActiveWindow(nullptr);

    const std::unique_ptr<QMessageBox> message = DialogWindows::NewMessageBox(
        QStringLiteral("一条较长的提示信息,比标题栏的按钮宽得多。"), QStringLiteral("标题"), 36);
    const std::unique_ptr<QInputDialog> line = DialogWindows::NewLineBox(
        QStringLiteral("请输入数据库的位置:"), QStringLiteral("标题"), QStringLiteral("/srv/a"), false);
    for (QDialog *dialog : {static_cast<QDialog *>(message.get()), static_cast<QDialog *>(line.get())}) {
        QCOMPARE(dialog->parentWidget(), &frame);
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Measured once the box is on screen, when its layout has settled its size.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());  // no resize strip
        QCOMPARE(dialog->size(), dialog->minimumSize());
        dialog->close();
    }
    QCOMPARE(line->textValue(), QStringLiteral("/srv/a"));
}

void HelpersTest::topmostKeepsPlaceAndSize()
{
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    window.show();
    const QRect before = window.geometry();
    SetWindowTopmost(&window, -1);
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(window.geometry(), before);
    // Changing flags through QWidget::setWindowFlags() hides the window, so staying visible takes
    // another show().
    QVERIFY(window.isVisible());
    // A value that is neither -1 nor -2 does not take the window off the top; in this test only -2
    // does.
    SetWindowTopmost(&window, 7);
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    SetWindowTopmost(&window, -2);
    QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(window.geometry(), before);
}

void HelpersTest::shellOpenGoesThroughThePlatform()
{
    ProgramFixture f;
    // Makes the opening fail, so one call shows both that the address is passed on unchanged and
    // that the failure stays silent.
    f.platform().openDocumentSucceeds = false;
    ShellOpen("http://" + HomePageAddress());
    QCOMPARE(f.platform().openedDocuments, QStringList{"http://" + HomePageAddress()});
    QVERIFY(f.platform().messages().isEmpty());  // no message when it cannot open
}

void HelpersTest::twipsAtTheScreenResolution()
{
    // 1440 twips are one inch, so the result is the screen's dots per inch. At 96 a pixel is 15
    // twips, and 96 * 15 leads back to 1440. The test names no resolution, so it holds on
    // different screens.
    const int pixels = TwipsToPixels(1440);
    QVERIFY(pixels > 0);
    QCOMPARE(PixelsToTwips(pixels), 1440);
    QCOMPARE(TwipsToPixels(0), 0);
}

void HelpersTest::failureLeavingAHandlerIsReported()
{
    ProgramFixture program;
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("删除"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] {
        ++clicks;
        // Leaves the slot uncaught. If nothing caught it on the way, it would come out of
        // mouseClick() and end the test at the first click; the count of 2 shows that it does not.
        throw DbError(DbError::Kind::NoCurrentRecord, QStringLiteral("没有当前记录。"));
    });
    window.show();
    // Pressed twice: each failure reaches the one reporter, and the program goes on.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(program.platform().messages().size(), 2);
    QVERIFY(program.platform().messages().first().contains("没有当前记录。"));
    // The recorded style is text, hence the conversion of the number.
    QCOMPARE(program.platform().prompts.front().extra, QString::number(MsgCritical));
    // A handler's own step reports the same way.
    QVERIFY(!ReportFailures(QStringLiteral("删除"), [] { throw std::runtime_error("disk"); }));
    QCOMPARE(program.platform().messages().last(), QStringLiteral("删除失败:\r\ndisk"));
}

PELLONAR_TEST(HelpersTest)
#include "HelpersTest.moc"
