#include "DateField.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {
// The earliest date a picker holds stands for "no date"; it is never a date of the office.
const QDate kEmpty(1752, 9, 14);
}  // namespace

DateField::DateField(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(kEmpty);
    setSpecialValueText(QStringLiteral(" "));
    setDate(kEmpty);
    calendarWidget()->installEventFilter(this);
    // A date the user deletes makes the field empty at once: the date editor would keep the
    // last whole date behind the empty text and give that back on leaving or saving.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.trimmed().isEmpty() && date() > kEmpty)
            setDate(kEmpty);
    });
}

void DateField::setValue(const QVariant &date)
{
    const QDate d = date.typeId() == QMetaType::QDate ? date.toDate() : QDate();
    setDate(d.isValid() && d > kEmpty ? d : kEmpty);
}

QVariant DateField::value() const
{
    return isEmpty() ? QVariant() : QVariant(date());
}

bool DateField::isEmpty() const
{
    return date() <= kEmpty || text().trimmed().isEmpty();
}

void DateField::stepBy(int steps)
{
    if (isEmpty()) {
        setDate(QDate::currentDate());
        return;
    }
    QDateEdit::stepBy(steps);
}

bool DateField::eventFilter(QObject *watched, QEvent *event)
{
    // The calendar of an empty picker opens on today, not on the earliest date; the picker
    // stays empty until the user chooses a day.
    if (event->type() == QEvent::Show && watched == calendarWidget() && isEmpty()) {
        QCalendarWidget *calendar = calendarWidget();
        const QSignalBlocker quiet(calendar);
        calendar->setSelectedDate(QDate::currentDate());
        calendar->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
    }
    return QDateEdit::eventFilter(watched, event);
}

bool DateField::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);  // not the date editor's move to its next part
}

void DateField::keyPressEvent(QKeyEvent *event)
{
    // The date editor keeps Tab for itself while it is empty; here it leaves the field then too.
    const bool noCommand = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (noCommand && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        event->accept();
        focusNextPrevChild(forward);
        return;
    }
    QDateEdit::keyPressEvent(event);
}
