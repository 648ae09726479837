#include "DateBox.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {
bool isDateCharacter(const QString &text)
{
    return text.size() == 1 && (text.at(0).isDigit() || QStringLiteral("-/.").contains(text.at(0)));
}
}  // namespace

DateBox::DateBox(const QDate &date, QWidget *parent) : QDateEdit(date, parent)
{
    lineEdit()->installEventFilter(this);
}

QDate DateBox::dateOf(const QString &text)
{
    static const QRegularExpression separator(QStringLiteral("[-/.]"));
    const QStringList parts = text.trimmed().split(separator);
    if (parts.size() != 3 || parts[0].size() != 4)
        return {};
    return QDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
}

void DateBox::showTyped()
{
    // The date editor would read each character as a part of the date shown; the text typed
    // is shown as it is, and the date follows once the text makes one.
    const QSignalBlocker quiet(lineEdit());
    const QDate date = dateOf(m_typed);
    if (date.isValid() && date >= minimumDate() && date <= maximumDate())
        setDate(date);
    lineEdit()->setText(m_typed);
}

void DateBox::endTyping()
{
    if (!m_typing)
        return;
    m_typing = false;
    // The box shows its date again in its own form (what was typed and made no date is gone).
    const QDate kept = date();
    {
        const QSignalBlocker quiet(this);
        setDate(kept == maximumDate() ? kept.addDays(-1) : kept.addDays(1));
    }
    setDate(kept);
}

void DateBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        const QDate pasted = dateOf(QApplication::clipboard()->text());
        if (pasted.isValid())
            setDate(pasted);
        event->accept();
        return;
    }
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const QLineEdit *box = lineEdit();
    const bool wholeSelected = !box->text().isEmpty() && box->selectedText() == box->text();
    if (!command && isDateCharacter(event->text()) && (m_typing || wholeSelected)) {
        if (!m_typing)
            m_typed.clear();
        m_typing = true;
        m_typed += event->text();
        showTyped();
        event->accept();
        return;
    }
    if (m_typing && event->key() == Qt::Key_Backspace) {
        m_typed.chop(1);
        showTyped();
        event->accept();
        return;
    }
    endTyping();
    QDateEdit::keyPressEvent(event);
}

void DateBox::focusOutEvent(QFocusEvent *event)
{
    endTyping();
    QDateEdit::focusOutEvent(event);
}

bool DateBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        endTyping();
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease && !lineEdit()->hasSelectedText()) {
        // A click (not a drag) selects the part of the date it landed in.
        const bool handled = QDateEdit::eventFilter(watched, event);
        setSelectedSection(currentSection());
        return handled;
    }
    return QDateEdit::eventFilter(watched, event);
}
