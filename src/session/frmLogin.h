#pragma once

#include <QDialog>

#include <optional>

class UsrText;
class QPushButton;

// The first window of every run: finds the database, creates the first super administrator
// of a new database (or sets the password of one when none has any), and checks a user name and password against tblUser. Ten failed
// attempts, or Cancel, end the program.
class frmLogin : public QDialog
{
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);

    // Runs once when the window is first shown: topmost, banner, placing, the database
    // search and the first administrator. Returns false when the program was ended.
    bool Load();
    int FailedAttempts() const { return m_failedAttempts; }

    static constexpr int kAllowedAttempts = 10;

signals:
    // The login succeeded and the window closed: the main frame opens.
    void loggedIn();

public slots:
    void CheckLogin();
    void Cancel();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void reject() override;

private:
    void placeOnScreen();
    bool ensureFirstAdministrator();
    bool createFirstAdministrator();
    // The name of a super administrator when none of them has a usable password, else empty.
    QString superAdministratorWithoutPassword();
    bool setPasswordOfSuperAdministrator(const QString &name);
    // A new password typed twice; nothing when cancelled.
    std::optional<QString> askNewPasswordTwice(const QString &prompt);
    enum class Verdict { Accepted, Refused, NoUsablePassword };
    // On a database server: connects as the user, then reads the user's level.
    Verdict checkServerLogin(const QString &name, const QString &password, int *level);
    Verdict checkPassword(const QString &name, const QString &password, int *level);
    // Counts a failed attempt; `reason` replaces the usual message.
    void refuseAttempt(const QString &reason = QString());
    void focusPasswordSelected();

    UsrText *m_txtUser;
    UsrText *m_txtPws;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    int m_failedAttempts = 0;
    bool m_loaded = false;
    bool m_ended = false;
};
