#include "usrCombo.h"

#include "ComboEntries.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTimer>

namespace {
// Rows read before the field shows its list; the rest follows from the event loop.
constexpr int kFirstEntries = 100;
}  // namespace

usrCombo::usrCombo(QWidget *parent) : QWidget(parent), m_combo(new QComboBox(this)), m_entries(new ComboEntries(this))
{
    m_combo->setObjectName(QStringLiteral("Combo1"));
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setModel(m_entries);
    m_combo->setEditText(QStringLiteral("Combo1"));
    // The field has the width its window gives it, and every entry is one line of text: neither
    // its size nor its list's measures every entry (a list of many thousands would freeze the
    // window).
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto *list = qobject_cast<QListView *>(m_combo->view()))
        list->setUniformItemSizes(true);
    connect(m_entries, &QAbstractItemModel::modelAboutToBeReset, this, &usrCombo::keepTypedText);
    connect(m_entries, &QAbstractItemModel::modelReset, this, &usrCombo::restoreTypedText);
    setFocusProxy(m_combo);
    setFocusPolicy(Qt::StrongFocus);
    // Keys and the focus arrive at the combo box itself (it hands keys on to its line edit);
    // double-clicks at the line edit.
    m_combo->installEventFilter(this);
    m_combo->lineEdit()->installEventFilter(this);
    connect(m_combo, &QComboBox::activated, this, [this] { emit Click(); });
    // 300 twips high, whatever height the host chooses.
    setFixedHeight(TwipsToPixels(300));
    resize(TwipsToPixels(2415), TwipsToPixels(300));
}

QString usrCombo::Text() const
{
    return m_combo->currentText();
}

void usrCombo::setText(const QString &text)
{
    // Never reset: from the first call on, each filling keeps whatever text is shown, including
    // one the user typed later.
    m_textSetByHost = true;
    m_combo->setEditText(text);
}

QStringList usrCombo::Entries() const
{
    QStringList entries;
    for (int i = 0; i < m_entries->rowCount(); ++i)
        entries << m_entries->entry(i);
    return entries;
}

bool usrCombo::IsLoadingList() const
{
    return m_entries->isLoading();
}

QString usrCombo::ReferenceText(const QStringList &entries)
{
    return ComboEntries::referenceText(entries);
}

// Tests for occurrence, not equality. The entries AB and CD give "AB|CD||", so AB, B and an empty
// text pass, while AC does not. With an empty list the reference is "|", and an empty text still
// passes.
bool usrCombo::IsAccepted(const QString &text, const QStringList &entries)
{
    return ReferenceText(entries).contains(text, Qt::CaseSensitive);
}

void usrCombo::FillList()
{
    if (CurrentUserName.isEmpty())
        return;
    const QString shown = m_combo->currentText();
    const RecordsetPtr old = m_entries->list();
    m_entries->setList(nullptr);
    if (old)
        old->Close();
    try {
        // Kept open, the list follows the database (what another workstation adds or moves).
        RecordsetPtr list = CurrentDb().OpenRecordsetInSlices(m_dataSource, kFirstEntries, adLockReadOnly);
        list->SetFollowing(m_following);
        connect(list.get(), &Recordset::loadFailed, this,
                [](const QString &message) { ReportError(QStringLiteral("读取下拉列表"), message); });
        m_entries->setList(list);
        list->LoadRestInBackground();
    } catch (const DbError &error) {
        m_entries->setList(nullptr);
        ReportError(QStringLiteral("读取下拉列表"), error);
    }
    m_combo->setEditText(m_textSetByHost ? shown : QString());
}

void usrCombo::SetFollowing(bool on)
{
    m_following = on;
    const RecordsetPtr &list = m_entries->list();
    if (!list || list->IsFollowing() == on)
        return;
    try {
        list->SetFollowing(on);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("刷新下拉列表"), error);
    }
}

void usrCombo::keepTypedText()
{
    m_typed = m_combo->currentText();
    m_typedCursor = m_combo->lineEdit() ? m_combo->lineEdit()->cursorPosition() : 0;
}

void usrCombo::restoreTypedText()
{
    const QSignalBlocker quiet(m_combo);
    m_combo->setEditText(m_typed);
    if (m_combo->lineEdit())
        m_combo->lineEdit()->setCursorPosition(m_typedCursor);
}

void usrCombo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FillList();
}

void usrCombo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_combo->setGeometry(0, 0, width(), height());
}

bool usrCombo::acceptsShownText()
{
    try {
        return m_entries->accepts(m_combo->currentText());
    } catch (const DbError &error) {
        // The rest of the list could not be read: the rows read so far did not have the text.
        ReportError(QStringLiteral("读取下拉列表"), error);
        return false;
    }
}

bool usrCombo::checkOnLeaving()
{
    if (acceptsShownText())
        return true;
    m_refusing = true;
    AppMsgBox(QStringLiteral("输入数据不正确,请确认!"), MsgInformation);
    // The text stays as typed; the user leaves the field only with an accepted text.
    QPointer<QComboBox> combo(m_combo);
    QTimer::singleShot(0, this, [this, combo] {
        if (combo)
            combo->setFocus(Qt::OtherFocusReason);
        m_refusing = false;
    });
    return false;
}

// Returning true keeps the key from the combo box. Arrows, function keys and Backspace have no
// printable text, so they raise KeyDown alone and pass on.
bool usrCombo::handleKeyPress(QKeyEvent *event)
{
    short keyCode = KeyCodeOf(event->key());
    short shift = ShiftFlagsOf(event->modifiers());
    emit KeyDown(keyCode, shift);
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = event->text();
    if (!isEnter && (typed.isEmpty() || !typed.at(0).isPrint()))
        return false;
    short keyAscii = isEnter ? 13 : short(typed.at(0).unicode());
    emit KeyPress(keyAscii);
    if (keyAscii == 0)
        return true;
    if (keyAscii == 13) {
        // The Tab keystroke: the focus moves on once this key's handling is over.
        QPointer<usrCombo> self(this);
        QTimer::singleShot(0, this, [self] {
            // The focus moves only if it is still here, so a host that moved it in its handler
            // does not cause a second step.
            if (self && self->m_combo->hasFocus())
                MoveFocusToNextInput(self->m_combo);
        });
        // A real Enter still reaches the combo box; a character the host turned into 13 is
        // swallowed.
        return isEnter ? false : true;
    }
    // The host replaced the character: for a typed "a" (97) changed to 65, "A" is inserted at the
    // cursor and the original key is dropped.
    if (keyAscii != short(typed.at(0).unicode())) {
        m_combo->lineEdit()->insert(QString(QChar(char16_t(keyAscii))));
        return true;
    }
    return false;
}

bool usrCombo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_combo->lineEdit()) {
        if (event->type() == QEvent::MouseButtonDblClick)
            emit DblClick();
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_combo)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        return handleKeyPress(static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        QVariant keyCode(KeyCodeOf(key->key()));
        QVariant shift(ShiftFlagsOf(key->modifiers()));
        emit KeyUp(keyCode, shift);
        break;
    }
    case QEvent::FocusOut: {
        auto *focus = static_cast<QFocusEvent *>(event);
        // Opening its own list, or the window losing the focus, is not leaving the field.
        if (focus->reason() == Qt::PopupFocusReason || focus->reason() == Qt::ActiveWindowFocusReason || m_refusing)
            break;
        QWidget *next = QApplication::focusWidget();
        // Focus passing to a part of the combo box, such as its line edit, is not leaving either.
        if (next && (next == m_combo || m_combo->isAncestorOf(next)))
            break;
        if (checkOnLeaving())
            emit LostFocus();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
