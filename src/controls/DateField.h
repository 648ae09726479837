#pragma once

#include <QDateEdit>
#include <QVariant>

// A date picker that may also be empty, for a record without that date: empty, it shows
// nothing and gives a null value, so a record read without a date is written back without
// one. Its calendar then opens on today's month, and the arrow keys start from today.
class DateField : public QDateEdit
{
    Q_OBJECT
public:
    explicit DateField(QWidget *parent = nullptr);

    // A QDate, or null (or an invalid date) for empty.
    void setValue(const QVariant &date);
    QVariant value() const;
    bool isEmpty() const;

    void stepBy(int steps) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab go to the next and previous field, as from every other field; the
    // parts of the date are reached with the arrow keys or by typing a separator.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
};
