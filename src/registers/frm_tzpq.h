#pragma once

#include "records/Recordset.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShortcut;

// The sign-off book of the eight notices an applicant unit may be sent: one record a unit,
// shown as a printed-form table of eight rows, with its own buttons to add, find, change and
// delete records.
class frm_tzpq : public QWidget
{
    Q_OBJECT
public:
    explicit frm_tzpq(QWidget *parent = nullptr);

    static constexpr int kNotices = 8;
    // The value of 通知方式n for row n with the chosen ways (empty when none is chosen).
    static QString NotificationMethods(int row, bool email, bool collect, bool post);

    RecordsetPtr records() const { return m_records; }

    void AddClicked();
    void ConfirmAddClicked();
    void FindClicked();
    void ChangeClicked();
    void DeleteClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void showCurrent();
    bool hasCurrentRecord() const;
    bool adding() const;
    void writeBoundBoxes();
    bool storeCurrent();
    bool keepOrDropEdits();
    void setBrowsing();
    int plainMessage(const QString &text, const QString &title, int style);

    RecordsetPtr m_records;
    QLineEdit *m_unit;
    QLineEdit *m_address;
    QList<QPair<QLineEdit *, QString>> m_bound;  // box and its column
    QRadioButton *m_yes[kNotices];
    QRadioButton *m_no[kNotices];
    QCheckBox *m_ways[kNotices][3];
    QPushButton *m_add, *m_confirm, *m_find, *m_change, *m_delete, *m_exit;
    QShortcut *m_escape = nullptr;
    bool m_edited = false;
};
