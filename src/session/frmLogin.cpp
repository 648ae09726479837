/*
 * Logs a user in and, before that, makes sure that there is a database somebody can log in to. The
 * first showing runs Load, which locates the database, offers to convert an Access file and, where
 * the server does not check logins itself, sees to a super administrator with a password.
 * CheckLogin then takes the typed name and password through checkPassword, and either fills the
 * shared login state and emits loggedIn or counts a failed attempt. m_ended marks that the window
 * has done its part, by success, failure or cancelling, and stops further login attempts.
 */
#include "frmLogin.h"

#include "AccessConversion.h"
#include "DialogWindows.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "DatabaseCopies.h"
#include "upkeep/DatabasePresence.h"
#include "Login.h"
#include "settings/Passwords.h"
#include "Platform.h"
#include "records/Recordset.h"
#include "DatabaseLocation.h"
#include "engines/UserNames.h"
#include "settings/Settings.h"
#include "SharedState.h"
#include "engines/SqliteEngine.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "queries/UserQueries.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {
// A plain drawing of a key for the picture at the left of the window.
QPixmap keyPicture(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xB0, 0x80, 0x20), std::max(2, size.width() / 10));
    p.setPen(pen);
    const int w = size.width(), h = size.height();
    p.drawEllipse(QRectF(w * 0.2, h * 0.05, w * 0.6, w * 0.6));
    // The ring is as high as it is wide, w * 0.6, so its lower edge lies that far below its top
    // and the stem starts exactly there.
    const qreal stemTop = h * 0.05 + w * 0.6;
    p.drawLine(QPointF(w * 0.5, stemTop), QPointF(w * 0.5, h * 0.95));
    p.drawLine(QPointF(w * 0.5, h * 0.8), QPointF(w * 0.75, h * 0.8));
    p.drawLine(QPointF(w * 0.5, h * 0.9), QPointF(w * 0.7, h * 0.9));
    return pixmap;
}
}  // namespace

frmLogin::frmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Orlenvia系统登陆"));
    // A fixed dialog without minimize, maximize or close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(TwipsToPixels(4140), TwipsToPixels(1290));
    DialogWindows::KeepShown(this);

    auto *imgKey = new QLabel(this);
    imgKey->setObjectName(QStringLiteral("imgKey"));
    imgKey->setGeometry(TwipsRect(120, 120, 600, 705));
    imgKey->setPixmap(keyPicture(imgKey->size()));

    AddLabel(this, QStringLiteral("lblUser(0)"), QStringLiteral("用户名:"), 960, 180);
    AddLabel(this, QStringLiteral("lblUser(1)"), QStringLiteral("密码:"), 960, 540);

    m_txtUser = new UsrText(this);
    m_txtUser->setObjectName(QStringLiteral("txtUser"));
    m_txtUser->setGeometry(TwipsRect(1680, 120, 2295, 300));
    // The name stored by the last successful login is offered again, or "admin" when none is
    // stored.
    m_txtUser->setText(ReadIniValue(QStringLiteral("UserName"), QStringLiteral("admin")));

    m_txtPws = new UsrText(this);
    m_txtPws->setObjectName(QStringLiteral("txtPws"));
    m_txtPws->setGeometry(TwipsRect(1680, 480, 2295, 300));
    m_txtPws->setText(QString());
    m_txtPws->setPasswordChar(QStringLiteral("*"));
    m_txtPws->setIsStyle(1);  // Enter logs in instead of moving on

    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("IsBOK"));
    m_ok->setGeometry(TwipsRect(2280, 840, 735, 300));
    // In a QDialog an auto-default button is pressed by Enter. With that off for both buttons,
    // Enter in the password field logs in through EnterClick alone.
    m_ok->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("IsBCancel"));
    m_cancel->setGeometry(TwipsRect(3240, 840, 735, 300));
    m_cancel->setAutoDefault(false);

    connect(m_ok, &QPushButton::clicked, this, &frmLogin::CheckLogin);
    connect(m_cancel, &QPushButton::clicked, this, &frmLogin::Cancel);
    connect(m_txtPws, &UsrText::EnterClick, this, [this] {
        // After the key's own handling, as a click on "确定" would come.
        QTimer::singleShot(0, this, &frmLogin::CheckLogin);
    });
}

void frmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_loaded) {
        // Set before the call, because Load can show dialogs and a second show event must not
        // start it again.
        m_loaded = true;
        Load();
    }
}

bool frmLogin::Load()
{
    // Also set here, so that a caller who runs Load before the window is shown does not have it
    // run twice.
    m_loaded = true;
    SetWindowTopmost(this, -1);
    ApplyCaptionBanner();
    placeOnScreen();
    const QString database = LocateDatabase();
    if (database.isEmpty()) {
        m_ended = true;
        return false;
    }
    // Only an Access file leads to the offer. Declining it ends the login, since the steps below
    // need the converted database.
    if (detectDatabaseFile(database) == DatabaseFileKind::Access && !OfferAccessConversion(database)) {
        m_ended = true;
        return false;
    }
    if (!ensureFirstAdministrator()) {
        m_ended = true;
        return false;
    }
    return true;
}

// Centres the window across the screen and leaves a quarter of the free height above it. A frame
// of 280 by 120 on a screen of 1920 by 1080 goes to 820, 240. The screen's own origin is added
// because it need not be 0, 0.
void frmLogin::placeOnScreen()
{
    const QRect screen = platform().screenGeometry();
    const int left = int(std::lround((screen.width() - frameGeometry().width()) / 2.0));
    const int top = int(std::lround((screen.height() - frameGeometry().height()) / 4.0));
    move(screen.left() + left, screen.top() + top);
}

bool frmLogin::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_ended) {
        // With a name already filled in, only the password is left to type. This runs at each
        // activation, so also when the user comes back from another window.
        if (!m_txtUser->Text().isEmpty())
            m_txtPws->setFocus(Qt::ActiveWindowFocusReason);
        else
            m_txtUser->setFocus(Qt::ActiveWindowFocusReason);
    }
    return QDialog::event(event);
}

bool frmLogin::ensureFirstAdministrator()
{
    clsCurrentDb &db = CurrentDb();
    // On a database server the first super administrator is made with the database
    // (pellonar-admin create --admin), and nothing is read before a user logs in.
    if (db.ChecksLogins())
        return true;
    // Tested after the server case above, where no connection is needed until a user logs in.
    if (!db.IsConnected()) {
        ReportError(QStringLiteral("打开数据库"), db.ConnectionError());
        platform().endProgramNow(1);
        // The end is requested with code 1 after an error and with 0 when the user gives up. False
        // is still returned, so Load stops if that call comes back.
        return false;
    }
    QString lockedOut;
    try {
        // No users at all calls for a new account. With users present, the remaining question is
        // whether a super administrator among them has a usable password.
        if (db.OpenRecordset(UserQueries::all())->RecordCount() == 0)
            return createFirstAdministrator();
        lockedOut = superAdministratorWithoutPassword();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("读取用户"), error);
        platform().endProgramNow(1);
        return false;
    }
    // Asked outside the try block; the method called here reports its own database errors.
    return lockedOut.isEmpty() || setPasswordOfSuperAdministrator(lockedOut);
}

// Names the first super administrator without a usable password, but only if no other has one.
// With A lacking a password and B having one, the loop notes A, clears it at B and returns an
// empty string. The result is also empty when there is no super administrator.
QString frmLogin::superAdministratorWithoutPassword()
{
    RecordsetPtr admins = CurrentDb().OpenRecordset(UserQueries::superAdministrators());
    QString withoutPassword;
    for (; !admins->Eof(); admins->MoveNext()) {
        if (Passwords::IsUsable(admins->Fields(QStringLiteral("Password")))) {
            withoutPassword.clear();
            break;
        }
        if (withoutPassword.isEmpty())
            withoutPassword = admins->Fields(QStringLiteral("UserName")).toString();
    }
    admins->Close();
    return withoutPassword;
}

// Repeats until two equal, non-empty entries are made. A mismatch starts again with the first
// prompt, since either entry may be the mistyped one. Cancelling either box gives nullopt, which
// both callers take as giving up.
std::optional<QString> frmLogin::askNewPasswordTwice(const QString &prompt)
{
    const QString title = MessageBoxTitle();
    for (;;) {
        const auto first = platform().passwordBox(prompt, title);
        if (!first)
            return std::nullopt;
        if (first->isEmpty()) {
            AppMsgBox(QStringLiteral("密码不能为空!"), MsgInformation);
            continue;
        }
        const auto second = platform().passwordBox(QStringLiteral("请再输入一次密码:"), title);
        if (!second)
            return std::nullopt;
        if (*first != *second) {
            AppMsgBox(QStringLiteral("两次输入的密码不一致,请重新输入!"), MsgInformation);
            continue;
        }
        return first;
    }
}

// A database whose every super administrator has no password (one converted from an earlier
// installation where an empty password was allowed): nobody could log in to set one, so the
// password of one of them is set here, as for the first super administrator.
bool frmLogin::setPasswordOfSuperAdministrator(const QString &name)
{
    auto password = askNewPasswordTwice(
        QStringLiteral("没有一位超级管理员有密码,无法登录管理用户。\r\n请为超级管理员“%1”设置密码:").arg(name));
    if (!password) {
        platform().endProgramNow(0);
        return false;
    }
    const QString hash = Passwords::Hash(*password);
    Passwords::Wipe(*password);
    // An empty hash is the sign that hashing failed. The method stops here, before the user's
    // record is touched.
    if (hash.isEmpty()) {
        ReportError(QStringLiteral("设置超级管理员的密码"), QStringLiteral("无法计算密码的散列值(内存不足)。"));
        platform().endProgramNow(1);
        return false;
    }
    try {
        RecordsetPtr users = CurrentDb().OpenRecordset(UserQueries::named(), {name});
        // The password is written to the recordset's current row, so the name has to match exactly
        // one user. Otherwise the error goes to the handler below, which reports it and ends the
        // program.
        if (users->RecordCount() != 1) {
            users->Close();
            throw DbError(DbError::Kind::Other, QStringLiteral("找不到唯一的用户“%1”。").arg(name));
        }
        users->Collect(QStringLiteral("Password"), hash);
        users->Update();
        users->Close();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("设置超级管理员的密码"), error);
        platform().endProgramNow(1);
        return false;
    }
    m_txtUser->setText(name);
    AppMsgBox(QStringLiteral("已为超级管理员“%1”设置密码,请用它登录。").arg(name), MsgInformation);
    return true;
}

bool frmLogin::createFirstAdministrator()
{
    const QString title = MessageBoxTitle();
    // The prompt starts with the name from the login field. A refused name is offered again,
    // trimmed, so the user can correct it instead of retyping it.
    QString name = m_txtUser->Text();
    for (;;) {
        const auto typed = platform().inputBox(
            QStringLiteral("这个数据库还没有任何用户。\r\n请输入第一位超级管理员的用户名:"), title, name);
        if (!typed) {
            platform().endProgramNow(0);
            return false;
        }
        name = typed->trimmed();
        // The rules of user names (empty among them), as in user administration.
        const QString refusal = UserNames::refusal(name);
        if (!refusal.isEmpty()) {
            AppMsgBox(refusal, MsgInformation);
            continue;
        }
        break;
    }
    auto typed = askNewPasswordTwice(QStringLiteral("请输入超级管理员“%1”的密码:").arg(name));
    if (!typed) {
        platform().endProgramNow(0);
        return false;
    }
    QString password = *typed;
    Passwords::Wipe(*typed);
    const QString hash = Passwords::Hash(password);
    Passwords::Wipe(password);
    if (hash.isEmpty()) {
        ReportError(QStringLiteral("建立超级管理员"), QStringLiteral("无法计算密码的散列值(内存不足)。"));
        platform().endProgramNow(1);
        return false;
    }
    try {
        RecordsetPtr users = CurrentDb().OpenRecordset(UserQueries::all());
        users->AddNew();
        users->Collect(QStringLiteral("UserName"), name);
        users->Collect(QStringLiteral("Password"), hash);
        // 1 is the super administrator's level, the value frmHistory tests before a restore.
        users->Collect(QStringLiteral("UserLevel"), 1);
        // The table was found empty before this method was called, so 1 is free as the first key.
        users->Collect(QStringLiteral("UserID"), 1);
        users->Update();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("建立超级管理员"), error);
        platform().endProgramNow(1);
        return false;
    }
    m_txtUser->setText(name);
    AppMsgBox(QStringLiteral("已建立超级管理员“%1”,请用它登录。").arg(name), MsgInformation);
    return true;
}

// Logs in by connecting as the user and then looks the name up among the system's users for its
// level. On each path that connects but does not accept, the session is released, so the next
// attempt does not go on with this user's connection.
frmLogin::Verdict frmLogin::checkServerLogin(const QString &name, const QString &password, int *level)
{
    clsCurrentDb &db = CurrentDb();
    // The server checks the password: the session connects as the user's own role.
    db.ConnectAs(name, password);
    if (!db.IsConnected()) {
        // A refused login is left to the caller's message about a wrong name or password. Other
        // connection errors are told here first, as that message would not explain them.
        if (db.ConnectionErrorKind() != DbError::Kind::LoginRefused)
            ReportError(QStringLiteral("连接数据库服务器"), db.ConnectionError());
        return Verdict::Refused;
    }
    try {
        RecordsetPtr users = db.OpenRecordset(UserQueries::named(), {name});
        // A role of the server that is no user of the system does not log in.
        if (users->RecordCount() != 1) {
            users->Close();
            ReleaseCurrentDb();
            return Verdict::Refused;
        }
        *level = LevelFromStored(users->Fields(QStringLiteral("UserLevel")));
        users->Close();
        return Verdict::Accepted;
    } catch (const DbError &error) {
        ReportError(QStringLiteral("检查用户名和密码"), error);
        ReleaseCurrentDb();
        return Verdict::Refused;
    }
}

// Compares the password with the stored one, unless a server checks logins itself. Accepted sets
// the level; NoUsablePassword is kept apart from Refused so that the user learns that an
// administrator has to set a password. A database error is reported and counts as Refused.
frmLogin::Verdict frmLogin::checkPassword(const QString &name, const QString &password, int *level)
{
    if (CurrentDb().ChecksLogins())
        return checkServerLogin(name, password, level);
    // Declared outside the try block so that the handler can close it; it is still null when
    // opening the recordset failed.
    RecordsetPtr users;
    try {
        // The typed name is bound as a value; it never becomes part of the query's text.
        users = CurrentDb().OpenRecordset(UserQueries::named(), {name});
        if (users->RecordCount() != 1) {
            users->Close();
            // An unknown name takes about as long as a password check, so the waiting time is no
            // hint whether the name exists.
            Passwords::SpendTimeOfOneCheck(password);
            return Verdict::Refused;
        }
        const QVariant storedValue = users->Fields(QStringLiteral("Password"));
        if (!Passwords::IsUsable(storedValue)) {
            users->Close();
            Passwords::SpendTimeOfOneCheck(password);
            return Verdict::NoUsablePassword;
        }
        const QString stored = storedValue.toString();
        if (!Passwords::Matches(password, stored)) {
            users->Close();
            return Verdict::Refused;
        }
        *level = LevelFromStored(users->Fields(QStringLiteral("UserLevel")));
        // Reached only after the password matched, so the typed text is known to be the right one
        // to hash.
        if (!Passwords::IsHash(stored)) {
            // A plain password from an older database is replaced by its hash at once.
            const QString hash = Passwords::Hash(password);
            // When hashing fails the old value stays and the login still succeeds; the replacement
            // is tried again at the next login.
            if (!hash.isEmpty()) {
                users->Collect(QStringLiteral("Password"), hash);
                users->Update();
            }
        }
        users->Close();
        return Verdict::Accepted;
    } catch (const DbError &error) {
        if (users)
            users->Close();
        ReportError(QStringLiteral("检查用户名和密码"), error);
        return Verdict::Refused;
    }
}

void frmLogin::CheckLogin()
{
    // Enter queues this call through a timer, so one can still arrive after the login has
    // succeeded or been cancelled.
    if (m_ended)
        return;
    const QString name = m_txtUser->Text();
    int level = 0;
    QString typed = m_txtPws->Text();
    // The field is emptied at once; the copy is overwritten once it has been checked.
    m_txtPws->setText(QString());
    const Verdict verdict = checkPassword(name, typed, &level);
    Passwords::Wipe(typed);
    if (verdict != Verdict::Accepted) {
        // Recorded before refuseAttempt, which may end the program. The name is passed along
        // because no user is logged in yet.
        RecordActivity(QStringLiteral("登录失败"), QStringLiteral("用户名“%1”").arg(name), name);
        refuseAttempt(
            verdict == Verdict::NoUsablePassword
                ? QStringLiteral("用户“%1”还没有可用的密码,不能登录。请管理员在“系统用户管理”中为其设置密码。")
                      .arg(name)
                : QString());
        return;
    }
    // The shared state is filled before anything that may rely on it: the stored name below, and
    // the main frame with its windows, which read the user's level.
    IsLoggedIn = true;
    CurrentUserName = name;
    CurrentUserLevel = level;
    m_ended = true;
    // The name is stored only now, after the login succeeded.
    WriteIniValue(QStringLiteral("UserName"), CurrentUserName);
    // Held from the login until EndSession releases it.
    DatabasePresence::Hold(CurrentDb().DatabasePath());
    RecordActivity(QStringLiteral("登录"), QString(), name);
    DatabaseCopies::StartDailyBackup();
    // The main frame opens once this window has closed. Its first reads may wait for a server
    // and let the event loop in while no window of the program is shown: the run must not end
    // for that (it would, right after a login on a server).
    const bool quitsWithoutWindows = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    accept();
    // The handler in OpenLoginWindow runs within this call and shows the main frame, so a window
    // is open again when the next line restores the setting.
    emit loggedIn();
    QGuiApplication::setQuitOnLastWindowClosed(quitsWithoutWindows);
}

// Counts each attempt that was not accepted, whatever the cause, and ends the program when none is
// left. An empty reason stands for a wrong name or password and brings the message with the number
// of attempts remaining.
void frmLogin::refuseAttempt(const QString &reason)
{
    ++m_failedAttempts;
    const int remaining = kAllowedAttempts - m_failedAttempts;
    // The failure that brings the count up to kAllowedAttempts leaves 0 and is the last; one
    // before it leaves 1 and the user may try again.
    if (remaining <= 0) {
        AppMsgBox(
            QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!"),
            MsgInformation);
        m_ended = true;
        platform().endProgramNow(0);
        return;
    }
    if (!reason.isEmpty())
        AppMsgBox(reason, MsgInformation);
    else
        AppMsgBox(QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有") + QString::number(remaining)
                      + QStringLiteral("机会!"),
                  MsgInformation);
    focusPasswordSelected();
}

void frmLogin::focusPasswordSelected()
{
    m_txtPws->setFocus(Qt::OtherFocusReason);
    m_txtPws->textBox()->selectAll();
}

void frmLogin::Cancel()
{
    reject();
}

void frmLogin::reject()
{
    // "取消", Esc and closing the window all end the program without storing anything.
    m_ended = true;
    // By now m_ended is set, so neither a queued CheckLogin nor an activation during closing does
    // anything.
    QDialog::reject();
    platform().endProgramNow(0);
}
