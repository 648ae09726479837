#include "frmCompanyReg.h"

#include "CompanyPanel.h"
#include "EditGuard.h"
#include "GridQuery.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "ListOutputMenu.h"
#include "RecordsetModel.h"
#include "WindowLayout.h"
#include "records/clsCurrentDb.h"
#include "usrBar.h"
#include "queries/CompanyQueries.h"

#include <QCloseEvent>
#include <QTableView>

frmCompanyReg::frmCompanyReg(QWidget *parent)
    : QWidget(parent)
    , m_panel(new CompanyPanel(CompanyPanel::Host::Registration, this))
    , m_toolbar(new usrBar(this))
    , m_dg(new QTableView(this))
    , m_model(new RecordsetModel(this))
{
    setObjectName(QStringLiteral("frmCompanyReg"));
    setWindowTitle(QStringLiteral("企业登记"));
    setProperty("openMaximized", true);
    resize(TwipsToPixels(12075), TwipsToPixels(8415));
    m_panel->move(TwipsToPixels(120), TwipsToPixels(120));
    m_toolbar->setObjectName(QStringLiteral("usrBar1"));
    m_toolbar->move(TwipsToPixels(240), TwipsToPixels(4440));
    m_panel->setToolbar(m_toolbar);

    m_dg->setObjectName(QStringLiteral("dg"));
    ConfigureRecordGrid(m_dg);
    m_dg->setGeometry(TwipsToPixels(240), TwipsToPixels(4920), TwipsToPixels(9735), TwipsToPixels(3000));
    m_model->attachView(m_dg);
    ListOutputMenu::Attach(m_dg);
    connect(m_model, &RecordsetModel::writeFailed, this,
            [](const QString &message) { ReportError(QStringLiteral("保存申请单位"), message); });

    try {
        // The first rows at once, the rest from the event loop while the window answers.
        m_rsCompany = CurrentDb().OpenRecordsetInSlices(CompanyQueries::all(), GridQuery::kFirstRows, adLockOptimistic);
        m_rsCompany->LoadRestInBackground();
        m_model->setRecordset(m_rsCompany);
        // The row the user selects is shown in the panel; moves of the record set itself (a
        // save appending the new company, a deletion) leave the panel as it is.
        connect(m_model, &RecordsetModel::rowChosen, this, [this] { LoadData(); });
        followDatabase();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开企业登记"), error);
    }
    LoadData();
    m_toolbar->RecordShown(m_rsCompany && m_rsCompany->HasCurrentRecord());

    connect(m_toolbar, &usrBar::AddNew, this, [this] {
        m_panel->ClearData();
        m_panel->IsAddNew = true;
        m_panel->FocusFirstField();
    });
    connect(m_toolbar, &usrBar::DelData, this, &frmCompanyReg::deleteCurrentCompany);
    connect(m_toolbar, &usrBar::Save, this, &frmCompanyReg::saveCompany);
    connect(m_toolbar, &usrBar::Cancel, this, [this] { m_panel->IsAddNew = false; });
    m_guard = new EditGuard(this, m_toolbar);
    m_guard->watchGrid(m_dg);
}

void frmCompanyReg::followDatabase()
{
    // The company in the fields is never replaced while it is edited there: a change made
    // elsewhere meanwhile meets the save as a conflict.
    connect(m_toolbar, &usrBar::editingChanged, this, [this](bool editing) {
        if (m_rsCompany)
            m_rsCompany->HoldCurrentRow(editing);
    });
    connect(m_rsCompany.get(), &Recordset::changesApplied, this, [this] {
        if (m_toolbar->IsEditing() || !m_rsCompany)
            return;
        if (m_rsCompany->HasCurrentRecord())
            LoadData();
        else
            m_panel->ShowNoCompany();
        m_toolbar->RecordShown(m_rsCompany->HasCurrentRecord());
    });
}

// Without a current row the panel keeps what it shows; the deletion below calls ShowNoCompany
// itself when it needs empty fields.
void frmCompanyReg::LoadData()
{
    if (m_rsCompany && m_rsCompany->HasCurrentRecord())
        ReportFailures(QStringLiteral("显示申请单位"), [this] { m_panel->LoadData(*m_rsCompany); });
}

void frmCompanyReg::saveCompany()
{
    // A missing record set counts as a failed save. The toolbar hears of either result, but
    // RecordShown follows only a success, when there is certainly a record to work on.
    const bool saved = m_rsCompany && m_panel->SaveProcedure(*m_rsCompany);
    m_toolbar->SaveStatic(saved);
    if (!saved)
        return;
    m_toolbar->RecordShown(true);
}

void frmCompanyReg::deleteCurrentCompany()
{
    if (!m_rsCompany || !m_rsCompany->HasCurrentRecord() || m_rsCompany->IsNewRow()) {
        AppMsgBox(QStringLiteral("没有选中要删除的申请单位。"), MsgInformation);
        return;
    }
    const QString description =
        QStringLiteral("申请单位名称:") + m_rsCompany->Fields(QStringLiteral("申请单位名称")).toString();
    if (!m_toolbar->DelInfo(description))
        return;
    if (!ReportFailures(QStringLiteral("删除申请单位"), [this] { m_rsCompany->Delete(); })) {
        LoadData();  // the company as it is stored now, when it was changed elsewhere
        return;
    }
    // The next company, else the previous one, becomes current and is shown; with none left
    // there is nothing to change or delete.
    ReportFailures(QStringLiteral("删除申请单位"), [this] {
        m_rsCompany->MoveNext();
        if (m_rsCompany->Eof())
            m_rsCompany->MoveLast();
    });
    if (m_rsCompany->HasCurrentRecord())
        LoadData();
    else
        m_panel->ShowNoCompany();
    m_toolbar->RecordShown(m_rsCompany->HasCurrentRecord());
}

void frmCompanyReg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ApplyCaptionBanner();
    // A window can be shown more than once; the flag restores the layout the first time only, so
    // later shows keep the user's arrangement.
    if (!m_layoutRestored) {
        m_layoutRestored = true;
        RestoreWindowLayout(this);
    }
}

void frmCompanyReg::closeEvent(QCloseEvent *event)
{
    if (!m_guard->MayLeaveRecord()) {
        event->ignore();
        return;
    }
    m_model->setRecordset(nullptr);
    if (m_rsCompany) {
        m_rsCompany->Close();
        m_rsCompany.reset();
    }
    SaveWindowLayout(this);
    QWidget::closeEvent(event);
}

void frmCompanyReg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The grid is placed by fixed coordinates and not by a Qt layout, so it has to be fitted again
    // after each change of size.
    FitToParent(m_dg, 600, 600);
}
