/*
 * Keeps the sign-off book for safety mark notices: one record holds a unit, its address and a row
 * of values for each notice. buildForm creates the boxes and lists each with its column in
 * m_bound, and showCurrent and writeBoundBoxes walk that list to move values from and to the
 * current record. Typing sets m_edited, and keepOrDropEdits settles such an edit before a search,
 * a new record or closing. Adding is a state of the record set itself, begun by AddClicked and
 * ended by ConfirmAddClicked or a cancel; setBrowsing then puts the buttons back.
 */
#include "frm_tzpq.h"

#include "GridQuery.h"
#include "engines/DbError.h"
#include "records/Dialect.h"
#include "Helpers.h"
#include "Platform.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "queries/RegisterQueries.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Both arrays are indexed from 0, while the columns of a row carry the number index + 1. The
// titles are not stored, so reordering them would put a title beside the values of another notice.
const char *const kNoticeNames[frm_tzpq::kNotices] = {"补充申请材料通知书", "受理通知书",     "技术审查整改通知书",
                                                      "终止审办通知书",     "现场评审通知书", "现场评审整改通知书",
                                                      "终止审办通知书",     "审核终止通知书"};
// Tops in twips. The steps vary from 480 to 720; each has to exceed 360, as the rule under a row
// is drawn 360 below its top.
const int kRowTops[frm_tzpq::kNotices] = {1800, 2520, 3120, 3720, 4200, 4920, 5520, 6120};

// Plain message boxes: exclamation with OK, and Yes/No without an icon.
constexpr int kExclamation = 48;
constexpr int kYesNo = 4;

// Setting a font does not resize a label outside a layout, hence the adjustSize after it.
QLabel *label(QWidget *parent, const QString &text, int left, int top, int points)
{
    QLabel *l = AddLabel(parent, QString(), text, left, top);
    l->setFont(QFont(QStringLiteral("宋体"), points));
    l->adjustSize();
    return l;
}

QFrame *line(QWidget *parent, int top, const QString &color)
{
    auto *l = new QFrame(parent);
    l->setGeometry(TwipsToPixels(240), TwipsToPixels(top), TwipsToPixels(13440), 1);
    l->setStyleSheet(QStringLiteral("background: %1;").arg(color));
    return l;
}
}  // namespace

// `row` counts from 1. The chosen texts are joined in the fixed order e-mail, collect, post,
// without a separator: e-mail and post give "电子邮件  邮寄" in row 1 and "邮寄方式邮件" in row 2. With
// nothing ticked the result is empty.
QString frm_tzpq::NotificationMethods(int row, bool email, bool collect, bool post)
{
    // The texts are what stored books hold, row 1 differing from the others.
    const QStringList texts = row == 1
        ? QStringList{QStringLiteral("电子邮件  "), QStringLiteral("自取  "), QStringLiteral("邮寄")}
        : QStringList{QStringLiteral("邮寄方式"), QStringLiteral("自取"), QStringLiteral("邮件")};
    QString value;
    if (email)
        value += texts[0];
    if (collect)
        value += texts[1];
    if (post)
        value += texts[2];
    return value;
}

// The form is built before the records are opened, because showCurrent fills its boxes. If opening
// throws, m_records stays null and the window still appears with empty boxes; the handlers test
// for that.
frm_tzpq::frm_tzpq(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frm_tzpq"));
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("openMaximized", true);
    setWindowTitle(QStringLiteral("安全标志办理通知签批登记薄"));
    resize(TwipsToPixels(14070), TwipsToPixels(8625));
    buildForm();
    try {
        // The first rows at once, the rest from the event loop while the window answers.
        m_records =
            CurrentDb().OpenRecordsetInSlices(RegisterQueries::signOffs(), GridQuery::kFirstRows, adLockOptimistic);
        m_records->LoadRestInBackground();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开通知签批登记薄"), error);
    }
    showCurrent();
    // Without the right to change data only searching and leaving remain. The options and ticks
    // stay clickable, but they are stored only by ConfirmAddClicked, whose button is off.
    // Read-only boxes emit no textEdited, so m_edited stays false and no question about saving
    // comes up.
    if (!MayChangeData()) {
        for (QPushButton *b : {m_add, m_confirm, m_change, m_delete})
            b->setEnabled(false);
        m_unit->setReadOnly(true);
        m_address->setReadOnly(true);
        for (auto &bound : m_bound)
            bound.first->setReadOnly(true);
    }
}

void frm_tzpq::buildForm()
{
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(TwipsRect(0, 0, 14070, 8625));
    frame->setStyleSheet(
        QStringLiteral("QFrame#Frame1 { background: #24476b; } QLabel, QRadioButton, QCheckBox { color: yellow; }"));
    QFont bold(QStringLiteral("宋体"), 14);
    // The QFont constructor takes whole points only, so the fractional size is set separately.
    bold.setPointSizeF(14.25);
    bold.setBold(true);
    frame->setFont(bold);

    auto box = [frame](const QString &name, QRect place, Qt::Alignment alignment = Qt::AlignLeft) {
        auto *b = new QLineEdit(frame);
        b->setObjectName(name);
        b->setGeometry(place);
        // setAlignment replaces both directions, so the vertical centring has to be given again
        // with the horizontal one.
        b->setAlignment(alignment | Qt::AlignVCenter);
        b->setFont(QFont(QStringLiteral("宋体"), 10));
        return b;
    };
    label(frame, QStringLiteral("申请单位名称"), 480, 540, 12);
    m_unit = box(QStringLiteral("Text1"), TwipsRect(2040, 480, 3375, 375));
    label(frame, QStringLiteral("地址"), 7200, 540, 12);
    m_address = box(QStringLiteral("Text2"), TwipsRect(7920, 480, 3255, 375));
    // Every box added to m_bound is loaded, written and watched for edits without further code.
    // Two boxes here and five in each row make 42 for eight rows.
    m_bound << qMakePair(m_unit, QStringLiteral("单位名称")) << qMakePair(m_address, QStringLiteral("地址"));

    const struct {
        const char *text;
        int left;
    } headings[] = {{"通知名称", 480}, {"文件号", 3240},  {"是否通知", 5520}, {"通知方式", 6720},
                    {"负责人", 9600},  {"承办人", 10800}, {"发送时间", 11880}};
    for (const auto &h : headings)
        label(frame, QString::fromUtf8(h.text), h.left, 1320, 10);
    line(frame, 1680, QStringLiteral("#b8e6b8"));

    for (int i = 0; i < kNotices; ++i) {
        // Object names count rows from 0, the database columns from 1: the first row has the box
        // Text3(0) and the column 安标补1.
        const int n = i + 1;
        const int top = kRowTops[i];
        label(frame, QString::fromUtf8(kNoticeNames[i]), 480, top, 10);
        label(frame, QStringLiteral("安标补"), 2400, top, 10);
        // The number boxes are wide enough for "[2006]" and four digits, the date box for
        // "2006年10月15日", in the fonts of this desktop.
        m_bound << qMakePair(box(QStringLiteral("Text3(%1)").arg(i), TwipsRect(3120, top, 780, 270)),
                             QStringLiteral("安标补%1").arg(n));
        label(frame, QStringLiteral("第"), 3960, top, 10);
        m_bound << qMakePair(box(QStringLiteral("Text4(%1)").arg(i), TwipsRect(4260, top, 600, 270)),
                             QStringLiteral("字号%1").arg(n));
        label(frame, QStringLiteral("号"), 4920, top, 10);

        // Radio buttons exclude each other among the children of one parent. Without a frame for
        // each row, a choice in one row would clear the choice in all others.
        auto *options = new QFrame(frame);
        options->setGeometry(TwipsRect(5520, top - 30, 1100, 330));
        m_yes[i] = new QRadioButton(QStringLiteral("是"), options);
        m_yes[i]->setObjectName(QStringLiteral("Option1(%1)").arg(2 * n - 2));
        m_yes[i]->setGeometry(0, 0, TwipsToPixels(540), TwipsToPixels(330));
        m_no[i] = new QRadioButton(QStringLiteral("否"), options);
        m_no[i]->setObjectName(QStringLiteral("Option1(%1)").arg(2 * n - 1));
        m_no[i]->setGeometry(TwipsToPixels(540), 0, TwipsToPixels(540), TwipsToPixels(330));
        m_no[i]->setChecked(true);
        for (QRadioButton *r : {m_yes[i], m_no[i]})
            r->setFont(QFont(QStringLiteral("宋体"), 10));

        auto *ways = new QFrame(frame);
        ways->setGeometry(TwipsRect(6720, top - 30, 2800, 330));
        const QStringList captions{QStringLiteral("电子邮件"), QStringLiteral("自取"), QStringLiteral("邮寄")};
        for (int w = 0; w < 3; ++w) {
            auto *check = new QCheckBox(captions[w], ways);
            // The names run on across the rows: row 1 has Check1(101) to Check1(103), row 2 has
            // 104 to 106, row 8 has 122 to 124.
            check->setObjectName(QStringLiteral("Check1(%1)").arg(98 + 3 * n + w));
            // The first tick is 1080 twips wide and the others 840, so they start at 0, 1080 and
            // 1920 and end at 2760, within the frame's 2800.
            check->setGeometry(TwipsToPixels(w == 0 ? 0 : 1080 + (w - 1) * 840), 0, TwipsToPixels(w == 0 ? 1080 : 840),
                               TwipsToPixels(330));
            check->setFont(QFont(QStringLiteral("宋体"), 10));
            check->setChecked(w == 0);
            m_ways[i][w] = check;
        }
        m_bound << qMakePair(box(QStringLiteral("Text5(%1)").arg(i), TwipsRect(9600, top, 855, 270), Qt::AlignHCenter),
                             QStringLiteral("管理中心负责人签字%1").arg(n));
        m_bound << qMakePair(box(QStringLiteral("Text6(%1)").arg(i), TwipsRect(10800, top, 975, 270)),
                             QStringLiteral("承办人%1").arg(n));
        // The date boxes are named Text7 to Text14, continuing after the numbered Text3 to Text6
        // groups.
        m_bound << qMakePair(box(QStringLiteral("Text%1").arg(6 + n), TwipsRect(11880, top, 1740, 270), Qt::AlignRight),
                             QStringLiteral("发送时间%1").arg(n));
        line(frame, top + 360, QStringLiteral("#b8e6b8"));
    }
    line(frame, 7080, QStringLiteral("black"));

    auto button = [frame](const QString &name, const QString &caption, int left, int width) {
        auto *b = new QPushButton(caption, frame);
        b->setObjectName(name);
        b->setGeometry(TwipsRect(left, 7440, width, 495));
        b->setFont(QFont(QStringLiteral("宋体"), 10));
        b->setAutoDefault(false);
        return b;
    };
    m_add = button(QStringLiteral("Command1"), QStringLiteral("添加"), 2640, 1095);
    m_confirm = button(QStringLiteral("Command7"), QStringLiteral("确定添加(&E)"), 4080, 1215);
    m_confirm->setEnabled(false);
    m_find = button(QStringLiteral("Command2"), QStringLiteral("查找(&F)"), 5640, 1095);
    m_change = button(QStringLiteral("Command4"), QStringLiteral("修改(&R)"), 7320, 975);
    m_delete = button(QStringLiteral("Command3"), QStringLiteral("删除(&D)"), 8880, 975);
    m_exit = button(QStringLiteral("Command5"), QStringLiteral("退出(&Q)"), 10320, 975);

    connect(m_add, &QPushButton::clicked, this, &frm_tzpq::AddClicked);
    connect(m_confirm, &QPushButton::clicked, this, &frm_tzpq::ConfirmAddClicked);
    connect(m_find, &QPushButton::clicked, this, &frm_tzpq::FindClicked);
    connect(m_change, &QPushButton::clicked, this, &frm_tzpq::ChangeClicked);
    connect(m_delete, &QPushButton::clicked, this, &frm_tzpq::DeleteClicked);
    connect(m_exit, &QPushButton::clicked, this, [this] { CloseWindow(this); });
    for (auto &bound : m_bound) {
        // textEdited comes only from the user's typing, not from setText, so showing a record does
        // not count as an edit.
        connect(bound.first, &QLineEdit::textEdited, this, [this] { m_edited = true; });
        // Enter moves on to the next box, as in every other window (this one has no default
        // button).
        QLineEdit *box = bound.first;
        connect(box, &QLineEdit::returnPressed, this, [box] { MoveFocusToNextInput(box); });
    }
    // Esc leaves a record being added, as "取消添加" does.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc works wherever the focus is inside this window and has no effect in others. It clicks
    // the add button, so it must be enabled only while that button cancels; otherwise Esc would
    // begin a new record.
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, m_add, &QPushButton::click);
}

int frm_tzpq::plainMessage(const QString &text, const QString &title, int style)
{
    return platform().messageBox(text, title, style);
}

bool frm_tzpq::hasCurrentRecord() const
{
    return m_records && m_records->HasCurrentRecord();
}

// Read from the record set and not from a flag, so it cannot disagree with the row that is really
// pending.
bool frm_tzpq::adding() const
{
    return m_records && m_records->IsNewRow();
}

// Without a current record the boxes are emptied. Whatever was typed is overwritten, so callers
// settle edits first.
void frm_tzpq::showCurrent()
{
    const bool current = hasCurrentRecord();
    for (auto &bound : m_bound) {
        bound.first->setText(current ? m_records->Fields(bound.second).toString() : QString());
        bound.first->setCursorPosition(0);  // a long value shows its beginning
    }
    m_edited = false;
}

// Writes every box, changed or not, into the current row; the caller has to follow with Update.
void frm_tzpq::writeBoundBoxes()
{
    for (auto &bound : m_bound)
        m_records->Collect(bound.second, bound.first->text());
}

// After a failure the boxes and m_edited stay as they were, so the user can correct the text and
// try again.
bool frm_tzpq::storeCurrent()
{
    try {
        writeBoundBoxes();
        m_records->Update();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("保存通知签批记录"), error);
        return false;
    }
    m_edited = false;
    return true;
}

// Before another record becomes current: an edit typed into this one is stored or dropped
// as the user says, never silently. Returns false when the store failed.
bool frm_tzpq::keepOrDropEdits()
{
    // A row being added is left out, as its own buttons and closeEvent decide about it.
    if (!m_edited || !hasCurrentRecord() || adding())
        return true;
    if (plainMessage(QStringLiteral("当前记录已经修改,是否保存修改?"), QStringLiteral("信息提示"), kYesNo)
        == Platform::Yes)
        return storeCurrent();
    // Drops the pending changes of the record only; the boxes show the typed text until the caller
    // runs showCurrent.
    m_records->CancelUpdate();
    m_edited = false;
    return true;
}

// Undoes what AddClicked switches. Searching is always allowed again, deleting and changing only
// with the right to change data.
void frm_tzpq::setBrowsing()
{
    m_add->setText(QStringLiteral("添加"));
    m_escape->setEnabled(false);
    m_confirm->setEnabled(false);
    const bool allowed = MayChangeData();
    m_find->setEnabled(true);
    m_delete->setEnabled(allowed);
    m_change->setEnabled(allowed);
}

void frm_tzpq::AddClicked()
{
    if (!m_records)
        return;
    // The caption is the state of this button: "添加" begins a record, anything else cancels one.
    // The text here must match the one in buildForm and setBrowsing.
    if (m_add->text() != QStringLiteral("添加")) {
        // "取消添加": the record current before is current again.
        m_records->CancelUpdate();
        showCurrent();
        setBrowsing();
        return;
    }
    // Has to precede AddNew, which makes the new row current and would leave the edit without its
    // record.
    if (!keepOrDropEdits())
        return;
    try {
        m_records->AddNew();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("添加通知签批记录"), error);
        return;
    }
    showCurrent();
    m_unit->setFocus();
    m_confirm->setEnabled(true);
    m_add->setText(QStringLiteral("取消添加"));
    m_escape->setEnabled(true);
    // Searching, deleting and changing are blocked while the new row is pending, so it cannot lose
    // its place as current row.
    m_find->setEnabled(false);
    m_delete->setEnabled(false);
    m_change->setEnabled(false);
}

void frm_tzpq::ConfirmAddClicked()
{
    if (!adding())
        return;
    // Only a wholly empty box is refused; one holding spaces passes.
    if (m_unit->text().isEmpty()) {
        plainMessage(QStringLiteral("单位名称不能为空，请重新输入！"), QStringLiteral("提示"), kExclamation);
        m_unit->setFocus();
        return;
    }
    if (m_address->text().isEmpty()) {
        plainMessage(QStringLiteral("地址不能为空，请重新输入！"), QStringLiteral("提示"), kExclamation);
        m_address->setFocus();
        return;
    }
    // storeCurrent covers the text boxes only, so the options and ticks go into the pending row
    // first. With 否 chosen in row 2, 是否需要通知2 becomes "否" and 通知方式2 is emptied, even if e-mail is
    // ticked.
    try {
        for (int i = 0; i < kNotices; ++i) {
            const int n = i + 1;
            const bool send = m_yes[i]->isChecked();
            m_records->Collect(QStringLiteral("是否需要通知%1").arg(n),
                               send ? QStringLiteral("是") : QStringLiteral("否"));
            m_records->Collect(QStringLiteral("通知方式%1").arg(n),
                               send ? NotificationMethods(n, m_ways[i][0]->isChecked(), m_ways[i][1]->isChecked(),
                                                          m_ways[i][2]->isChecked())
                                    : QString());
        }
    } catch (const DbError &error) {
        ReportError(QStringLiteral("保存通知签批记录"), error);
        return;
    }
    if (!storeCurrent())
        return;  // the new record stays pending, as typed
    setBrowsing();
}

void frm_tzpq::FindClicked()
{
    const auto answer =
        platform().inputBox(QStringLiteral("请输入要查找的单位名称："), QString::fromUtf8(kAppTitle), QString());
    const QString name = answer.value_or(QString());
    if (!m_records || m_records->RecordCount() == 0)
        return;
    // The search may move to another record, so a typed edit is settled first; if storing it
    // fails, the search is dropped.
    if (!keepOrDropEdits())
        return;
    try {
        // The name enters the criterion only as a quoted value.
        const QString criterion = QStringLiteral("单位名称 = ") + Dialect::quoteLiteral(name);
        // With no current record (after a search that found nothing) nothing is searched.
        if (hasCurrentRecord())
            m_records->Find(criterion, 0, 1, m_records->Bookmark());
    } catch (const DbError &error) {
        ReportError(QStringLiteral("查找"), error);
        return;
    }
    showCurrent();
    if (!hasCurrentRecord())
        plainMessage(QStringLiteral("对不起，没找到单位名称为“") + name + QStringLiteral("”的公司！"),
                     QStringLiteral("提示"), kExclamation);
}

void frm_tzpq::ChangeClicked()
{
    if (!hasCurrentRecord()) {
        plainMessage(QStringLiteral("当前没有记录,无法修改。"), QStringLiteral("提示"), kExclamation);
        return;
    }
    // Stores the boxes as they stand. After a "no" the typed text and m_edited remain, so the
    // question returns before the record is left.
    if (plainMessage(QStringLiteral("确定要修改当前记录吗？"), QStringLiteral("信息提示"), kYesNo) == Platform::Yes)
        storeCurrent();
}

void frm_tzpq::DeleteClicked()
{
    if (!hasCurrentRecord()) {
        plainMessage(QStringLiteral("当前没有记录,无法删除。"), QStringLiteral("提示"), kExclamation);
        return;
    }
    if (plainMessage(QStringLiteral("真的要删除当前记录吗"), QStringLiteral("信息提示"), kYesNo) != Platform::Yes)
        return;
    try {
        // A pending edit of the record is dropped before the record itself is deleted.
        m_records->CancelUpdate();
        m_records->Delete();
        m_records->MoveNext();
        // Past the end the list starts over: of A, B and C, deleting B shows C, and deleting C
        // shows A.
        if (m_records->Eof())
            m_records->MoveFirst();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("删除通知签批记录"), error);
        return;
    }
    showCurrent();
    // With no record left there is nothing to search; setBrowsing enables the button again once a
    // record was added.
    if (m_records->RecordCount() == 0) {
        m_confirm->setEnabled(false);
        m_find->setEnabled(false);
    }
}

void frm_tzpq::closeEvent(QCloseEvent *event)
{
    if (adding()) {
        // A new record that was never confirmed: keep it or drop it, as the user says.
        if (plainMessage(QStringLiteral("新添加的记录还没有保存,是否保存?"), QStringLiteral("信息提示"), kYesNo)
            == Platform::Yes) {
            ConfirmAddClicked();
            // ConfirmAddClicked returns no result, so a row still pending is the sign that a check
            // or the store failed. The window then stays open with the input.
            if (adding()) {
                event->ignore();
                return;
            }
        } else {
            m_records->CancelUpdate();
        }
    } else if (!keepOrDropEdits()) {
        event->ignore();
        return;
    }
    // Reached only when no edit is open any more; from here on m_records is null.
    if (m_records) {
        m_records->Close();
        m_records.reset();
    }
    QWidget::closeEvent(event);
}

void frm_tzpq::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The form's frame covers the whole window, never less than its design size.
    if (auto *frame = findChild<QFrame *>(QStringLiteral("Frame1")))
        frame->resize(std::max(width(), TwipsToPixels(14070)), std::max(height(), TwipsToPixels(8625)));
}

void frm_tzpq::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Its caption carries the banner, as every window's.
    ApplyCaptionBanner();
}
