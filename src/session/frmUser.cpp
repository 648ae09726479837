#include "frmUser.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/UserNames.h"
#include "records/Dialect.h"
#include "Helpers.h"
#include "settings/Passwords.h"
#include "RecordsetModel.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "queries/UserQueries.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {
const QString kPasswordMask = QStringLiteral("******");
const QString kDuplicateName = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
const QString kLastSuperAdministratorDeleted = QStringLiteral("不能删除唯一一个超级管理员!");
// This text is also a mark: the handler of writeFailed compares the message with it to tell a
// refusal by the rule from other failures, so both must use this constant.
const QString kLastSuperAdministratorLowered = QStringLiteral("不能降低唯一一个超级管理员的级别!");

// Cells are typed as text: the level as a name of the three or its number, whatever is
// stored, and a new password hidden behind "*" as in the password boxes.
class UserCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        const auto *model = qobject_cast<const RecordsetModel *>(index.model());
        if (model && model->recordset()
            && model->recordset()->FieldName(index.column()).compare(QLatin1String("Password"), Qt::CaseInsensitive)
                == 0)
            editor->setEchoMode(QLineEdit::Password);
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        static_cast<QLineEdit *>(editor)->setText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QLineEdit *>(editor)->text());
    }
};

bool isSuperAdministrator(const QVariant &level)
{
    bool isNumber = false;
    // The order of the operands matters: toInt sets isNumber before the right side reads it. A
    // null or a text that is no number is not level 1.
    return level.toInt(&isNumber) == 1 && isNumber;
}
}  // namespace

// Turns the typed text into the number that is stored. Both "管理员" and " 2 " become 2, while "4"
// and "02" are refused and leave the value as it was.
bool frmUser::AcceptTypedLevel(QVariant &value, QString *refusal)
{
    const QString text = value.toString().trimmed();
    int level = LevelOf(text);
    if (level == 0 && (text == QLatin1String("1") || text == QLatin1String("2") || text == QLatin1String("3")))
        level = text.toInt();
    if (level == 0) {
        *refusal = QStringLiteral("请选择合法的职位!");
        return false;
    }
    value = level;
    return true;
}

void frmUser::KeepASuperAdministrator(Recordset &users, bool deleting)
{
    if (users.IsNewRow())
        return;
    if (!deleting && isSuperAdministrator(users.Fields(QStringLiteral("UserLevel"))))
        return;
    // What the file holds now, inside the write's transaction: another workstation may have
    // changed levels since this list was read.
    const QVariant id = users.Fields(QStringLiteral("ID"));
    RecordsetPtr stored = CurrentDb().OpenRecordset(UserQueries::levelOf(), {id});
    if (stored->RecordCount() == 0 || !isSuperAdministrator(stored->Fields(QStringLiteral("UserLevel"))))
        return;
    RecordsetPtr others = CurrentDb().OpenRecordset(UserQueries::otherSuperAdministrators(), {id});
    if (others->Fields(QStringLiteral("Others")).toLongLong() == 0)
        throw DbError(DbError::Kind::Refused,
                      deleting ? kLastSuperAdministratorDeleted : kLastSuperAdministratorLowered);
}

bool frmUser::NameTakenInFile(const QString &name)
{
    // The file, not the list read when the window opened: another workstation may have added
    // the name since.
    return CurrentDb().OpenRecordset(UserQueries::idNamed(), {name})->RecordCount() > 0;
}

// The names are compared exactly, and 0 stands for none of the three; CheckLevel and
// AcceptTypedLevel rely on that. The box lists the names in the opposite order (its first entry is
// level 3), so the level must come from the text and not from the index.
int frmUser::LevelOf(const QString &name)
{
    if (name == QStringLiteral("超级管理员"))
        return 1;
    if (name == QStringLiteral("管理员"))
        return 2;
    if (name == QStringLiteral("普通用户"))
        return 3;
    return 0;
}

frmUser::frmUser(QWidget *parent) : QWidget(parent), m_model(new RecordsetModel(this))
{
    setObjectName(QStringLiteral("frmUser"));
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("fixedDialog", true);
    setWindowTitle(QStringLiteral("系统用户设置"));
    setProperty("placeTopLeft", true);
    setFixedSize(TwipsToPixels(9015), TwipsToPixels(6375));

    // The required fields in the order they are checked: the second password, the first,
    // then the name.
    auto passwordBox = [this](int index, int top) {
        auto *box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txtPws1(%1)").arg(index));
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        box->setProperty("Tag", "1");
        box->setGeometry(TwipsRect(1440, top, 1695, 300));
        box->installEventFilter(this);
        return box;
    };
    m_password[1] = passwordBox(1, 1240);
    m_password[0] = passwordBox(0, 800);
    m_name = new UsrText(this);
    m_name->setObjectName(QStringLiteral("UsrUserName"));
    m_name->setText(QString());
    m_name->setProperty("Tag", "1");
    m_name->setGeometry(TwipsRect(1440, 360, 1695, 300));
    m_name->textBox()->installEventFilter(this);
    m_level = new QComboBox(this);
    m_level->setObjectName(QStringLiteral("ComUserLevel"));
    m_level->setEditable(true);
    m_level->setInsertPolicy(QComboBox::NoInsert);
    m_level->addItems({QStringLiteral("普通用户"), QStringLiteral("管理员"), QStringLiteral("超级管理员")});
    m_level->setCurrentIndex(0);
    m_level->setGeometry(TwipsRect(1440, 1680, 1695, 300));
    m_level->installEventFilter(this);
    setTabOrder(m_name, m_password[0]);
    setTabOrder(m_password[0], m_password[1]);
    setTabOrder(m_password[1], m_level);

    AddLabel(this, QStringLiteral("lbl(0)"), QStringLiteral("用户名:"), 240, 420);
    AddLabel(this, QStringLiteral("lbl(1)"), QStringLiteral("用户密码:"), 240, 860);
    AddLabel(this, QStringLiteral("lbl(2)"), QStringLiteral("在输入一次:"), 240, 1300);
    AddLabel(this, QStringLiteral("lbl(3)"), QStringLiteral("用户级别:"), 240, 1740);
    AddLabel(this, QStringLiteral("lbl(4)"), QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"), 240,
             2520);
    auto *explanation =
        new QLabel(QStringLiteral("简单说明:\n  为保证数据的安全性,该系统采用三种用户级别来判定级别.\n\n"
                                  "  超级管理员 : 添加删除用户,修改删除库中数据,查看数据!\n"
                                  "  管理员     : 修改删除数据,查看数据!\n"
                                  "  普通用户   : 查看数据!\n\n"
                                  "(由于系统功能不是很多所以没加入更多的权限设定)"),
                   this);
    explanation->setObjectName(QStringLiteral("lblLabel1"));
    explanation->setGeometry(TwipsRect(3840, 600, 4815, 1575));
    explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Every line shown, in the fonts of this desktop: the place is as tall as the text, and
    // moves up when it would otherwise run into the line about the grid's passwords.
    const QSize text = explanation->sizeHint();
    const int bottom = TwipsToPixels(2520 - 30);
    const int height = std::max(explanation->height(), text.height());
    const int top = std::clamp(bottom - height, TwipsToPixels(60), explanation->y());
    explanation->setGeometry(explanation->x(), top, std::max(explanation->width(), text.width()), height);

    auto button = [this](const QString &name, const QString &caption, int left) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(TwipsRect(left, 2160, 735, 300));
        b->setAutoDefault(false);
        return b;
    };
    connect(button(QStringLiteral("IsBAddUser"), QStringLiteral("添加"), 240), &QPushButton::clicked, this,
            &frmUser::AddClicked);
    connect(button(QStringLiteral("IsBDel"), QStringLiteral("删除"), 1215), &QPushButton::clicked, this,
            &frmUser::DeleteClicked);
    connect(button(QStringLiteral("IsBCancel"), QStringLiteral("取消"), 2190), &QPushButton::clicked, this,
            &frmUser::CancelClicked);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dgUser"));
    m_grid->setToolTip(QStringLiteral("系统用户信息设置"));
    m_grid->setGeometry(TwipsRect(240, 2760, 8535, 3375));
    ConfigureRecordGrid(m_grid);
    // Only the password column accepts typing (the model refuses the others).
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_model->setColumnCaptions({{QStringLiteral("UserName"), QStringLiteral("用户名")},
                                {QStringLiteral("Password"), QStringLiteral("密码")},
                                {QStringLiteral("UserLevel"), QStringLiteral("用户级别")}});
    // The level can be corrected in the list too (a level none of the three, say).
    m_model->setEditableColumns({QStringLiteral("Password"), QStringLiteral("UserLevel")});
    m_model->setMaskedColumn(QStringLiteral("Password"), kPasswordMask);
    // A password typed into the list is stored as its hash; an empty one is refused.
    m_model->setEditFilter([this](const QString &column, QVariant &value, QString *refusal) {
        if (column.compare(QLatin1String("UserLevel"), Qt::CaseInsensitive) == 0)
            return AcceptTypedLevel(value, refusal);
        if (column.compare(QLatin1String("Password"), Qt::CaseInsensitive) != 0)
            return false;
        if (value.toString().isEmpty()) {
            *refusal = QStringLiteral("密码不能为空!");
            return false;
        }
        QString typed = value.toString();
        value.clear();
        if (CurrentDb().ChecksLogins()) {
            Passwords::Wipe(m_serverPassword);
            m_serverPassword = typed;
            Passwords::Wipe(typed);
            value = QString();
            return true;
        }
        const QString hash = Passwords::Hash(typed);
        Passwords::Wipe(typed);
        if (hash.isEmpty()) {
            *refusal = QStringLiteral("无法计算密码的散列值(内存不足)。");
            return false;
        }
        value = hash;
        return true;
    });
    m_model->attachView(m_grid);
    m_grid->setItemDelegate(new UserCellDelegate(m_grid));
    connect(m_model, &RecordsetModel::writeRefused, this,
            [](const QString &reason) { AppMsgBox(reason, MsgInformation); });
    connect(m_model, &RecordsetModel::writeFailed, this, [this](const QString &message) {
        if (message == kLastSuperAdministratorLowered) {
            // Refused by the rule: the row goes back to what the file holds.
            AppMsgBox(message, MsgInformation);
            if (m_users && m_users->EditPending())
                m_users->CancelUpdate();
            return;
        }
        ReportError(QStringLiteral("保存用户"), message);
    });

    try {
        m_users = CurrentDb().OpenRecordset(UserQueries::all(), adOpenKeyset, adLockOptimistic);
        m_users->SetWriteCheck(KeepASuperAdministrator);
        m_users->SetAfterWrite([this](Recordset &users, Recordset::WriteKind kind) { keepLoginWithRow(users, kind); });
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开用户列表"), error);
    }
    bindGrid();
}

void frmUser::keepLoginWithRow(Recordset &users, Recordset::WriteKind kind)
{
    DbEngine &engine = CurrentDb().Engine();
    const QString name = users.Fields(QStringLiteral("UserName")).toString();
    const int level = users.Fields(QStringLiteral("UserLevel")).toInt();
    // The password is wiped whatever happens; a failed write is typed again.
    QString password = m_serverPassword;
    Passwords::Wipe(m_serverPassword);
    m_serverPassword.clear();
    switch (kind) {
    case Recordset::WriteKind::Inserted:
        engine.createLogin(name, level, password);
        break;
    case Recordset::WriteKind::Updated:
        engine.changeLogin(name, level, password);
        break;
    case Recordset::WriteKind::Deleted:
        engine.dropLogin(name);
        break;
    }
    Passwords::Wipe(password);
}

void frmUser::bindGrid()
{
    // A null recordset is passed on too, so the model lets go of the previous one.
    m_model->setRecordset(m_users);
    if (!m_users)
        return;
    for (int c = 0; c < m_users->FieldCount(); ++c) {
        const QString name = m_users->FieldName(c);
        const bool shown = name.compare(QLatin1String("UserName"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("UserLevel"), Qt::CaseInsensitive) == 0;
        // The other fields are hidden, not left out of the query, because the write check needs
        // the ID of the row.
        m_grid->setColumnHidden(c, !shown);
    }
}

void frmUser::focusLater(QWidget *widget)
{
    // Focus asked for in the middle of a focus change would be lost to the change under way, so it
    // is set on the next turn of the event loop. The timer belongs to the widget and does nothing
    // once that is gone.
    QTimer::singleShot(0, widget, [widget] { widget->setFocus(); });
}

bool frmUser::CheckLevel()
{
    // The result stays in m_selectedLevel, from where AddClicked writes it into the row, so this
    // check must come before the write.
    m_selectedLevel = LevelOf(m_level->currentText());
    if (m_selectedLevel == 0) {
        AppMsgBox(QStringLiteral("请选择合法的职位!"), MsgInformation);
        focusLater(m_level);
        return false;
    }
    return true;
}

bool frmUser::CheckName()
{
    m_nameAccepted = true;
    if (!m_users)
        return false;
    // The rules of user names, the same on a file and on a server, before anything is written.
    const QString refusal = m_name->Text().isEmpty() ? QString() : UserNames::refusal(m_name->Text());
    if (!refusal.isEmpty()) {
        AppMsgBox(refusal, MsgInformation);
        focusLater(m_name);
        m_nameAccepted = false;
        return false;
    }
    try {
        m_users->SetFilter(QStringLiteral("UserName = ") + Dialect::quoteLiteral(m_name->Text()));
        if (m_users->RecordCount() > 0 || NameTakenInFile(m_name->Text())) {
            AppMsgBox(kDuplicateName, MsgInformation);
            focusLater(m_name);
            m_nameAccepted = false;
        }
        m_users = m_users->Clone();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("检查用户名"), error);
        m_nameAccepted = false;
    }
    bindGrid();
    return m_nameAccepted;
}

void frmUser::AddClicked()
{
    if (m_password[0]->text() != m_password[1]->text()) {
        AppMsgBox(QStringLiteral("输入的密码二次不一致,请确认!"), MsgInformation);
        m_password[0]->setFocus();
        return;
    }
    // CheckName comes last because it may query the file. It is false when the user list could not
    // be opened, so m_users is not null after this line.
    if (!CheckRequiredFields(this) || !CheckLevel() || !CheckName())
        return;
    QString typed = m_password[0]->text();
    // The boxes are emptied before anything can fail, so after a failed attempt the password is
    // typed again while the name and level stay.
    m_password[0]->clear();
    m_password[1]->clear();
    const bool onServer = CurrentDb().ChecksLogins();
    if (onServer) {
        Passwords::Wipe(m_serverPassword);
        m_serverPassword = typed;
    }
    // On a server the row keeps no password: the user's role has it.
    const QString hash = onServer ? QString(QLatin1String("")) : Passwords::Hash(typed);
    Passwords::Wipe(typed);
    // An empty text is a failure only where the row has to hold the password; on a server it is
    // the expected value.
    if (hash.isEmpty() && !onServer) {
        ReportError(QStringLiteral("添加用户"), QStringLiteral("无法计算密码的散列值(内存不足)。"));
        return;
    }
    try {
        m_users->AddNew();
        m_users->Collect(QStringLiteral("UserName"), m_name->Text());
        m_users->Collect(QStringLiteral("Password"), hash);
        m_users->Collect(QStringLiteral("UserID"), m_selectedLevel);
        m_users->Collect(QStringLiteral("UserLevel"), m_selectedLevel);
        m_users->Update();
    } catch (const DbError &error) {
        // The row not written leaves the list (the grid may have moved off it meanwhile).
        m_users->CancelUpdate();
        // A broken constraint alone does not prove a duplicate name, so the file is asked before
        // the user is told so.
        if (error.kind() == DbError::Kind::Constraint && NameTakenInFile(m_name->Text())) {
            // Another workstation added the name between the check and the write.
            AppMsgBox(kDuplicateName, MsgInformation);
            focusLater(m_name);
        } else {
            ReportError(QStringLiteral("添加用户"), error);
        }
        return;
    }
    m_name->setText(QString());
    bindGrid();
}

void frmUser::DeleteClicked()
{
    if (!m_users || !m_users->HasCurrentRecord()) {
        AppMsgBox(QStringLiteral("请先在列表中选中要删除的用户。"), MsgInformation);
        return;
    }
    try {
        const QString name = m_users->Fields(QStringLiteral("UserName")).toString();
        RecordsetPtr user = CurrentDb().OpenRecordset(UserQueries::named(), {name});
        if (user->RecordCount() > 0 && user->Fields(QStringLiteral("UserLevel")).toInt() == 1
            && CurrentDb().OpenRecordset(UserQueries::superAdministrators())->RecordCount() == 1) {
            AppMsgBox(kLastSuperAdministratorDeleted, MsgInformation);
            return;
        }
        if (AppMsgBox(QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?"), MsgQuestionOkCancel)
            == AnswerCancel)
            return;
        // The write check asks the rule again inside the deletion's transaction.
        m_users->Delete();
        // The next user, else the previous one, becomes the selected one.
        m_users->MoveNext();
        if (m_users->Eof())
            m_users->MoveLast();
    } catch (const DbError &error) {
        if (error.kind() == DbError::Kind::Refused)
            AppMsgBox(error.message(), MsgInformation);
        else
            ReportError(QStringLiteral("删除用户"), error);
    }
}

void frmUser::CancelClicked()
{
    // Set first, because closing takes the focus from the boxes, and the checks in eventFilter
    // would otherwise bring up messages about a name or level the user has just given up.
    m_isClosing = true;
    CloseWindow(this);
}

bool frmUser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && !m_isClosing) {
        auto *focus = static_cast<QFocusEvent *>(event);
        // Going to "添加" (which checks everything itself) or to "取消" checks nothing here.
        const QWidget *next = QApplication::focusWidget();
        const bool toButton = next
            && (next->objectName() == QLatin1String("IsBAddUser") || next->objectName() == QLatin1String("IsBCancel"));
        if (!toButton && focus->reason() != Qt::PopupFocusReason && focus->reason() != Qt::ActiveWindowFocusReason) {
            if (watched == m_level)
                CheckLevel();
            else if (watched == m_name->textBox())
                CheckName();
        }
    } else if (event->type() == QEvent::FocusIn && (watched == m_password[0] || watched == m_password[1])) {
        auto *box = static_cast<QLineEdit *>(watched);
        QTimer::singleShot(0, box, [box] { box->selectAll(); });
    } else if (event->type() == QEvent::KeyPress
               && (watched == m_password[0] || watched == m_password[1] || watched == m_level)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            MoveFocusToNextInput(static_cast<QWidget *>(watched));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmUser::closeEvent(QCloseEvent *event)
{
    // The order matters: a pending edit is submitted while the recordset is still open, then the
    // model lets go of it, and only then is it closed, so the grid does not read from a closed
    // recordset.
    m_model->submit();
    m_model->setRecordset(nullptr);
    if (m_users) {
        m_users->Close();
        m_users.reset();
    }
    QWidget::closeEvent(event);
}

void frmUser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Its caption carries the banner, as every window's.
    ApplyCaptionBanner();
}
