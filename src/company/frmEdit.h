#pragma once

#include "records/Recordset.h"

#include <QWidget>

class CompanyPanel;
class EditGuard;
class QLabel;
class QListWidget;
class QPushButton;
class usrBar;

// One company in full, opened from any list of companies: correcting its record, its
// attachments, its history, and from the rectification list putting it back to the start.
class frmEdit : public QWidget
{
    Q_OBJECT
public:
    explicit frmEdit(QWidget *parent = nullptr);

    // Shows the one editor: a new one for SelectedCompanyID, or the open one brought forward.
    // A company that is no longer stored is told and gets no editor (nullptr).
    static frmEdit *ShowEditor();

    void LoadData();
    void ResetClicked();
    CompanyPanel *panel() const { return m_panel; }
    usrBar *toolbar() const { return m_toolbar; }
    QListWidget *history() const { return m_history; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showState();
    // The company's history, newest first.
    void showHistory();
    void placePrintButtons();
    // Shows what other windows and workstations change, and holds the edited company.
    void followDatabase();

    CompanyPanel *m_panel;
    usrBar *m_toolbar;
    QLabel *m_lblState;
    QPushButton *m_reset;
    QListWidget *m_history;
    RecordsetPtr m_rsCompany;
    EditGuard *m_guard = nullptr;
};
