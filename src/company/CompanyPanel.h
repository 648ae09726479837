#pragma once

#include "records/Recordset.h"
#include "SaveRecord.h"

#include <QGroupBox>
#include <QHash>

class DateField;
class MaskedEdit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class UsrText;
class usrBar;
class usrCombo;

// The panel of a company's fields shared by the registration window and the record editor:
// loading a row into the fields, writing the fields into a row, emptying them for a new
// company, the save procedure with its checks, the check on leaving the name field, and the
// attachment column.
class CompanyPanel : public QGroupBox
{
    Q_OBJECT
public:
    // The windows check their required fields in different orders.
    enum class Host { Registration, Editor };

    CompanyPanel(Host host, QWidget *parent = nullptr);

    void setToolbar(usrBar *toolbar) { m_toolbar = toolbar; }

    // -- per-window state
    qint64 CompanyID = 0;
    bool IsAddNew = false;
    bool NameWarned = false;

    // Shows the record set's current row (nothing when it has no rows).
    void LoadData(Recordset &company);
    // Writes the fields into the record set (a new row when `addNew`) and updates it,
    // letting the user settle a conflict with a change made elsewhere. Throws DbError; the
    // fields keep what was typed, and the record set holds no pending values afterwards.
    SaveOutcome SaveData(Recordset &company, bool addNew);
    void ClearData();
    // The caret into the company's name, where a new company is begun.
    void FocusFirstField();
    // Shows no company at all (the last one was deleted): every field empty, no key.
    void ShowNoCompany();
    // The toolbar's Save: checks, then SaveData. Returns whether the save went ahead.
    bool SaveProcedure(Recordset &company);

    void LoadAttachment();
    void ImportClicked();
    void OpenClicked();
    void DeleteClicked();

    QString CompanyName() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFields(Host host);
    void buildAttachmentColumn();
    UsrText *textField(const QString &name);
    QPlainTextEdit *memo(const QString &name);
    int rowsNamed(const QString &name);
    int otherRowsNamed(const QString &name, qint64 id);
    bool refuseDuplicateName(int state, const QString &name);
    QVariant postCodeToWrite() const;
    void NameLeft();
    QString selectedAttachment() const;
    bool refuseWhileAdding(const QString &what);

    QHash<QString, UsrText *> m_texts;  // input name -> field
    usrCombo *m_production = nullptr;
    usrCombo *m_registered = nullptr;
    MaskedEdit *m_postCode = nullptr;
    QVariant m_storedPostCode;  // as loaded: kept unless the user edits the field
    DateField *m_date = nullptr;
    QPlainTextEdit *m_product = nullptr;
    QPlainTextEdit *m_opinion = nullptr;
    QListWidget *m_attachments = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_delete = nullptr;
    usrBar *m_toolbar = nullptr;
};
