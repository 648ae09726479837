/*
 * Wraps a QLineEdit that fills the widget and watches it through an event filter. Key and mouse
 * events reach eventFilter first, which emits this widget's own signals and then either consumes
 * the event or lets the line edit have it. Focus changes recolour the background and may select
 * the text. Text and maximum length live in the line edit, while style, colours and password
 * character are kept here.
 */
#include "UsrText.h"

#include "Helpers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

short KeyCodeOf(int key)
{
    // Qt's values for these keys are the character codes themselves, so Key_A passes as 65. F keys
    // count on from 112, making F5 116. A key without a case here gives 0, and KeyDown is emitted
    // for it all the same.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return short(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return short(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return short(112 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    default:
        return 0;
    }
}

short ShiftFlagsOf(Qt::KeyboardModifiers modifiers)
{
    // The flags add up: Shift with Ctrl gives 3.
    short flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= 1;
    if (modifiers & Qt::ControlModifier)
        flags |= 2;
    if (modifiers & Qt::AltModifier)
        flags |= 4;
    return flags;
}

namespace {
short buttonFlagsOf(Qt::MouseButtons buttons)
{
    // Several buttons held during a move add up, left and right giving 3; buttons beyond these
    // three do not count.
    short flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= 1;
    if (buttons & Qt::RightButton)
        flags |= 2;
    if (buttons & Qt::MiddleButton)
        flags |= 4;
    return flags;
}
}  // namespace

UsrText::UsrText(QWidget *parent) : QWidget(parent), m_box(new QLineEdit(this))
{
    m_box->setObjectName(QStringLiteral("txtText1"));
    m_box->setText(QStringLiteral("Text1"));
    m_box->installEventFilter(this);
    // Focus given to this widget goes to the line edit, where eventFilter looks for FocusIn and
    // FocusOut.
    setFocusProxy(m_box);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(TwipsToPixels(300));
    resize(TwipsToPixels(1215), TwipsToPixels(300));
    paintBackground(m_backColor);
}

QString UsrText::Text() const
{
    return m_box->text();
}

void UsrText::setText(const QString &text)
{
    m_box->setText(text);
    // A value longer than the box shows its beginning, as a name is read.
    m_box->setCursorPosition(0);
}

void UsrText::setBackColor(quint32 color)
{
    m_backColor = color;
    paintBackground(color);
}

void UsrText::setForeColor(quint32 color)
{
    m_foreColor = color;
    // Starts from the box's present palette and changes one role, so the background colour set by
    // paintBackground stays.
    QPalette palette = m_box->palette();
    palette.setColor(QPalette::Text, ColorFromValue(color));
    m_box->setPalette(palette);
}

void UsrText::setAppearance(int appearance)
{
    m_appearance = appearance;
    m_box->setFrame(appearance != 0);
}

void UsrText::setAlignment(int alignment)
{
    m_alignment = alignment;
    const Qt::Alignment horizontal = alignment == 1 ? Qt::AlignRight
        : alignment == 2                            ? Qt::AlignHCenter
                                                    : Qt::AlignLeft;
    m_box->setAlignment(horizontal | Qt::AlignVCenter);
}

void UsrText::setPasswordChar(const QString &character)
{
    // Only the first character counts, and the style sheet takes it as a code number: "*" gives
    // 42. An empty text also removes the sheet, which serves nothing else.
    m_passwordChar = character.left(1);
    if (m_passwordChar.isEmpty()) {
        m_box->setEchoMode(QLineEdit::Normal);
        m_box->setStyleSheet(QString());
    } else {
        m_box->setEchoMode(QLineEdit::Password);
        m_box->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(m_passwordChar.at(0).unicode()));
    }
}

int UsrText::MaxLength() const
{
    return m_box->maxLength();
}

void UsrText::setMaxLength(int length)
{
    m_box->setMaxLength(length);
}

void UsrText::paintBackground(quint32 color)
{
    QPalette palette = m_box->palette();
    palette.setColor(QPalette::Base, ColorFromValue(color));
    m_box->setPalette(palette);
}

void UsrText::moveToNextField()
{
    // The Tab keystroke: the focus moves on once this key's handling is over.
    QPointer<UsrText> self(this);
    // The focus is tested when the timer fires: if a host has already moved it in EnterClick or
    // KeyPress, that choice stands and no field is skipped.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_box->hasFocus())
            MoveFocusToNextInput(self->m_box);
    });
}

bool UsrText::handleKeyPress(QKeyEvent *event)
{
    short keyCode = KeyCodeOf(event->key());
    short shift = ShiftFlagsOf(event->modifiers());
    emit KeyDown(keyCode, shift);

    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = event->text();
    // Arrows, F keys and control combinations type nothing printable: they get KeyDown but no
    // KeyPress and go on to the line edit. Backspace counts as a character, with code 8.
    const bool isCharacter =
        isEnter || (!typed.isEmpty() && (typed.at(0).isPrint() || typed.at(0) == QLatin1Char('\b')));
    if (!isCharacter)
        return false;
    short keyAscii = isEnter ? 13 : short(typed.at(0).unicode());
    // moveToNextField only queues the move, so the field still has the focus when EnterClick goes
    // out. For Enter, EnterClick comes before KeyPress.
    if (keyAscii == 13) {
        if (m_style == 0 || m_style == 2)
            moveToNextField();
        emit EnterClick();
    }
    // The argument is read back after the signal: 0 swallows the key, and another code replaces
    // the typed character, except for Enter.
    emit KeyPress(keyAscii);
    if (keyAscii == 0)
        return true;  // the host kept the character out
    if (!isEnter && keyAscii != short(typed.at(0).unicode())) {
        // The host replaced the character: type that one instead.
        QKeyEvent replaced(QEvent::KeyPress, 0, event->modifiers(), QString(QChar(char16_t(keyAscii))));
        // This event passes the filter again, so the host sees KeyPress once more with the new
        // code. A host that turns a into A leaves A alone the second time, and the character then
        // reaches the box.
        QApplication::sendEvent(m_box, &replaced);
        return true;
    }
    return false;
}

bool UsrText::handleMouse(QMouseEvent *event, void (UsrText::*signal)(short &, short &, float &, float &))
{
    // A move has no button of its own, so the held ones are taken; press and release name the
    // button that caused them.
    short button = buttonFlagsOf(event->type() == QEvent::MouseMove ? event->buttons() : event->button());
    short shift = ShiftFlagsOf(event->modifiers());
    float x = float(PixelsToTwips(int(event->position().x())));
    float y = float(PixelsToTwips(int(event->position().y())));
    emit(this->*signal)(button, shift, x, y);
    return false;
}

bool UsrText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_box)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        if (m_changeColor)
            paintBackground(m_focusColor);
        // The focus coming back with its window (activated again, or restored from maximized)
        // is no entry into the field: the caret stays where the user left it.
        if ((m_style == 1 || m_style == 2)
            && static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason) {
            // After the click that brought the focus has placed the caret.
            QTimer::singleShot(0, m_box, [box = m_box] {
                if (box->hasFocus())
                    box->selectAll();
            });
            // Selecting at once serves entry by keyboard; the queued selection above repeats it
            // after a click has placed the caret, unless the focus has left by then.
            m_box->selectAll();
        }
        break;
    case QEvent::FocusOut:
        if (m_changeColor)
            paintBackground(kWindowBackground);
        break;
    case QEvent::KeyPress:
        return handleKeyPress(static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        short keyCode = KeyCodeOf(key->key());
        short shift = ShiftFlagsOf(key->modifiers());
        emit KeyUp(keyCode, shift);
        break;
    }
    case QEvent::MouseButtonPress:
        return handleMouse(static_cast<QMouseEvent *>(event), &UsrText::MouseDown);
    case QEvent::MouseMove:
        return handleMouse(static_cast<QMouseEvent *>(event), &UsrText::MouseMove);
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        handleMouse(mouse, &UsrText::MouseUp);
        // A click is a left release inside the box; releasing outside gives MouseUp alone.
        if (mouse->button() == Qt::LeftButton && m_box->rect().contains(mouse->position().toPoint()))
            emit Click();
        break;
    }
    case QEvent::MouseButtonDblClick:
        emit DblClick();
        break;
    default:
        break;
    }
    // The base answer is false, so the events that get here go on to the line edit.
    return QWidget::eventFilter(watched, event);
}

void UsrText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_box->setGeometry(0, 0, width(), height());
}
