/*
 * Declares the experts window: the input widgets, owned by the window as their parent, and the
 * four overrides RecordRegister calls to show, store and clear a record and to place the focus.
 */
#pragma once

#include "RecordRegister.h"

class DateField;
class QPlainTextEdit;
class QRadioButton;
class UsrText;
class usrCombo;

// The register of experts.
class frmProReg : public RecordRegister
{
    Q_OBJECT
public:
    explicit frmProReg(QWidget *parent = nullptr);

protected:
    void showRecord(const Recordset &record) override;
    void writeRecord(Recordset &record) override;
    void clearFields() override;
    QWidget *firstField() const override;

private:
    UsrText *m_name;
    UsrText *m_certificate;
    QRadioButton *m_male;
    QRadioButton *m_female;
    DateField *m_birth;
    usrCombo *m_nativePlace;
    UsrText *m_telephone;
    UsrText *m_address;
    QPlainTextEdit *m_remarks;
};
