/*
 * Declares the appeals window: its four fields and the overrides through which RecordRegister
 * shows, writes and clears them. The widgets are children of the window, which deletes them.
 */
#pragma once

#include "RecordRegister.h"

class DateField;
class QPlainTextEdit;
class UsrText;

// The register of appeals and disputes.
class frmAppeal : public RecordRegister
{
    Q_OBJECT
public:
    explicit frmAppeal(QWidget *parent = nullptr);

protected:
    void showRecord(const Recordset &record) override;
    void writeRecord(Recordset &record) override;
    void clearFields() override;
    QWidget *firstField() const override;

private:
    UsrText *m_unit;
    UsrText *m_respondent;
    DateField *m_date;
    QPlainTextEdit *m_matter;
};
