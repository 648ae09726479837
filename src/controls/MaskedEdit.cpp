/*
 * Keeps digits at fixed places in a masked line edit, so that a gap between them survives being
 * read and shown again. value() turns prompt characters into blanks, and setValue() types each
 * digit back at its own index. Both event handlers let QLineEdit act first and then correct the
 * caret through placeToTypeAt().
 */
#include "MaskedEdit.h"

#include <QFocusEvent>
#include <QMouseEvent>

namespace {
// The mask's prompt: what follows ';', else a blank.
QChar promptOf(const QString &inputMask)
{
    // "999999;_" gives '_'; a mask without ';', or with nothing after it, gives a blank.
    const qsizetype semicolon = inputMask.lastIndexOf(QLatin1Char(';'));
    return semicolon >= 0 && semicolon + 1 < inputMask.size() ? inputMask.at(semicolon + 1) : QLatin1Char(' ');
}
}  // namespace

MaskedEdit::MaskedEdit(const QString &inputMask, QWidget *parent) : QLineEdit(parent)
{
    setInputMask(inputMask);
}

void MaskedEdit::setValue(const QString &value)
{
    // Emptied first, so that positions the value leaves blank do not keep old digits. For "12 4"
    // the 4 is then inserted at position 3 and position 2 stays open.
    setText(QString());
    if (!fitsThePositions(value)) {
        setText(value);
        return;
    }
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char(' '))
            continue;
        setCursorPosition(int(i));
        insert(QString(value.at(i)));
    }
    // insert() counts as editing; showing a value should not.
    setModified(false);
    setCursorPosition(0);
}

QString MaskedEdit::value() const
{
    const QChar prompt = promptOf(inputMask());
    QString shown = displayText();
    shown.replace(prompt, QLatin1Char(' '));
    while (shown.endsWith(QLatin1Char(' ')))
        shown.chop(1);
    return shown;
}

int MaskedEdit::firstFreePosition() const
{
    const QChar prompt = promptOf(inputMask());
    const QString shown = displayText();
    qsizetype end = shown.size();
    while (end > 0 && (shown.at(end - 1) == prompt || shown.at(end - 1) == QLatin1Char(' ')))
        --end;
    return int(end);
}

bool MaskedEdit::fitsThePositions(const QString &value) const
{
    // The displayed text includes the prompts, so its length is the number of positions.
    if (value.size() > displayText().size())
        return false;
    for (const QChar c : value)
        if (!c.isDigit() && c != QLatin1Char(' '))
            return false;
    return true;
}

int MaskedEdit::placeToTypeAt() const
{
    const int free = firstFreePosition();
    return free >= displayText().size() ? 0 : free;
}

void MaskedEdit::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    // A click among the typed digits keeps its caret; only one beyond them is moved.
    if (event->button() == Qt::LeftButton && !hasSelectedText() && cursorPosition() >= firstFreePosition()
        && cursorPosition() != placeToTypeAt())
        setCursorPosition(placeToTypeAt());
}

void MaskedEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    const bool byKey = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byKey && !hasSelectedText())
        setCursorPosition(placeToTypeAt());
}
