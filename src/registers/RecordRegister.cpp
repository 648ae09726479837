#include "RecordRegister.h"

#include "EditGuard.h"
#include "GridQuery.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "ListOutputMenu.h"
#include "RecordsetModel.h"
#include "SaveRecord.h"
#include "WindowLayout.h"
#include "records/clsCurrentDb.h"
#include "usrBar.h"

#include <QCloseEvent>
#include <QTableView>

RecordRegister::RecordRegister(const QString &query, const QString &nameField, const QString &deleteLabel,
                               QWidget *parent)
    : QWidget(parent)
    , m_query(query)
    , m_nameField(nameField)
    , m_deleteLabel(deleteLabel)
    , m_model(new RecordsetModel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void RecordRegister::Load(const QRect &gridPlace, const QPoint &toolbarPlace)
{
    m_toolbar = new usrBar(this);
    m_toolbar->setObjectName(QStringLiteral("usrBar1"));
    m_toolbar->move(toolbarPlace);
    m_dg = new QTableView(this);
    m_dg->setObjectName(QStringLiteral("DG"));
    m_dg->setGeometry(gridPlace);
    // Records change only through the fields.
    ConfigureRecordGrid(m_dg);
    m_model->attachView(m_dg);
    ListOutputMenu::Attach(m_dg);
    // Whatever moves the grid (a click, the arrow keys, the focus arriving) shows the record
    // it moved to, so the fields always show the record a save writes.
    connect(m_dg, &QTableView::clicked, this, &RecordRegister::showCurrent);
    connect(m_model, &RecordsetModel::rowChosen, this, &RecordRegister::showCurrent);
    connect(m_model, &RecordsetModel::writeFailed, this,
            [](const QString &message) { ReportError(QStringLiteral("保存"), message); });

    try {
        // The first rows at once, the rest from the event loop while the window answers.
        m_records = CurrentDb().OpenRecordsetInSlices(m_query, GridQuery::kFirstRows, adLockOptimistic);
        m_records->LoadRestInBackground();
        m_model->setRecordset(m_records);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开登记表"), error);
    }
    m_loaded = true;
    showCurrent();
    m_toolbar->RecordShown(hasCurrentRecord());

    connect(m_toolbar, &usrBar::AddNew, this, [this] {
        m_adding = true;
        clearFields();
        firstField()->setFocus(Qt::OtherFocusReason);
    });
    connect(m_toolbar, &usrBar::Cancel, this, [this] { m_adding = false; });
    connect(m_toolbar, &usrBar::DelData, this, &RecordRegister::deleteCurrent);
    connect(m_toolbar, &usrBar::Save, this, &RecordRegister::save);
    m_guard = new EditGuard(this, m_toolbar);
    m_guard->watchGrid(m_dg);
}

bool RecordRegister::hasCurrentRecord() const
{
    return m_records && m_records->HasCurrentRecord();
}

void RecordRegister::showCurrent()
{
    if (hasCurrentRecord())
        ReportFailures(QStringLiteral("显示记录"), [this] { showRecord(*m_records); });
}

void RecordRegister::save()
{
    if (!CheckRequiredFields(this)) {
        m_toolbar->SaveStatic(false);
        return;
    }
    if (!m_records || (!m_adding && !hasCurrentRecord())) {
        // Nothing would be written into a record that is not there.
        AppMsgBox(QStringLiteral("当前没有记录,无法保存。要登记新记录,请先点“新增”。"), MsgInformation);
        m_toolbar->SaveStatic(false);
        return;
    }
    SaveOutcome outcome = SaveOutcome::BackToEditing;
    const bool ranThrough = ReportFailures(QStringLiteral("保存"), [&] {
        try {
            if (m_adding && !m_records->IsNewRow())
                m_records->AddNew();
            writeRecord(*m_records);
            outcome = UpdateSettlingConflicts(*m_records);
        } catch (...) {
            // Nothing was written; the fields keep what was typed for another try.
            if (m_records->EditPending())
                m_records->CancelUpdate();
            throw;
        }
    });
    if (!ranThrough || outcome != SaveOutcome::Saved) {
        m_toolbar->SaveStatic(false);
        return;
    }
    m_toolbar->SaveStatic(true);
    m_adding = false;
    // The fields show the record as it is stored now, the grid has it as its current row.
    showCurrent();
    m_toolbar->RecordShown(true);
}

void RecordRegister::deleteCurrent()
{
    if (!hasCurrentRecord() || m_records->IsNewRow()) {
        AppMsgBox(QStringLiteral("当前没有记录,无法删除。"), MsgInformation);
        return;
    }
    const QString description = m_deleteLabel + m_records->Fields(m_nameField).toString();
    if (!m_toolbar->DelInfo(description))
        return;
    if (!ReportFailures(QStringLiteral("删除"), [this] { m_records->Delete(); })) {
        showCurrent();  // the record as it is stored now, when it was changed elsewhere
        return;
    }
    // The next record, else the previous one, becomes current and is shown; with none
    // left there is nothing to change or delete.
    ReportFailures(QStringLiteral("删除"), [this] {
        m_records->MoveNext();
        if (m_records->Eof())
            m_records->MoveLast();
    });
    if (hasCurrentRecord()) {
        showCurrent();
    } else {
        clearFields();
    }
    m_toolbar->RecordShown(hasCurrentRecord());
}

void RecordRegister::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_layoutRestored) {
        m_layoutRestored = true;
        RestoreWindowLayout(this);
    }
}

void RecordRegister::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_loaded)
        return;
    FitToParent(m_dg, 600, 600);
    if (m_layoutRestored)
        SaveWindowLayout(this);
}

void RecordRegister::closeEvent(QCloseEvent *event)
{
    if (m_guard && !m_guard->MayLeaveRecord()) {
        event->ignore();
        return;
    }
    m_model->setRecordset(nullptr);
    if (m_records) {
        m_records->Close();
        m_records.reset();
    }
    SaveWindowLayout(this);
    QWidget::closeEvent(event);
}
