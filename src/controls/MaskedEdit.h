#pragma once

#include <QLineEdit>

// A box of digit positions behind an input mask (the post code's "999999;_"), as a masked edit
// box behaves: a click past what was typed puts the caret at the first free position, as the
// focus arriving does, so typing fills the box from its start; in a full box both put it at
// the start, so typing writes over the digits there; and every digit keeps its position when
// the value is read and shown again (a blank position reads as a space).
class MaskedEdit : public QLineEdit
{
    Q_OBJECT
public:
    MaskedEdit(const QString &inputMask, QWidget *parent = nullptr);

    // Shows a value read by value(): each digit at its position. A value the positions cannot
    // hold (letters, too long) is shown as the mask can.
    void setValue(const QString &value);
    // The positions as shown, a blank one as a space, without the blanks after the last digit.
    QString value() const;
    // The position after the last one filled: 0 in an empty box.
    int firstFreePosition() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool fitsThePositions(const QString &value) const;
    // Where typing goes on: the first free position, or the start of a full box.
    int placeToTypeAt() const;
};
