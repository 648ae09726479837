/*
 * Drives the UsrText field with real focus changes and key events and checks what its inner text
 * box then shows. Form puts three fields in one window, so focus can enter a field, leave it and
 * move on with Enter. The window has to be active before focus means anything, and effects that
 * may arrive later through the event loop are awaited with the QTRY macros. Where nothing is
 * expected to happen, a test waits a little first and then looks.
 */
#include "TestMain.h"

#include "Helpers.h"
#include "UsrText.h"

#include <QLineEdit>
#include <QTest>

namespace {
// A window with three fields in a row, shown and active.
struct Form {
    // The window is declared before the fields because they are created with it as parent. It also
    // deletes them, so the pointers need no cleanup. The fields are created in the order in which
    // Enter is expected to move through them.
    QWidget window;
    UsrText *first = new UsrText(&window);
    UsrText *second = new UsrText(&window);
    UsrText *third = new UsrText(&window);
    Form()
    {
        first->setObjectName("first");
        second->setObjectName("second");
        third->setObjectName("third");
        first->setGeometry(0, 0, 100, 20);
        second->setGeometry(0, 30, 100, 20);
        third->setGeometry(0, 60, 100, 20);
        window.show();
        QApplication::setActiveWindow(&window);
        // This only warns: a test that needs the focus then fails at its own check.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the form did not become active");
    }
};

// Base is the palette colour that a line edit paints behind its text.
QColor background(UsrText *field)
{
    return field->textBox()->palette().color(QPalette::Base);
}
}  // namespace

class UsrTextTest : public QObject
{
    Q_OBJECT
private slots:
    void defaultsSelectAndHighlightOnEntry();
    void enterMovesOnAfterTheEvents_data();
    void enterMovesOnAfterTheEvents();
    void styleZeroKeepsTheCaret();
    void aLongValueShowsItsStart();
    void highlightCanBeSwitchedOff();
    void hostCanKeepACharacterOut();
    void hostCanReplaceACharacter();
    void neverLowerThanItsMinimum();
    void passwordCharacterHidesTheText();
};

void UsrTextTest::defaultsSelectAndHighlightOnEntry()
{
    Form f;
    QCOMPARE(f.first->isStyle(), 2);
    QCOMPARE(f.first->Text(), QStringLiteral("Text1"));
    // The colour is stored with red in the lowest byte: 236 + 231 * 256 + 222 * 65536 = 14608364,
    // the QColor compared below.
    QCOMPARE(f.first->isColorGetFocus(), 14608364u);
    f.second->setText("北京安泰");
    f.second->setFocus();
    QTRY_VERIFY(f.second->textBox()->hasFocus());
    QTRY_COMPARE(f.second->textBox()->selectedText(), QStringLiteral("北京安泰"));
    QCOMPARE(background(f.second), QColor(236, 231, 222));
    f.third->setFocus();
    QTRY_VERIFY(f.third->textBox()->hasFocus());
    QCOMPARE(background(f.second), ColorFromValue(UsrText::kWindowBackground));
    // A field with its own background keeps the window colour once it has had the focus.
    f.first->setBackColor(0x00FFFF);
    f.first->setFocus();
    f.third->setFocus();
    QTRY_COMPARE(background(f.first), ColorFromValue(UsrText::kWindowBackground));
}

// Styles 0 and 2 pass the focus on with Enter, while 1 and 3 keep it.
void UsrTextTest::enterMovesOnAfterTheEvents_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("movesOn");
    QTest::newRow("0") << 0 << true;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("2") << 2 << true;
    QTest::newRow("3") << 3 << false;
}

// Enter reaches the host as three signals in a fixed order, and the focus moves only when all
// three are done. A handler can therefore still work with the field that was left by Enter.
void UsrTextTest::enterMovesOnAfterTheEvents()
{
    QFETCH(int, style);
    QFETCH(bool, movesOn);
    Form f;
    f.first->setIsStyle(style);
    QStringList events;
    connect(f.first, &UsrText::KeyDown, this, [&](short &code, short &) { events << QString("KeyDown %1").arg(code); });
    connect(f.first, &UsrText::EnterClick, this, [&] {
        events << "EnterClick";
        // QVERIFY returns from the lambda only. The failure is recorded, but the test body goes
        // on.
        QVERIFY(f.first->textBox()->hasFocus());  // the focus moves only after the handling
    });
    connect(f.first, &UsrText::KeyPress, this, [&](short &ascii) { events << QString("KeyPress %1").arg(ascii); });
    f.first->setFocus();
    QTRY_VERIFY(f.first->textBox()->hasFocus());
    QTest::keyClick(f.first->textBox(), Qt::Key_Return);
    QCOMPARE(events, (QStringList{"KeyDown 13", "EnterClick", "KeyPress 13"}));
    if (movesOn)
        QTRY_VERIFY(f.second->textBox()->hasFocus());
    else {
        // A focus change that came late would go unseen without this wait.
        QTest::qWait(20);
        QVERIFY(f.first->textBox()->hasFocus());
    }
}

// Style 0 differs from the default style 2 in what happens on entry: nothing is selected and the
// caret stays at position 2, where it was put before the field had the focus.
void UsrTextTest::styleZeroKeepsTheCaret()
{
    Form f;
    f.second->setIsStyle(0);
    f.second->setText("煤矿机械");
    f.second->textBox()->setCursorPosition(2);
    f.second->setFocus();
    QTRY_VERIFY(f.second->textBox()->hasFocus());
    QTest::qWait(20);
    QVERIFY(!f.second->textBox()->hasSelectedText());
    QCOMPARE(f.second->textBox()->cursorPosition(), 2);
}

void UsrTextTest::aLongValueShowsItsStart()
{
    // A name longer than its box reads from its beginning, not "…有限公司" cut at the front.
    Form f;
    f.second->setText("立信集团有限公司北京分公司第一营业部");
    QCOMPARE(f.second->textBox()->cursorPosition(), 0);
    // The caret is at position 0, so its place on screen tells whether the text is scrolled. In
    // the left quarter of the box, the start of the text is visible.
    QVERIFY(f.second->textBox()->inputMethodQuery(Qt::ImCursorRectangle).toRect().left()
            < f.second->textBox()->width() / 4);
}

// With the switch off the entry colour is never applied, so the background is the same before and
// after.
void UsrTextTest::highlightCanBeSwitchedOff()
{
    Form f;
    f.second->setIsChangeColorGetFocus(false);
    const QColor before = background(f.second);
    f.second->setFocus();
    QTRY_VERIFY(f.second->textBox()->hasFocus());
    QCOMPARE(background(f.second), before);
}

// KeyPress passes the character by reference and the field uses what the handler leaves there.
// Setting it to 0 drops the character.
void UsrTextTest::hostCanKeepACharacterOut()
{
    Form f;
    // The default text Text1 is cleared so that the field ends up with the typed characters only.
    f.first->setText("");
    connect(f.first, &UsrText::KeyPress, this, [](short &ascii) {
        if (ascii == '\'')
            ascii = 0;
    });
    f.first->setFocus();
    QTRY_VERIFY(f.first->textBox()->hasFocus());
    QTest::keyClicks(f.first->textBox(), "O'Neil");
    QCOMPARE(f.first->Text(), QStringLiteral("ONeil"));
}

// A changed code is typed in place of the original: b is 98, and 98 - 97 + 65 gives 66, B. The
// digit is outside the range and passes unchanged.
void UsrTextTest::hostCanReplaceACharacter()
{
    Form f;
    f.first->setText("");
    connect(f.first, &UsrText::KeyPress, this, [](short &ascii) {
        if (ascii >= 'a' && ascii <= 'z')
            ascii = short(ascii - 'a' + 'A');
    });
    f.first->setFocus();
    QTRY_VERIFY(f.first->textBox()->hasFocus());
    QTest::keyClicks(f.first->textBox(), "ab1");
    QCOMPARE(f.first->Text(), QStringLiteral("AB1"));
}

// A height below 300 twips is raised to that minimum, and the text box always fills the resulting
// size. Above the minimum the requested size is kept.
void UsrTextTest::neverLowerThanItsMinimum()
{
    Form f;
    f.first->resize(200, TwipsToPixels(200));
    QCOMPARE(f.first->height(), TwipsToPixels(300));
    QCOMPARE(f.first->textBox()->geometry(), QRect(0, 0, 200, TwipsToPixels(300)));
    f.first->resize(150, 40);
    QCOMPARE(f.first->textBox()->geometry(), QRect(0, 0, 150, 40));
}

// Only the display is masked: Text() still returns what was set. An empty password character
// brings the normal display back.
void UsrTextTest::passwordCharacterHidesTheText()
{
    Form f;
    f.second->setPasswordChar("*");
    f.second->setText("秘密");
    QCOMPARE(f.second->textBox()->echoMode(), QLineEdit::Password);
    QCOMPARE(f.second->textBox()->displayText(), QStringLiteral("**"));
    QCOMPARE(f.second->Text(), QStringLiteral("秘密"));
    f.second->setPasswordChar("");
    QCOMPARE(f.second->textBox()->echoMode(), QLineEdit::Normal);
}

PELLONAR_TEST(UsrTextTest)
#include "UsrTextTest.moc"
