#include "TestMain.h"

#include "Companies.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "usrCombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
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
    // Shown as its window opens, before the event loop has had a turn (so that no build is
    // quick enough to have read a long list already).
    void showAtOnce()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        combo->setFocus();
    }
    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the form did not become active");
    }
    QLineEdit *edit() { return combo->comboBox()->lineEdit(); }
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, combo->comboBox(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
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
    void longListTakesKeysWhileItLoads();
    void leavingMidLoadChecksTheWholeList();
};

void usrComboTest::referenceTextAcceptsPartsOfEntries_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    const QStringList cities{"北京", "上海"};
    QTest::newRow("whole entry") << cities << "北京" << true;
    QTest::newRow("part of an entry") << cities << "京" << true;
    // The text is looked for in the entries joined into one string: "北京|上" is found in "北京|上海||",
    // so a match may even cross the border between two entries.
    QTest::newRow("across two entries") << cities << "北京|上" << true;
    QTest::newRow("not there") << cities << "广州" << false;
    // An empty text is accepted even when there are no entries, so a user can leave the field
    // blank.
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
    // Polled, since the focus may come back after the call that moved it away. The wrong text
    // stays for the user to correct, and LostFocus is not raised.
    QTRY_VERIFY(f.combo->comboBox()->hasFocus());
    QCOMPARE(f.combo->Text(), QStringLiteral("火星市"));
    QCOMPARE(left, 0);
    // Part of an entry is enough, so this text passes: the focus stays with the next field,
    // LostFocus comes once and no second message appears.
    f.leaveWith("山西省太原");
    QTRY_VERIFY(f.after->hasFocus());
    QCOMPARE(f.program.platform().messages().size(), 1);
    QCOMPARE(left, 1);
}

void usrComboTest::fillsFromTheSecondColumnEachTimeShown()
{
    Form f;
    f.show();
    // The 34 provinces and 333 places below them, taken from the second column; the first one is
    // the ID.
    QCOMPARE(f.combo->Entries().size(), 34 + 333);
    QCOMPARE(f.combo->Entries().first(), QStringLiteral("北京市"));
    QVERIFY(f.combo->Text().isEmpty());  // never the designed "Combo1"
    f.combo->setDataSource("Select ID, City From tblCity Where City like '山西%'");
    QCOMPARE(f.combo->Entries().size(), 34 + 333);  // not until shown again
    // Hiding and showing makes the control read its source again. The 12 entries are 山西省 itself
    // and its 11 cities.
    f.combo->hide();
    f.combo->show();
    QCOMPARE(f.combo->Entries().size(), 12);
}

void usrComboTest::hostTextSurvivesTheFill()
{
    Form f;
    // Set before the first show, so the fill that follows must leave the text alone.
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
    // Showing the control must not open a database on its own account.
    QVERIFY(!CurrentDbExists());
}

void usrComboTest::emptySecondColumnGivesAnEmptyEntry()
{
    Form f(true, "Select ID, [申请单位名称] From 基本情况表");
    RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表");
    // The middle company has a null name. It has to become an empty entry and not be dropped, so
    // that the list keeps one entry for each record.
    for (const QVariant &name : {QVariant("甲公司"), QVariant(), QVariant("乙公司")}) {
        rs->AddNew();
        rs->Collect("申请单位名称", name);
        rs->Update();
    }
    f.show();
    // The list keeps whatever order the query gives; sorted here to compare.
    QStringList entries = f.combo->Entries();
    // Sorting goes by character code, which puts the empty entry first and 乙 before 甲.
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
    // The host gets the key by reference and can change it. Setting it to 0 swallows the key, so
    // Return no longer moves the focus.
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
    // Gives a focus change time to happen before the next line claims that there was none.
    QTest::qWait(20);
    QVERIFY(box->hasFocus());
    keep = false;
    // The "b" typed above is not in the list and would hold the focus here, so a valid entry is
    // needed to show that Return moves on.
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
    // The height given by the host is ignored: 500 twips become 300. The width is taken over and
    // passed to the inner box.
    QCOMPARE(f.combo->height(), TwipsToPixels(300));
    QCOMPARE(f.combo->comboBox()->width(), 200);
}

namespace {
constexpr int kManyCompanies = 3000;
const QString kCompanyNames = QStringLiteral("Select ID, [申请单位名称] From 基本情况表 Order By ID");
}  // namespace

void usrComboTest::longListTakesKeysWhileItLoads()
{
    Form f(true, kCompanyNames);
    addNumberedCompanies(kManyCompanies);
    f.showAtOnce();
    // The first companies are there at once, the rest is read from the event loop.
    QVERIFY(f.combo->IsLoadingList());
    QVERIFY(f.combo->comboBox()->count() >= 100);
    QVERIFY(f.combo->comboBox()->count() < kManyCompanies);
    QCOMPARE(f.combo->comboBox()->itemText(0), QStringLiteral("远方公司1"));
    QVERIFY(f.combo->Text().isEmpty());
    // Keys waiting in the event loop are taken before the rest of the list.
    QStringList loadingWhenTyped;
    connect(f.combo, &usrCombo::KeyPress, this,
            [&](short &) { loadingWhenTyped << (f.combo->IsLoadingList() ? "loading" : "loaded"); });
    for (const QString &typed : {QStringLiteral("远"), QStringLiteral("方")})
        QCoreApplication::postEvent(f.combo->comboBox(), new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, typed));
    QTRY_COMPARE(loadingWhenTyped.size(), 2);
    QCOMPARE(loadingWhenTyped, (QStringList{"loading", "loading"}));
    QCOMPARE(f.edit()->text().left(2), QStringLiteral("远方"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.combo->IsLoadingList(), 60000);
    QCOMPARE(f.combo->comboBox()->count(), kManyCompanies);
    QCOMPARE(f.combo->comboBox()->itemText(kManyCompanies - 1), QStringLiteral("远方公司%1").arg(kManyCompanies));
    // The rows arriving left the typed text and the caret alone.
    QCOMPARE(f.edit()->text().left(2), QStringLiteral("远方"));
    // The arrow keys pick from the whole list, the last company too.
    QTest::keyClick(f.combo->comboBox(), Qt::Key_End);
    QTest::keyClick(f.combo->comboBox(), Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(f.combo->comboBox()->view()->isVisible());
    QTest::keyClick(f.combo->comboBox()->view(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(f.combo->comboBox()->view(), Qt::Key_Return);
    QCOMPARE(f.combo->Text(), QStringLiteral("远方公司%1").arg(kManyCompanies));
    QVERIFY(f.program.platform().messages().isEmpty());
}

void usrComboTest::leavingMidLoadChecksTheWholeList()
{
    // A company the rows read so far do not hold: the rest is read, and it is accepted.
    {
        Form f(true, kCompanyNames);
        addNumberedCompanies(kManyCompanies);
        int left = 0;
        connect(f.combo, &usrCombo::LostFocus, this, [&left] { ++left; });
        f.showAtOnce();
        QVERIFY(f.combo->IsLoadingList());
        f.type(QStringLiteral("远方公司2999"));
        f.after->setFocus();
        QVERIFY(f.after->hasFocus());
        QCOMPARE(left, 1);
        QVERIFY(!f.combo->IsLoadingList());
        QVERIFY(f.program.platform().messages().isEmpty());
    }
    // A name no company has is refused once every entry was looked at, also one that
    // would join two entries only with a separator typed ("|").
    for (const QString &unknown : {QStringLiteral("火星公司"), QStringLiteral("远方公司1|远方公司3")}) {
        Form f(true, kCompanyNames);
        addNumberedCompanies(kManyCompanies);
        f.showAtOnce();
        QVERIFY(f.combo->IsLoadingList());
        f.type(unknown);
        f.after->setFocus();
        QCOMPARE(f.program.platform().messages(), QStringList{"输入数据不正确,请确认!"});
        QTRY_VERIFY(f.combo->comboBox()->hasFocus());
        QCOMPARE(f.combo->Text(), unknown);
        QVERIFY(!f.combo->IsLoadingList());
    }
}

PELLONAR_TEST(usrComboTest)
#include "usrComboTest.moc"
