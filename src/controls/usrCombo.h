#pragma once

#include "queries/PlaceQueries.h"
#include "records/Recordset.h"

#include <QVariant>
#include <QWidget>

class ComboEntries;
class QComboBox;

// The look-up field: an editable combo box whose list is filled from a query (the second
// column of each row) each time the field is shown, and which refuses, when the user leaves
// it, a text that does not occur in that list. Enter moves on to the next field. The list
// follows the database while the field is open. A long list (the companies of a department)
// shows its first rows at once and reads the rest from the event loop, as the grids do; the
// field takes keys meanwhile, and leaving it checks the whole list.
class usrCombo : public QWidget
{
    Q_OBJECT
public:
    explicit usrCombo(QWidget *parent = nullptr);

    QString DataSource() const { return m_dataSource; }
    // Stores the query only; the list is filled from it the next time the field is shown.
    void setDataSource(const QString &query) { m_dataSource = query; }
    QString Text() const;
    // A text the host sets stays shown after the list is filled.
    void setText(const QString &text);
    QStringList Entries() const;
    // Whether the list is still being read.
    bool IsLoadingList() const;
    QComboBox *comboBox() const { return m_combo; }

    // The reference text of the check: every entry followed by "|", and one empty entry more.
    static QString ReferenceText(const QStringList &entries);
    static bool IsAccepted(const QString &text, const QStringList &entries);

    // Fills the list from DataSource (nothing while nobody is logged in).
    void FillList();
    // Whether the list follows the database (on by default); switched on again, it shows at
    // once what changed while it stood still.
    void SetFollowing(bool on);

signals:
    void Click();
    void DblClick();
    void KeyDown(short &KeyCode, short &Shift);
    void KeyPress(short &KeyAscii);
    void KeyUp(QVariant &KeyCode, QVariant &Shift);
    // The focus left the field with an accepted text.
    void LostFocus();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool checkOnLeaving();
    bool acceptsShownText();
    bool handleKeyPress(QKeyEvent *event);
    // The list shows anew (its query gave other rows): what the user typed stays, with the
    // cursor where it was.
    void keepTypedText();
    void restoreTypedText();

    QComboBox *m_combo;
    QString m_dataSource = PlaceQueries::forCombo();
    bool m_textSetByHost = false;
    bool m_refusing = false;
    bool m_following = true;
    ComboEntries *m_entries;
    QString m_typed;
    int m_typedCursor = 0;
};
