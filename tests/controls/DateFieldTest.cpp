#include "TestMain.h"

#include "DateField.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {
// A date picker between two text boxes, as in a register's form.
struct Form {
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    DateField *date = new DateField(&window);
    QLineEdit *after = new QLineEdit(&window);
    Form()
    {
        before->setGeometry(0, 0, 150, 24);
        date->setGeometry(0, 30, 150, 24);
        after->setGeometry(0, 60, 150, 24);
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the form did not become active");
    }
    // Into the picker with Tab from the box before it, as a user comes to it.
    void tabIntoDate()
    {
        QTest::mouseClick(before, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
};
}  // namespace

class DateFieldTest : public QObject
{
    Q_OBJECT
private slots:
    void tabLeavesTheField_data();
    void tabLeavesTheField();
    void anEmptiedDateIsEmpty_data();
    void anEmptiedDateIsEmpty();
};

void DateFieldTest::anEmptiedDateIsEmpty_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("leave");
    QTest::newRow("Delete, then Tab") << int(Qt::Key_Delete) << true;
    QTest::newRow("Backspace, then Tab") << int(Qt::Key_Backspace) << true;
    QTest::newRow("Delete, still in the field") << int(Qt::Key_Delete) << false;
}

// The user selects the whole date and deletes it: the field shows nothing and gives no date,
// whether the user leaves it or the record is saved with the focus still in it.
void DateFieldTest::anEmptiedDateIsEmpty()
{
    QFETCH(int, key);
    QFETCH(bool, leave);
    Form form;
    form.date->setValue(QDate(2006, 1, 17));
    form.tabIntoDate();
    QCOMPARE(QApplication::focusWidget(), form.date);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    if (leave) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.after);
    }
    QCOMPARE(form.date->text().trimmed(), QString());
    QVERIFY(form.date->isEmpty());
    QCOMPARE(form.date->value(), QVariant());
    // The arrow key makes it a date again, starting from today.
    form.tabIntoDate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(form.date->value(), QVariant(QDate::currentDate()));
}

void DateFieldTest::tabLeavesTheField_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("forward");
    QTest::newRow("a date, Tab") << QVariant(QDate(1965, 9, 10)) << true;
    QTest::newRow("a date, Shift+Tab") << QVariant(QDate(1965, 9, 10)) << false;
    QTest::newRow("empty, Tab") << QVariant() << true;
    QTest::newRow("empty, Shift+Tab") << QVariant() << false;
}

// Tab and Shift+Tab go to the next and the previous field from whichever part of the date the
// cursor is in, so what is typed next goes there and the date stays as it was.
void DateFieldTest::tabLeavesTheField()
{
    QFETCH(QVariant, value);
    QFETCH(bool, forward);
    Form form;
    form.date->setValue(value);
    form.tabIntoDate();
    QCOMPARE(QApplication::focusWidget(), form.date);
    if (forward)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QLineEdit *next = forward ? form.after : form.before;
    QCOMPARE(QApplication::focusWidget(), next);
    QTest::keyClicks(QApplication::focusWidget(), "01");
    QCOMPARE(form.date->value(), value);
    QVERIFY(next->text().endsWith("01"));

    // In the day, the last part, after moving there with the arrow keys: Shift+Tab leaves too.
    if (!value.isNull()) {
        form.tabIntoDate();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), form.before);
        QCOMPARE(form.date->value(), value);
    }
}

PELLONAR_TEST(DateFieldTest)
#include "DateFieldTest.moc"
