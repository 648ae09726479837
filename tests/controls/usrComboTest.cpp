#include "TestMain.h"

#include "Fixtures.h"
#include "Helpers.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "usrCombo.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {
struct Form {
    ProgramFixture program;
    QWidget window;
    usrCombo *combo = new usrCombo(&window);
    QLineEdit *after = new QLineEdit(&window);
    explicit Form(bool loggedIn = true, const QString &source = "Select * from tblCity")
    {
        program.createDatabase();
        if (loggedIn)
            program.logInAs("admin", 1);
        combo->setDataSource(source);
        combo->setGeometry(0, 0, 150, 40);
        after->setGeometry(0, 50, 150, 20);
    }
    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the form did not become active");
    }
    QLineEdit *edit() { return combo->comboBox()->lineEdit(); }
    void leaveWith(const QString &text)
    {
        combo->setFocus();
        edit()->setText(text);
        after->setFocus();
    }
};
}  // namespace

class usrComboTest : public QObject
{
    Q_OBJECT
private slots:
    void referenceTextAcceptsPartsOfEntries_data();
    void referenceTextAcceptsPartsOfEntries();
    void leavingWithAnUnknownTextKeepsTheFocus();
    void fillsFromTheSecondColumnEachTimeShown();
    void hostTextSurvivesTheFill();
    void loadsNothingWhileNobodyIsLoggedIn();
    void emptySecondColumnGivesAnEmptyEntry();
    void enterMovesOnUnlessTheHostKeepsIt();
    void alwaysThreeHundredTwipsHigh();
};

void usrComboTest::referenceTextAcceptsPartsOfEntries_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    const QStringList cities{"北京", "上海"};
    QTest::newRow("whole entry") << cities << "北京" << true;
    QTest::newRow("part of an entry") << cities << "京" << true;
    QTest::newRow("across two entries") << cities << "北京|上" << true;
    QTest::newRow("not there") << cities << "广州" << false;
    QTest::newRow("empty text") << QStringList() << "" << true;
    QTest::newRow("anything else while empty") << QStringList() << "北京" << false;
    QTest::newRow("letter case counts") << QStringList{"Beijing"} << "beijing" << false;
}

void usrComboTest::referenceTextAcceptsPartsOfEntries()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(usrCombo::IsAccepted(text, entries), accepted);
    QCOMPARE(usrCombo::ReferenceText({"A", "B"}), QStringLiteral("A|B||"));
}

void usrComboTest::leavingWithAnUnknownTextKeepsTheFocus()
{
    Form f;
    f.show();
    int left = 0;
    connect(f.combo, &usrCombo::LostFocus, this, [&left] { ++left; });
    f.leaveWith("火星市");
    QCOMPARE(f.program.platform().messages(), QStringList{"输入数据不正确,请确认!"});
    QTRY_VERIFY(f.combo->comboBox()->hasFocus());
    QCOMPARE(f.combo->Text(), QStringLiteral("火星市"));
    QCOMPARE(left, 0);
    f.leaveWith("山西省太原");
    QTRY_VERIFY(f.after->hasFocus());
    QCOMPARE(f.program.platform().messages().size(), 1);
    QCOMPARE(left, 1);
}

void usrComboTest::fillsFromTheSecondColumnEachTimeShown()
{
    Form f;
    f.show();
    QCOMPARE(f.combo->Entries().size(), 34 + 333);
    QCOMPARE(f.combo->Entries().first(), QStringLiteral("北京市"));
    QVERIFY(f.combo->Text().isEmpty());  // never the designed "Combo1"
    f.combo->setDataSource("Select ID, City From tblCity Where City like '山西%'");
    QCOMPARE(f.combo->Entries().size(), 34 + 333);  // not until shown again
    f.combo->hide();
    f.combo->show();
    QCOMPARE(f.combo->Entries().size(), 12);
}

void usrComboTest::hostTextSurvivesTheFill()
{
    Form f;
    f.combo->setText("河北省唐山市");
    f.show();
    QCOMPARE(f.combo->Text(), QStringLiteral("河北省唐山市"));
    QCOMPARE(f.combo->Entries().size(), 34 + 333);
}

void usrComboTest::loadsNothingWhileNobodyIsLoggedIn()
{
    Form f(false);
    f.show();
    QVERIFY(f.combo->Entries().isEmpty());
    QVERIFY(!CurrentDbExists());
}

void usrComboTest::emptySecondColumnGivesAnEmptyEntry()
{
    Form f(true, "Select ID, [申请单位名称] From 基本情况表");
    RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表");
    for (const QVariant &name : {QVariant("甲公司"), QVariant(), QVariant("乙公司")}) {
        rs->AddNew();
        rs->Collect("申请单位名称", name);
        rs->Update();
    }
    f.show();
    // The list keeps whatever order the query gives; sorted here to compare.
    QStringList entries = f.combo->Entries();
    entries.sort();
    QCOMPARE(entries, (QStringList{"", "乙公司", "甲公司"}));
    QCOMPARE(f.combo->comboBox()->count(), 3);
}

void usrComboTest::enterMovesOnUnlessTheHostKeepsIt()
{
    Form f;
    f.show();
    QStringList events;
    bool keep = false;
    connect(f.combo, &usrCombo::KeyPress, this, [&](short &ascii) {
        events << QString::number(ascii);
        if (keep && ascii == 13)
            ascii = 0;
    });
    QComboBox *box = f.combo->comboBox();
    f.combo->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, "b");
    QCOMPARE(f.combo->Text(), QStringLiteral("b"));
    keep = true;
    QTest::keyClick(box, Qt::Key_Return);
    QTest::qWait(20);
    QVERIFY(box->hasFocus());
    keep = false;
    f.combo->setText("北京市");
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(f.after->hasFocus());
    QCOMPARE(events, (QStringList{"98", "13", "13"}));
}

void usrComboTest::alwaysThreeHundredTwipsHigh()
{
    Form f;
    f.show();
    f.combo->resize(200, TwipsToPixels(500));
    QCOMPARE(f.combo->height(), TwipsToPixels(300));
    QCOMPARE(f.combo->comboBox()->width(), 200);
}

PELLONAR_TEST(usrComboTest)
#include "usrComboTest.moc"
