/*
 * Builds the form of a company's inputs and moves values between it and a record set row. One
 * table pairs the text inputs with their columns and is walked by both loading and saving; the
 * post code, date, address combos and memos are handled one by one beside it. A save runs from the
 * required-field check through the duplicate-name check to the write, then loads the row back.
 * CompanyID, set from the row last loaded or saved, ties the attachment buttons and the duplicate
 * check to a company, while IsAddNew marks one that is not stored yet.
 */
#include "CompanyPanel.h"

#include "Attachments.h"
#include "DateField.h"
#include "engines/DbError.h"
#include "MaskedEdit.h"
#include "Helpers.h"
#include "Platform.h"
#include "SharedState.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "usrBar.h"
#include "usrCombo.h"
#include "queries/CompanyQueries.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {
// Text inputs and their columns (the two licence numbers are stored crosswise).
struct TextColumn {
    const char *input;
    const char *column;
};
// An input listed here is created, loaded and saved with no further code. It still needs a place,
// either in kPlaces or by hand in buildFields as UsrManagerBusinessNo has.
const TextColumn kTextColumns[] = {
    {"UsrApplyCompany", "申请单位名称"},
    {"UsrManger", "法定代表人"},
    {"UsrDuty", "职务"},
    {"UsrContacter", "联系人"},
    {"UsrTel", "联系电话"},
    {"UsrManagerBusinessNo", "营业执照注册号"},
    {"UsrRegFund", "注册资金(万元)"},
    {"UsrBrand", "注册商标"},
    {"UsrKind", "经济性质"},
    {"UsrEmail", "电子邮件地址"},
    {"UsrCompanyName", "法人单位名称"},
    {"UsrBusinessNo", "法人营业执照注册号"},
    {"UsrManagerTel", "法人联系电话"},
    {"UsrManagerName", "法人代表人姓名"},
    {"UsrManagerKind", "法人经济性质"},
    {"UsrRegFundNo", "法人注册资金(万元)"},
};

// Label, input and place of every field of the panel.
struct Place {
    const char *label;
    const char *input;
    int labelX, inputX, top, width;
};
// Measures are in twips. The first row puts its input at 1680, 240 and its label at 120, 300,
// since labels sit 60 lower than the input's top. Row order is also tab order, so moving a row
// changes the path of the keyboard. Each input name must belong to a widget that buildFields has
// already made, because the lookup result is used without a null test.
const Place kPlaces[] = {
    {"*申请单位名称:", "UsrApplyCompany", 120, 1680, 240, 4335},
    {"法人单位名称:", "UsrCompanyName", 6120, 7560, 240, 1575},
    {"*法定代表人:", "UsrManger", 120, 1680, 540, 1575},
    {"职务:", "UsrDuty", 3360, 4440, 540, 1575},
    {"法定代表人姓名:", "UsrManagerName", 6120, 7560, 540, 1575},
    {"*联系人:", "UsrContacter", 120, 1680, 840, 1575},
    {"*联系电话:", "UsrTel", 3360, 4440, 840, 1575},
    {"法人联系电话:", "UsrManagerTel", 6120, 7560, 840, 1575},
    {"营业执照注册号:", "UsrBusinessNo", 120, 1680, 1140, 1575},
    {"生产地址:", "usrCombo1", 3360, 4440, 1140, 1575},
    {"法人经济性质:", "UsrManagerKind", 6120, 7560, 1140, 1575},
    {"注册资金(万元):", "UsrRegFund", 120, 1680, 1440, 1575},
    {"注册商标:", "UsrBrand", 3360, 4440, 1440, 1575},
    {"法人注册资金:", "UsrRegFundNo", 6120, 7560, 1440, 1575},
    {"经济性质:", "UsrKind", 120, 1680, 1740, 1575},
    {"邮政编码:", "mebPostNo", 3360, 4440, 1740, 1575},
    {"电子邮件地址:", "UsrEmail", 120, 1680, 2040, 1575},
    {"注册地址:", "usrRegAddress", 3360, 4440, 2040, 1575},
    {"营业执照注册日期:", "dtpReg", 120, 1680, 2340, 1575},
};
}  // namespace

CompanyPanel::CompanyPanel(Host host, QWidget *parent) : QGroupBox(QStringLiteral("企业基本信息录入"), parent)
{
    setObjectName(QStringLiteral("Frame1"));
    setFont(QFont(QStringLiteral("宋体"), 9));
    resize(TwipsToPixels(10695), TwipsToPixels(4215));
    buildFields(host);
    buildAttachmentColumn();
    KeepLabelsAboveTheirBoxes(this);
    PutCaptionOnFrameLine(this);
}

// The panel is the field's parent and deletes it; m_texts only finds it again by name. Load and
// save use the pointers from that map untested, so each name they ask for must have passed through
// here.
UsrText *CompanyPanel::textField(const QString &name)
{
    auto *field = new UsrText(this);
    field->setObjectName(name);
    field->setText(QString());
    m_texts.insert(name, field);
    return field;
}

QPlainTextEdit *CompanyPanel::memo(const QString &name)
{
    auto *box = new QPlainTextEdit(this);
    box->setObjectName(name);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Enter writes a line break in a memo, so Tab has to be the key that leaves it.
    box->setTabChangesFocus(true);
    return box;
}

// Widgets are made and named first, then placed, because placing finds them by object name.
void CompanyPanel::buildFields(Host host)
{
    // The required inputs come first, in the order the window checks them.
    const QStringList required = host == Host::Registration
        ? QStringList{"UsrTel", "txtProduct", "UsrApplyCompany", "UsrContacter", "UsrManger"}
        : QStringList{"txtProduct", "UsrTel", "UsrApplyCompany", "UsrContacter", "UsrManger"};
    for (const QString &name : required) {
        // The product memo is reached through m_product and never enters m_texts. The cast gives
        // both branches of the conditional one pointer type.
        QWidget *input =
            name == QLatin1String("txtProduct") ? static_cast<QWidget *>(m_product = memo(name)) : textField(name);
        input->setProperty("Tag", "1");
    }
    // Four of the five required inputs are in this table too, so only twelve of its sixteen rows
    // make a field here. Without the test a second widget of the same name would take the first
    // one's entry in m_texts, and the first would stay on the panel unread.
    for (const TextColumn &c : kTextColumns) {
        const QString name = QString::fromUtf8(c.input);
        if (!m_texts.contains(name))
            textField(name);
    }
    m_opinion = memo(QStringLiteral("txtNote"));
    m_production = new usrCombo(this);
    m_production->setObjectName(QStringLiteral("usrCombo1"));
    m_production->setText(QString());
    m_registered = new usrCombo(this);
    m_registered->setObjectName(QStringLiteral("usrRegAddress"));
    m_registered->setText(QString());
    m_postCode = new MaskedEdit(QStringLiteral("999999;_"), this);
    m_postCode->setObjectName(QStringLiteral("mebPostNo"));
    m_postCode->installEventFilter(this);
    m_date = new DateField(this);
    m_date->setObjectName(QStringLiteral("dtpReg"));
    m_date->setValue(QDate::currentDate());
    m_date->installEventFilter(this);

    // Places, labels and the order Tab and Enter follow.
    QWidget *previous = nullptr;
    for (const Place &p : kPlaces) {
        QWidget *input = findChild<QWidget *>(QString::fromUtf8(p.input));
        input->setGeometry(TwipsRect(p.inputX, p.top, p.width, 300));
        AddLabel(this, QString(), QString::fromUtf8(p.label), p.labelX, p.top + 60);
        // Each input is linked to the one before it, and the first has none. After the loop
        // previous is dtpReg, from which the chain goes on through the three inputs placed by hand
        // below.
        if (previous)
            setTabOrder(previous, input);
        previous = input;
    }
    AddLabel(this, QString(), QStringLiteral("法人营业执照注册号:"), 6120, 1800);
    m_texts.value(QStringLiteral("UsrManagerBusinessNo"))->setGeometry(TwipsRect(6120, 2040, 3015, 300));
    AddLabel(this, QString(), QStringLiteral("*产品名称:"), 120, 2640);
    m_product->setGeometry(TwipsRect(120, 2880, 5655, 1215));
    AddLabel(this, QString(), QStringLiteral("法人单位签署意见:"), 5640, 2520);
    m_opinion->setGeometry(TwipsRect(6000, 2880, 3255, 1215));
    setTabOrder(previous, m_texts.value(QStringLiteral("UsrManagerBusinessNo")));
    setTabOrder(m_texts.value(QStringLiteral("UsrManagerBusinessNo")), m_product);
    setTabOrder(m_product, m_opinion);

    // The keyboard focus is held by the edit inside the UsrText, so the filter has to watch that
    // edit to see the name being left.
    m_texts.value(QStringLiteral("UsrApplyCompany"))->textBox()->installEventFilter(this);
}

void CompanyPanel::buildAttachmentColumn()
{
    auto button = [this](const QString &name, const QString &caption, int top) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(TwipsRect(9240, top, 975, 300));
        // In a dialog Enter would press an auto-default button, while here Enter serves to move
        // between inputs.
        b->setAutoDefault(false);
        return b;
    };
    m_import = button(QStringLiteral("IsBAttachment"), QStringLiteral("导入附件"), 240);
    QPushButton *open = button(QStringLiteral("IsBOpen"), QStringLiteral("打开附件"), 600);
    m_delete = button(QStringLiteral("IsBDel"), QStringLiteral("删除附件"), 960);
    AddLabel(this, QString(), QStringLiteral("附件:"), 9240, 1440);
    m_attachments = new QListWidget(this);
    m_attachments->setObjectName(QStringLiteral("lstAttachment"));
    m_attachments->setGeometry(TwipsRect(9360, 1920, 1215, 2220));
    connect(m_import, &QPushButton::clicked, this, &CompanyPanel::ImportClicked);
    connect(open, &QPushButton::clicked, this, &CompanyPanel::OpenClicked);
    connect(m_delete, &QPushButton::clicked, this, &CompanyPanel::DeleteClicked);
    connect(m_attachments, &QListWidget::itemDoubleClicked, this, &CompanyPanel::OpenClicked);
    // Without the right to change data the attachments can still be listed and opened.
    if (!MayChangeData()) {
        m_import->setEnabled(false);
        m_delete->setEnabled(false);
    }
}

QString CompanyPanel::CompanyName() const
{
    // Stored and compared without the blanks at its ends (full-width ones too).
    return CompanyQueries::TrimmedName(m_texts.value(QStringLiteral("UsrApplyCompany"))->Text());
}

void CompanyPanel::LoadData(Recordset &company)
{
    // On this early return the fields and CompanyID keep the company shown before.
    if (company.AvailableCount() == 0 || company.Eof() || company.Bof())
        return;
    // The key comes first because LoadAttachment lists the files of whatever CompanyID holds.
    CompanyID = company.Fields(QStringLiteral("ID")).toLongLong();
    LoadAttachment();
    for (const TextColumn &c : kTextColumns)
        m_texts.value(QString::fromUtf8(c.input))->setText(company.Fields(QString::fromUtf8(c.column)).toString());
    m_date->setValue(company.Fields(QStringLiteral("营业执照注册日期")));
    // The value is kept as read, null included, beside what the field makes of it; postCodeToWrite
    // needs both.
    m_storedPostCode = company.Fields(QStringLiteral("邮政编码"));
    m_postCode->setValue(m_storedPostCode.toString());
    m_registered->setText(company.Fields(QStringLiteral("注册地址")).toString());
    m_production->setText(company.Fields(QStringLiteral("生产地址")).toString());
    m_product->setPlainText(company.Fields(QStringLiteral("产品名称")).toString());
    m_opinion->setPlainText(company.Fields(QStringLiteral("法人单位签署意见")).toString());
}

SaveOutcome CompanyPanel::SaveData(Recordset &company, bool addNew)
{
    // A record set already standing on a new row is filled as it is, so one save does not begin
    // two rows.
    if (addNew && !company.IsNewRow())
        company.AddNew();
    SaveOutcome outcome;
    try {
        for (const TextColumn &c : kTextColumns)
            company.Collect(QString::fromUtf8(c.column), m_texts.value(QString::fromUtf8(c.input))->Text());
        // The loop has just written the name as typed. This replaces it with the trimmed one and
        // must stay after the loop, or the blanks at its ends would be stored.
        company.Collect(QStringLiteral("申请单位名称"), CompanyName());
        company.Collect(QStringLiteral("营业执照注册日期"), m_date->value());
        company.Collect(QStringLiteral("邮政编码"), postCodeToWrite());
        company.Collect(QStringLiteral("注册地址"), m_registered->Text());
        company.Collect(QStringLiteral("生产地址"), m_production->Text());
        company.Collect(QStringLiteral("产品名称"),
                        MultiLineTextToStore(m_product, company.Fields(QStringLiteral("产品名称"))));
        company.Collect(QStringLiteral("法人单位签署意见"),
                        MultiLineTextToStore(m_opinion, company.Fields(QStringLiteral("法人单位签署意见"))));
        outcome = UpdateSettlingConflicts(company);
    } catch (...) {
        // The failure may come before an edit has begun, so the pending state is asked first. The
        // error goes on to the caller, which reports it.
        if (company.EditPending())
            company.CancelUpdate();
        throw;
    }
    // A new company gets its key here. After another outcome CompanyID stays as it was.
    if (outcome == SaveOutcome::Saved)
        CompanyID = company.Fields(QStringLiteral("ID")).toLongLong();
    return outcome;
}

// An untouched "1000310" therefore goes back with all seven digits. When null was loaded, or
// nothing at all, there is no value to keep and the field's own is written, touched or not.
QVariant CompanyPanel::postCodeToWrite() const
{
    // The six-digit mask cannot show every stored post code ("ABC123", "1000310"); such a value
    // is written back as it was read unless the user typed into the field. What is typed is
    // written with every digit at its position.
    if (!m_postCode->isModified())
        return m_storedPostCode.isNull() ? QVariant(m_postCode->value()) : m_storedPostCode;
    return m_postCode->value();
}

// The post code, its stored copy, the date and CompanyID are left alone, so during adding
// CompanyID can still hold the company shown before. Code that must know whether a company is new
// has to ask IsAddNew.
void CompanyPanel::ClearData()
{
    m_attachments->clear();
    for (UsrText *field : std::as_const(m_texts))
        field->setText(QString());
    m_production->setText(QString());
    m_registered->setText(QString());
    m_product->clear();
    m_opinion->clear();
}

void CompanyPanel::FocusFirstField()
{
    m_texts.value(QStringLiteral("UsrApplyCompany"))->textBox()->setFocus(Qt::OtherFocusReason);
}

void CompanyPanel::ShowNoCompany()
{
    ClearData();
    // With key 0 LoadAttachment lists nothing and the attachment buttons stop early. The stored
    // post code is dropped as well, or an untouched field would write the former company's code.
    CompanyID = 0;
    m_storedPostCode = QVariant();
    m_postCode->setText(QString());
    m_date->setValue(QVariant());
}

int CompanyPanel::rowsNamed(const QString &name)
{
    // The values are bound by position, so their order must match the query's placeholders; the
    // trimmed name is needed twice. A DbError passes to the callers, and both NameLeft and
    // SaveProcedure deal with it.
    RecordsetPtr rows = CurrentDb().OpenRecordset(
        CompanyQueries::namedWithoutEndBlanks(),
        {CompanyQueries::TrimmedName(name), CompanyQueries::nameBlanks(), CompanyQueries::TrimmedName(name)});
    const int count = rows->RecordCount();
    rows->Close();
    return count;
}

int CompanyPanel::otherRowsNamed(const QString &name, qint64 id)
{
    RecordsetPtr rows = CurrentDb().OpenRecordset(
        CompanyQueries::othersNamedWithoutEndBlanks(),
        {CompanyQueries::TrimmedName(name), CompanyQueries::nameBlanks(), CompanyQueries::TrimmedName(name), id});
    const int count = rows->RecordCount();
    rows->Close();
    return count;
}

// State 1 is adding and 2 is editing; in another state no query runs and nothing is refused. A
// company edited under its unchanged name would be counted by rowsNamed, but otherRowsNamed leaves
// out its ID, gives 0 and lets the save go on.
bool CompanyPanel::refuseDuplicateName(int state, const QString &name)
{
    // Adding: any company of that name. Editing: any other company of that name, so that a
    // company is never renamed to another one's name (every lookup by name would then find
    // the first of the two).
    const bool taken = state == 1 ? rowsNamed(name) > 0 : state == 2 && otherRowsNamed(name, CompanyID) > 0;
    if (!taken)
        return false;
    AppMsgBox(QStringLiteral("库中已经存在 ") + name + QStringLiteral(" 单位的信息! 无法保存..."), MsgInformation);
    // The caret returns to the name, and NameLeft may warn again when it is left.
    if (state == 1)
        NameWarned = false;
    m_texts.value(QStringLiteral("UsrApplyCompany"))->setFocus();
    return true;
}

bool CompanyPanel::SaveProcedure(Recordset &company)
{
    if (!CheckRequiredFields(this))
        return false;
    // A panel without a toolbar counts as editing, so the company's own row is not taken for a
    // duplicate.
    const int state = m_toolbar ? m_toolbar->CurrentSate() : 2;
    bool saved = false;
    // On a failure nothing is lost: the fields keep what was typed, and the toolbar stays in
    // its state.
    ReportFailures(QStringLiteral("保存申请单位"), [&] {
        // The name lookup can throw like the write itself, so it runs under the same report.
        // Returning here leaves saved false.
        if (refuseDuplicateName(state, CompanyName()))
            return;
        saved = SaveData(company, IsAddNew) == SaveOutcome::Saved;
    });
    if (!saved)
        return false;
    // The flag falls only after a write that went through, so a failed save of a new company is
    // tried again as a new row. From here on attachments can be imported.
    IsAddNew = false;
    // The fields show the company as it is stored now.
    LoadData(company);
    return true;
}

// Warns early, while a company is being added, that its name is taken; the save checks again and
// is what refuses. NameWarned keeps the message from returning each time the field is left.
void CompanyPanel::NameLeft()
{
    if (NameWarned || !m_toolbar || m_toolbar->CurrentSate() != 1)
        return;
    const QString name = CompanyName();
    try {
        if (rowsNamed(name) > 0) {
            AppMsgBox(QStringLiteral("库中已经存在 ") + name + QStringLiteral(" 单位的信息!"), MsgInformation);
            NameWarned = true;
            UsrText *field = m_texts.value(QStringLiteral("UsrApplyCompany"));
            // The focus is still on its way to another widget during this event, so a direct
            // setFocus would be overtaken. The zero timer runs once the event is done, and with
            // the field as context it lapses if the field is destroyed.
            QTimer::singleShot(0, field, [field] { field->setFocus(); });
        }
    } catch (const DbError &error) {
        // This runs inside an event filter, and an exception must not pass through Qt's event
        // handling.
        ReportError(QStringLiteral("查找申请单位"), error);
    }
}

// Leaving the name is only observed and the event still reaches the edit. Enter is consumed in the
// date and post code fields, so they do not act on it as well.
bool CompanyPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && watched == m_texts.value(QStringLiteral("UsrApplyCompany"))->textBox()) {
        NameLeft();
    } else if (event->type() == QEvent::KeyPress && (watched == m_date || watched == m_postCode)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter moves on, as in the text and combo fields.
            MoveFocusToNextInput(static_cast<QWidget *>(watched));
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

// ---- attachments ---------------------------------------------------------------------------

void CompanyPanel::LoadAttachment()
{
    m_attachments->clear();
    if (CompanyID > 0)
        m_attachments->addItems(Attachments::AttachmentNames(CompanyID));
}

QString CompanyPanel::selectedAttachment() const
{
    const QListWidgetItem *item = m_attachments->currentItem();
    // In a Qt list the current item can be unselected, for instance after a Ctrl-click, so both
    // are asked. An empty string means no choice.
    return item && item->isSelected() ? item->text() : QString();
}

bool CompanyPanel::refuseWhileAdding(const QString &what)
{
    // Both tests are needed: while adding, CompanyID may still be the former company's and its
    // files would be changed; with no company shown IsAddNew is false but the key is 0.
    if (!IsAddNew && CompanyID > 0)
        return false;
    AppMsgBox(QStringLiteral("请先保存这家申请单位,然后再%1。").arg(what), MsgInformation);
    return true;
}

void CompanyPanel::ImportClicked()
{
    if (refuseWhileAdding(QStringLiteral("导入附件")))
        return;
    const QString path = platform().openFileDialog(QStringLiteral("导入附件"),
                                                   {QStringLiteral("(*.Doc) (*.Doc)"), QStringLiteral("(*.*) (*.*)")});
    // The path is empty when the dialog was cancelled.
    if (path.isEmpty())
        return;
    if (Attachments::ImportAttachment(path, QString::number(CompanyID)))
        LoadAttachment();
}

void CompanyPanel::OpenClicked()
{
    const QString name = selectedAttachment();
    // Serves the button and the double click alike, and without a selection does nothing. No test
    // for adding is needed, since ClearData has emptied the list by then.
    if (name.isEmpty() || CompanyID <= 0)
        return;
    Attachments::OpenAttachment(CompanyID, name);
}

void CompanyPanel::DeleteClicked()
{
    if (refuseWhileAdding(QStringLiteral("删除附件")))
        return;
    Attachments::DeleteAttachment(CompanyID, selectedAttachment());
    // The names are read again whatever came of the deletion, so the list follows what is stored.
    LoadAttachment();
}
