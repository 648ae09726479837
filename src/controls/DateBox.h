#pragma once

#include <QDateEdit>

// The date boxes of a list's date range (自, 至), which take a typed date whole: a click
// selects the part of the date under it, so that a year typed there replaces the year; typed
// over the whole text (after Ctrl+A, or a double-click), the characters are the new date, read
// as 2000-1-1 (or with "/" or ".") once they make one; a date pasted whole is taken too.
class DateBox : public QDateEdit
{
    Q_OBJECT
public:
    explicit DateBox(const QDate &date, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QDate dateOf(const QString &text);
    void showTyped();
    void endTyping();

    bool m_typing = false;
    QString m_typed;  // the characters typed over the whole text
};
