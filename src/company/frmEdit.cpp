/*
 * Shows one company in a window of its own, where its record can be edited, printed and, for one
 * department, reset. ShowEditor checks that the selected company exists before it builds a window;
 * the constructor then copies the id into the panel, and the query, history, printing and reset
 * all read it from there. One record set stays open from construction to closeEvent: loading,
 * saving and the state label work through it, while ResetClicked opens its own. Because opening
 * can fail, the code that uses the shared record set tests it for null first.
 */
#include "frmEdit.h"

#include "DatabaseFollower.h"
#include "records/History.h"

#include "CertificationStates.h"
#include "CompanyHistory.h"
#include "CompanyPanel.h"
#include "CompanyRecordPrinter.h"
#include "EditGuard.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "Platform.h"
#include "SharedState.h"
#include "WindowLayout.h"
#include "records/clsCurrentDb.h"
#include "usrBar.h"
#include "queries/CompanyQueries.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>

namespace {
// The record's fields, the toolbar, the print buttons and the history below them.
constexpr int kEditorHeightTwips = 7155;

const QString kCompanyGone = QStringLiteral("没有找到这家申请单位(它可能已被其他工作站删除)。");

// The result stays false when the query throws before the assignment, so a read that failed counts
// as no company and ShowEditor opens no window.
bool companyExists(qint64 id)
{
    bool exists = false;
    ReportFailures(QStringLiteral("打开申请单位"),
                   [&] { exists = CurrentDb().OpenRecordset(CompanyQueries::withId(id))->RecordCount() > 0; });
    return exists;
}
}  // namespace

frmEdit *frmEdit::ShowEditor()
{
    // The visibility test passes over an editor that has been closed but not yet deleted. An
    // editor that is found keeps the company it has; SelectedCompanyID is not read again for it.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *editor = qobject_cast<frmEdit *>(w); editor && editor->isVisible()) {
            editor->raise();
            editor->activateWindow();
            return editor;
        }
    }
    if (!companyExists(SelectedCompanyID)) {
        // Deleted since the list was read: there is nothing to show or change.
        AppMsgBox(kCompanyGone, MsgInformation);
        return nullptr;
    }
    // The editor has no parent, so WA_DeleteOnClose is what frees it. A caller must not use the
    // returned pointer after the window has closed.
    auto *editor = new frmEdit;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    return editor;
}

frmEdit::frmEdit(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_panel(new CompanyPanel(CompanyPanel::Host::Editor, this))
    , m_toolbar(new usrBar(this))
    , m_lblState(new QLabel(QStringLiteral("该窗体状态: -"), this))
    , m_reset(new QPushButton(QStringLiteral("初始化公司"), this))
    , m_history(new QListWidget(this))
{
    setObjectName(QStringLiteral("frmEdit"));
    // The record's fields, the toolbar row, the row of the print buttons and the history.
    resize(TwipsToPixels(10800), TwipsToPixels(kEditorHeightTwips));
    // Centres the window: one 720 pixels wide on a screen of 1920 starts (1920 - 720) / 2 = 600
    // pixels from the screen's left edge.
    const QRect screen = platform().screenGeometry();
    move(screen.left() + (screen.width() - width()) / 2, screen.top() + (screen.height() - height()) / 2);
    SetWindowTopmost(this, -1);

    m_panel->move(0, 0);
    m_toolbar->setObjectName(QStringLiteral("usrBar1"));
    m_toolbar->move(TwipsToPixels(120), TwipsToPixels(4320));
    m_panel->setToolbar(m_toolbar);
    m_lblState->setObjectName(QStringLiteral("lblState"));
    m_lblState->setStyleSheet(QStringLiteral("color: red;"));
    m_lblState->move(TwipsToPixels(5400), TwipsToPixels(4440));
    m_reset->setObjectName(QStringLiteral("IsBCancel"));
    m_reset->setGeometry(TwipsToPixels(8880), TwipsToPixels(4320), TwipsToPixels(1215), TwipsToPixels(300));
    m_reset->hide();
    placePrintButtons();
    AddLabel(this, QStringLiteral("lblHistory"), QStringLiteral("历史记录"), 120, 5130);
    m_history->setObjectName(QStringLiteral("lstHistory"));
    m_history->setGeometry(TwipsRect(120, 5370, 10560, 1680));
    m_history->setFocusPolicy(Qt::StrongFocus);

    // The id is taken once, before the query and the history need it. A later change of
    // SelectedCompanyID does not move this window to another company.
    m_panel->CompanyID = SelectedCompanyID;
    try {
        m_rsCompany =
            CurrentDb().OpenRecordset(CompanyQueries::withId(m_panel->CompanyID), adOpenKeyset, adLockOptimistic);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开申请单位"), error);
    }
    LoadData();
    // Comes after the default size, the centring and the minimum height, so that a stored layout
    // is applied on top of them.
    RestoreWindowLayout(this);
    m_toolbar->AddNewEnable();
    setWindowTitle(m_panel->CompanyName() + QStringLiteral(" 的详细信息."));
    ApplyCaptionBanner();
    showState();

    // A null record set, left by a failed open, takes this path too. The constructor cannot refuse
    // the window as ShowEditor does, so it only blocks editing. It must follow showState, which
    // may just have shown the reset button.
    if (!m_rsCompany || m_rsCompany->RecordCount() == 0) {
        // The company was deleted meanwhile: there is nothing to change.
        AppMsgBox(kCompanyGone, MsgInformation);
        m_toolbar->button(QStringLiteral("IsBEdit"))->setEnabled(false);
        m_reset->hide();
    }

    connect(m_toolbar, &usrBar::AddNew, this,
            [] { AppMsgBox(QStringLiteral("该状态不能新增,若要新增数据,请在企业登记处添加!"), MsgInformation); });
    connect(m_toolbar, &usrBar::Save, this, [this] {
        // The tests run from left to right, so SaveProcedure is called only with a record set that
        // has a row. Without one the toolbar is told false, as for a refused save.
        m_toolbar->SaveStatic(m_rsCompany && m_rsCompany->RecordCount() > 0 && m_panel->SaveProcedure(*m_rsCompany));
        showHistory();
    });
    // The guard is a child of the window and is deleted with it. No grid is given to it, so here
    // the question comes from closeEvent alone.
    m_guard = new EditGuard(this, m_toolbar);
    showHistory();
    connect(m_reset, &QPushButton::clicked, this, &frmEdit::ResetClicked);
    followDatabase();
}

// Without a record set nothing is followed, not even the history. Passing this as the context ends
// the connections with the window.
void frmEdit::followDatabase()
{
    if (!m_rsCompany)
        return;
    // The company is never replaced in the fields while it is edited there: a change made
    // elsewhere meanwhile meets the save as a conflict.
    connect(m_toolbar, &usrBar::editingChanged, this, [this](bool editing) {
        // Holds the row when editing begins and releases it when editing ends. closeEvent resets
        // the pointer while the window still exists, hence the test.
        if (m_rsCompany)
            m_rsCompany->HoldCurrentRow(editing);
    });
    connect(m_rsCompany.get(), &Recordset::changesApplied, this, [this] {
        if (m_toolbar->IsEditing() || !m_rsCompany || !m_rsCompany->isOpen())
            return;
        // A row that is still there is read into the fields again; one that is gone empties the
        // panel and tells the toolbar that no record is shown.
        if (m_rsCompany->HasCurrentRecord()) {
            LoadData();
        } else {
            m_panel->ShowNoCompany();
            m_toolbar->RecordShown(false);
        }
        showState();
    });
    // The history is not part of the company's record set, so changes to its table are watched
    // separately, also during editing.
    connect(&DatabaseFollower::instance(), &DatabaseFollower::changed, this, [this](const DatabaseChanges &changes) {
        if (changes.touches(History::kTable))
            showHistory();
    });
}

void frmEdit::placePrintButtons()
{
    // A row of its own below the toolbar: the record printed as the database holds it.
    setMinimumHeight(TwipsToPixels(kEditorHeightTwips));  // a height stored before the rows were there
    auto button = [this](const QString &name, const QString &caption, int left) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(TwipsToPixels(left), TwipsToPixels(4740), TwipsToPixels(1215), TwipsToPixels(300));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *print = button(QStringLiteral("IsBPrint"), QStringLiteral("打印…"), 7560);
    connect(print, &QPushButton::clicked, this, [this] { CompanyRecordPrinter::print(m_panel->CompanyID); });
    // Ctrl+P prints the record, as in other programs.
    auto *printKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(printKey, &QShortcut::activated, print, [print] {
        if (print->isEnabled())
            print->click();
    });
    connect(button(QStringLiteral("IsBPreview"), QStringLiteral("打印预览…"), 8880), &QPushButton::clicked, this,
            [this] { CompanyRecordPrinter::preview(m_panel->CompanyID); });
}

// With no open record set the fields stay as they are.
void frmEdit::LoadData()
{
    if (m_rsCompany && m_rsCompany->isOpen())
        m_panel->LoadData(*m_rsCompany);
}

void frmEdit::showHistory()
{
    // Cleared before reading, so a failed read leaves an empty list rather than old lines.
    m_history->clear();
    try {
        for (const QString &line : CompanyHistory::LinesOf(m_panel->CompanyID)) {
            auto *item = new QListWidgetItem(line, m_history);
            item->setToolTip(line);
        }
    } catch (const DbError &error) {
        ReportError(QStringLiteral("读取历史记录"), error);
    }
}

// Without a row the state text is worked out from an empty certificate and an error state of 0.
// The reset button depends on the department and the right to change data, not on whether the
// company still exists; ResetClicked checks that itself.
void frmEdit::showState()
{
    QString certificate;
    int stateErr = 0;
    if (m_rsCompany && m_rsCompany->RecordCount() > 0) {
        certificate = m_rsCompany->Fields(QStringLiteral("编号")).toString();
        stateErr = m_rsCompany->Fields(QStringLiteral("StateErr")).toInt();
    }
    m_lblState->setText(QStringLiteral("该窗体状态: -")
                        + Certification::StateText(CurrentDepartment, certificate, stateErr));
    m_lblState->adjustSize();
    m_reset->setVisible(CurrentDepartment == Certification::Rectification && MayChangeData());
}

void frmEdit::ResetClicked()
{
    try {
        // A fresh read, so the name in the question and the row being reset are the stored ones,
        // not what is typed in the fields.
        RecordsetPtr company =
            CurrentDb().OpenRecordset(CompanyQueries::withId(m_panel->CompanyID), adOpenKeyset, adLockOptimistic);
        if (company->RecordCount() == 0) {
            AppMsgBox(kCompanyGone, MsgInformation);
            return;
        }
        const QString name = company->Fields(QStringLiteral("申请单位名称")).toString().trimmed();
        if (AppMsgBox(QStringLiteral("您确定要将公司: ") + name
                          + QStringLiteral(" 谁为初试状态吗?(没经过任何部门审批的状态)"),
                      MsgQuestionYesNo)
            != AnswerYes) {
            company->Close();
            return;
        }
        Certification::WriteReset(*company);
        company->Close();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("初始化公司"), error);
        return;
    }
    // Reached only after a reset without an error. close() goes through closeEvent, so the guard
    // can still ask about unsaved changes and keep the window open.
    close();
}

void frmEdit::closeEvent(QCloseEvent *event)
{
    // The guard must ask before the record set is closed, because answering yes saves through it.
    // An ignored event leaves the window, its record set and the stored layout untouched.
    if (m_guard && !m_guard->MayLeaveRecord()) {
        event->ignore();
        return;
    }
    if (m_rsCompany) {
        m_rsCompany->Close();
        m_rsCompany.reset();
    }
    SaveWindowLayout(this);
    QWidget::closeEvent(event);
}
