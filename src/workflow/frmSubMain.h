#pragma once

#include "CertificationStates.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class UsrText;
class uctlGrid;
class usrCombo;

// The department review window: one class for the five views. In the three department views
// the user names a company and passes it or sends it a written rectification notice (which
// for a company this department passed cancels the pass); at audit and certification a pass
// is followed by the certificate number. The qualified and rectification views only list.
class frmSubMain : public QWidget
{
    Q_OBJECT
public:
    explicit frmSubMain(QWidget *parent = nullptr);

    int Code() const;
    QString ViewTitle() const { return m_viewTitle; }
    uctlGrid *grid() const { return m_dg; }

    // The load routine, run when the window opens and after every action.
    void LoadView();

    // Looks up the company named in the box and shows its product, or tells the user.
    void CompanyLeft();
    void PassClicked();
    void SecondOptionClicked();
    void FinishClicked();
    void CloseClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void companyBoxLeft();
    void applyRights();
    void keepKeysOffTheCoveredControls();
    void unselectOptions();
    void tellUnknownCompany();
    void collectNote(Recordset &company);
    void noteStored();
    void forgetNumberOfAnotherCompany();
    bool confirm(const QString &question);
    // Writes a step of the review to the company read (`write`), once the user agreed where the
    // company no longer stands where this window listed or put it; a change of its state made
    // meanwhile asks again. False when nothing was written (declined). Throws DbError.
    // `step` names it in the question ("技术审查部合格").
    bool takeStep(RecordsetPtr company, const QString &step, const std::function<void(Recordset &)> &write);
    bool standsWhereExpected(const Recordset &company) const;
    bool agreeToStepOnMovedCompany(const Recordset &company, const QString &step);

    QString m_viewTitle;
    QString m_storedNote;  // the note as last stored with a company
    QString m_noteCompany;  // that company
    QString m_numberCompany;  // the company the certificate number on screen is entered for
    QHash<qint64, Certification::State> m_placed;  // the state this window last wrote, by company key
    bool m_companyTyped = false;  // typed or picked in the company box since it was last checked
    QGroupBox *m_frame1;
    QRadioButton *m_opt1;
    QRadioButton *m_opt2;
    usrCombo *m_company;
    QPlainTextEdit *m_product;
    QLabel *m_numberLabel;
    UsrText *m_number;
    QPlainTextEdit *m_note;
    QPushButton *m_finish;
    QPushButton *m_close;
    uctlGrid *m_dg;
};
