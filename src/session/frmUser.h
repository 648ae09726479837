#pragma once

#include "records/Recordset.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QTableView;
class RecordsetModel;
class UsrText;

// User administration: the users with their levels, adding a user with a password typed
// twice, deleting one (never the last super administrator), and changing a password in the
// list. Passwords are stored only as hashes and never shown.
class frmUser : public QWidget
{
    Q_OBJECT
public:
    explicit frmUser(QWidget *parent = nullptr);

    static int LevelOf(const QString &name);
    // A level typed into the list: one of the three names or 1, 2, 3.
    static bool AcceptTypedLevel(QVariant &value, QString *refusal);
    // Refuses a write that would leave the file without a super administrator.
    static void KeepASuperAdministrator(Recordset &users, bool deleting);
    static bool NameTakenInFile(const QString &name);
    RecordsetPtr users() const { return m_users; }
    int SelectedLevel() const { return m_selectedLevel; }

    bool CheckLevel();
    bool CheckName();
    void AddClicked();
    void DeleteClicked();
    void CancelClicked();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void bindGrid();
    void focusLater(QWidget *widget);

    UsrText *m_name;
    QLineEdit *m_password[2];
    QComboBox *m_level;
    QTableView *m_grid;
    RecordsetModel *m_model;
    RecordsetPtr m_users;
    int m_selectedLevel = 0;
    bool m_nameAccepted = false;
    // On a database server the typed password goes to the user's role, never into the
    // table: it is held here from typing until the row's write, then wiped.
    QString m_serverPassword;
    void keepLoginWithRow(Recordset &users, Recordset::WriteKind kind);
    bool m_isClosing = false;
};
