#pragma once

#include "records/Recordset.h"

#include <QWidget>

class CompanyPanel;
class EditGuard;
class QTableView;
class RecordsetModel;
class usrBar;

// Where the office registers applicant companies: every company in a grid, the selected one
// in the panel of fields, and the record toolbar to add, edit, delete and save.
class frmCompanyReg : public QWidget
{
    Q_OBJECT
public:
    explicit frmCompanyReg(QWidget *parent = nullptr);

    void LoadData();
    CompanyPanel *panel() const { return m_panel; }
    usrBar *toolbar() const { return m_toolbar; }
    QTableView *grid() const { return m_dg; }
    RecordsetPtr rsCompany() const { return m_rsCompany; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows what other windows and workstations change, and holds the edited company.
    void followDatabase();
    void saveCompany();
    void deleteCurrentCompany();

    CompanyPanel *m_panel;
    usrBar *m_toolbar;
    QTableView *m_dg;
    RecordsetModel *m_model;
    EditGuard *m_guard;
    RecordsetPtr m_rsCompany;
    bool m_layoutRestored = false;
};
