#include "frmSubMain.h"

#include "CertificationStates.h"
#include "records/Recordset.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "SharedState.h"
#include "UsrText.h"
#include "uctlGrid.h"
#include "usrCombo.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {
QPlainTextEdit *memo(QWidget *parent, const QString &name, QRect place)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setGeometry(place);
    return box;
}

void report(const QString &action, const DbError &error)
{
    ReportError(action, error);
}
}  // namespace

frmSubMain::frmSubMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSubMain"));
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("openMaximized", true);
    // The window is still hidden, so Qt holds the resize event back until it is shown. resizeEvent
    // uses m_dg, which buildControls has yet to create.
    resize(TwipsToPixels(10680), TwipsToPixels(6615));
    buildControls();
    LoadView();
    applyRights();
}

void frmSubMain::buildControls()
{
    m_frame1 = new QGroupBox(this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(TwipsRect(0, 120, 1815, 1335));
    m_opt1 = new QRadioButton(QStringLiteral("合格"), m_frame1);
    m_opt1->setObjectName(QStringLiteral("Opt1"));
    m_opt1->setGeometry(TwipsRect(120, 240, 1575, 615));
    m_opt2 = new QRadioButton(QStringLiteral("通知整改"), m_frame1);
    m_opt2->setObjectName(QStringLiteral("Opt2"));
    m_opt2->setGeometry(TwipsRect(120, 960, 1095, 255).adjusted(0, -2, 0, 2));

    AddLabel(this, QStringLiteral("lbl(0)"), QStringLiteral("公司名:"), 2040, 120);
    m_company = new usrCombo(this);
    m_company->setObjectName(QStringLiteral("UsrCompany"));
    m_company->setGeometry(TwipsRect(2040, 300, 2415, 300));
    m_company->setText(QString());
    AddLabel(this, QStringLiteral("lbl(1)"), QStringLiteral("产品:"), 2040, 600);
    m_product = memo(this, QStringLiteral("txtProduct"), TwipsRect(2040, 780, 2415, 855));

    m_numberLabel = AddLabel(this, QStringLiteral("lbl(2)"), QStringLiteral("证书编码:"), 4560, 120);
    m_numberLabel->hide();
    m_number = new UsrText(this);
    m_number->setObjectName(QStringLiteral("UsrText1"));
    m_number->setGeometry(TwipsRect(4560, 300, 2415, 300));
    m_number->setText(QString());
    m_number->hide();
    AddLabel(this, QStringLiteral("lbl(3)"), QStringLiteral("备注:"), 4560, 600);
    m_note = memo(this, QStringLiteral("txtText1"), TwipsRect(4560, 780, 2415, 855));

    m_finish = new QPushButton(QStringLiteral("下一步"), this);
    m_finish->setObjectName(QStringLiteral("IsButton1"));
    m_finish->setGeometry(TwipsRect(8640, 120, 855, 300));
    m_finish->hide();
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("isB"));
    m_close->setGeometry(TwipsRect(8640, 480, 600, 300));

    m_dg = new uctlGrid(this);
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->setIsDate(QStringLiteral("营业执照注册日期"));
    m_dg->setGeometry(TwipsRect(0, 1920, 10335, 4575));
    m_dg->raise();  // in front of every other control
    KeepLabelsAboveTheirBoxes(this);
    PutCaptionOnFrameLine(m_frame1);

    connect(m_company, &usrCombo::LostFocus, this, &frmSubMain::companyBoxLeft);
    // The company box follows the database, or stands still, with the window's list.
    connect(m_dg, &uctlGrid::followingChanged, m_company, &usrCombo::SetFollowing);
    // What the user types or picks in the company box is checked when they leave it; the
    // focus passing through the box (the window opening, another window chosen) is not.
    connect(m_company->comboBox()->lineEdit(), &QLineEdit::textEdited, this, [this] { m_companyTyped = true; });
    connect(m_company, &usrCombo::Click, this, [this] { m_companyTyped = true; });
    connect(m_opt1, &QRadioButton::clicked, this, &frmSubMain::PassClicked);
    connect(m_opt2, &QRadioButton::clicked, this, &frmSubMain::SecondOptionClicked);
    connect(m_finish, &QPushButton::clicked, this, &frmSubMain::FinishClicked);
    connect(m_close, &QPushButton::clicked, this, &frmSubMain::CloseClicked);
}

// Disabling the frame disables both options in it. No method here enables these controls again, so
// one call at construction is enough; CloseClicked asks MayChangeData itself.
void frmSubMain::applyRights()
{
    // An ordinary user only lists and looks up.
    if (!MayChangeData()) {
        m_frame1->setEnabled(false);
        m_finish->setEnabled(false);
    }
}

int frmSubMain::Code() const
{
    return property("Tag").toString().toInt();
}

void frmSubMain::LoadView()
{
    // Taken from CurrentDepartment at each load and kept in Tag, so the actions up to the next
    // load work with the code their grid was filled for.
    setProperty("Tag", QString::number(CurrentDepartment));
    const int code = Code();
    m_viewTitle = Certification::ViewTitle(code);
    if (code == Certification::Qualified) {
        m_frame1->hide();
        m_finish->hide();
    }
    if (code >= 1 && code <= 4) {
        m_dg->setDataSource(Certification::ListingQuery(code));
        m_frame1->setTitle(m_viewTitle);
        setWindowTitle(m_viewTitle);
        ApplyCaptionBanner();
        m_opt1->setText(m_viewTitle + QStringLiteral("合格"));
        m_company->setDataSource(Certification::CompanyBoxQuery(code));
        // Only an audit pass sets the caption 完成. Before the first one the button stays hidden;
        // after it, this reload leaves the button as PassClicked or FinishClicked set it.
        if (code == Certification::Audit && m_finish->text() != QStringLiteral("完成"))
            m_finish->hide();
        if (code == Certification::Qualified)
            m_dg->move(0, TwipsToPixels(10));
    }
    if (code == Certification::Rectification) {
        m_dg->setDataSource(Certification::ListingQuery(code));
        setWindowTitle(m_viewTitle);
        ApplyCaptionBanner();
        m_company->setDataSource(Certification::CompanyBoxQuery(code));
        m_dg->move(0, TwipsToPixels(10));
    }
    if (code == Certification::Qualified || code == Certification::Rectification)
        keepKeysOffTheCoveredControls();
    // isHidden tells whether the box itself was hidden; isVisible would also be false while the
    // window has not been shown. After an audit pass the company name and the checked option must
    // stay, because FinishClicked reads both.
    if (!m_number->isHidden())
        return;
    // A note not yet stored stays, with the company it was typed for, until it is stored
    // or the user clears it.
    const QString note = m_note->toPlainText();
    if (note.isEmpty() || note == m_storedNote) {
        m_company->setText(QString());
        // The box is empty now; a flag left set would make leaving it look up an empty name.
        m_companyTyped = false;
        m_product->clear();
        m_note->clear();
        m_storedNote.clear();
    }
    m_number->setText(QString());
    unselectOptions();
}

// Only fills ErrNote in the open record; the Write function called next stores it together with
// the state, so this must come first. An empty note leaves the stored one alone. Example: a note
// stored for company A and still on screen is skipped for B, but collected for A, and for B too
// once its text is changed.
void frmSubMain::collectNote(Recordset &company)
{
    // The note typed for the company is stored with the change of its state (never a note
    // already stored for another company).
    const QString note = m_note->toPlainText();
    if (note.isEmpty() || (note == m_storedNote && m_company->Text() != m_noteCompany))
        return;
    company.Collect(QStringLiteral("ErrNote"), note);
}

// Call it after the Write function has returned: a DbError thrown there skips it, so a newly typed
// note still counts as not stored. It must also run before LoadView, which may empty the company
// box.
void frmSubMain::noteStored()
{
    m_storedNote = m_note->toPlainText();
    m_noteCompany = m_company->Text();
}

void frmSubMain::keepKeysOffTheCoveredControls()
{
    // The list views' grid lies over the input area: what it covers takes neither the focus nor
    // a key (Space on a hidden option would ask to pass a company). The list has the focus.
    for (QWidget *covered : std::initializer_list<QWidget *>{m_frame1, m_company, m_product, m_note, m_finish, m_close})
        covered->setEnabled(false);
    setFocusProxy(m_dg->grid());
    m_dg->grid()->setFocus();
}

void frmSubMain::unselectOptions()
{
    // Qt does not let the checked button of an exclusive group be unchecked, so the exclusivity is
    // lifted for the moment and restored afterwards.
    m_opt1->setAutoExclusive(false);
    m_opt2->setAutoExclusive(false);
    m_opt1->setChecked(false);
    m_opt2->setChecked(false);
    m_opt1->setAutoExclusive(true);
    m_opt2->setAutoExclusive(true);
}

void frmSubMain::tellUnknownCompany()
{
    AppMsgBox(QStringLiteral("请确认单位名称 ") + m_company->Text() + QStringLiteral(" 是否正确?"), MsgInformation);
}

bool frmSubMain::confirm(const QString &question)
{
    return AppMsgBox(question, MsgQuestionYesNo) == AnswerYes;
}

bool frmSubMain::standsWhereExpected(const Recordset &company) const
{
    const Certification::State state = Certification::stateOf(company);
    if (Certification::ListingView(state) == Code())
        return true;
    // Where this window itself put it (passed here a moment ago, say).
    const auto placed = m_placed.constFind(company.Fields(QStringLiteral("ID")).toLongLong());
    return placed != m_placed.constEnd() && *placed == state;
}

bool frmSubMain::agreeToStepOnMovedCompany(const Recordset &company, const QString &step)
{
    const qint64 id = company.Fields(QStringLiteral("ID")).toLongLong();
    const std::optional<Certification::LastChange> last = Certification::LastChangeOf(id);
    const QString moved = last ? QStringLiteral("最近一次改动:%1,%2。")
                                     .arg(last->user.isEmpty() ? QStringLiteral("(未记用户)") : last->user, last->when)
                               : QStringLiteral("操作记录中没有它的改动。");
    const QString question =
        QStringLiteral("“%1”已不在本窗口(%2)的名单中,它现在的状态是“%3”。\n%4\n\n仍要对它执行“%5”吗?")
            .arg(company.Fields(QStringLiteral("申请单位名称")).toString(), m_viewTitle,
                 Certification::StateWords(Certification::stateOf(company)), moved, step);
    return AppMsgBox(question, MsgQuestionYesNoDefaultNo) == AnswerYes;
}

bool frmSubMain::takeStep(RecordsetPtr company, const QString &step, const std::function<void(Recordset &)> &write)
{
    // A change of the company's state between reading it (or the question) and the write
    // refuses the write; the company is read again and the user asked again. Bounded, so that
    // a workstation changing it without pause ends in the conflict's message.
    for (int attempt = 0;; ++attempt) {
        if (!standsWhereExpected(*company) && !agreeToStepOnMovedCompany(*company, step))
            return false;
        const qint64 id = company->Fields(QStringLiteral("ID")).toLongLong();
        const Certification::State read = Certification::stateOf(*company);
        try {
            collectNote(*company);
            write(*company);
            noteStored();
            m_placed.insert(id, Certification::stateOf(*company));
            return true;
        } catch (const DbError &error) {
            if (error.kind() != DbError::Kind::Conflict || attempt >= 4)
                throw;
            RecordsetPtr fresh = Certification::ReadCompanyAgain(id);
            // Deleted meanwhile, or another column changed: the conflict's message tells.
            if (fresh->RecordCount() == 0 || Certification::stateOf(*fresh) == read)
                throw;
            company->Close();
            company = fresh;
        }
    }
}

void frmSubMain::companyBoxLeft()
{
    if (!m_companyTyped)
        return;
    // Cleared before the lookup: CompanyLeft may open a message box, and if the focus change
    // reports the box as left again, the second call stops at the test above.
    m_companyTyped = false;
    CompanyLeft();
}

void frmSubMain::CompanyLeft()
{
    // Another company chosen: the note stored for the previous one is not this one's.
    if (!m_storedNote.isEmpty() && m_note->toPlainText() == m_storedNote && m_company->Text() != m_noteCompany) {
        m_note->clear();
        m_storedNote.clear();
    }
    forgetNumberOfAnotherCompany();
    try {
        RecordsetPtr company = Certification::LookUpCompany(m_company->Text());
        if (company->RecordCount() > 0)
            m_product->setPlainText(company->Fields(QStringLiteral("产品名称")).toString());
        else
            tellUnknownCompany();
        company->Close();
    } catch (const DbError &error) {
        report(QStringLiteral("查找申请单位"), error);
    }
}

// m_numberCompany is empty until the first audit pass, which sets it. Naming the same company
// again keeps a number already typed.
void frmSubMain::forgetNumberOfAnotherCompany()
{
    // The certificate number on screen is the one of the company it was entered for: another
    // company chosen is never offered it.
    if (m_company->Text() != m_numberCompany)
        m_number->setText(QString());
}

void frmSubMain::PassClicked()
{
    const int code = Code();
    if (!confirm(QStringLiteral("是否通过 ") + m_viewTitle + QStringLiteral("的审核 ?"))) {
        unselectOptions();
        LoadView();
        return;
    }
    try {
        RecordsetPtr company = Certification::LookUpCompany(m_company->Text());
        if (company->RecordCount() == 0) {
            tellUnknownCompany();
            unselectOptions();
        } else if (!takeStep(company, m_opt1->text(), [code](Recordset &c) { Certification::WritePass(c, code); })) {
            unselectOptions();
        } else if (code == Certification::Audit) {
            // The number is asked anew for each company passed.
            forgetNumberOfAnotherCompany();
            m_numberCompany = m_company->Text();
            m_numberLabel->show();
            m_number->show();
            m_finish->setText(QStringLiteral("完成"));
            m_finish->show();
        }
        company->Close();
    } catch (const DbError &error) {
        report(QStringLiteral("审核通过"), error);
        unselectOptions();
    }
    LoadView();
}

void frmSubMain::SecondOptionClicked()
{
    const int code = Code();
    const QString name = m_company->Text();
    try {
        RecordsetPtr company = Certification::LookUpCompany(name);
        if (company->RecordCount() == 0) {
            tellUnknownCompany();
            unselectOptions();
        } else if (Certification::SecondOptionFor(code, company->Fields(QStringLiteral("CurrentSate")))
                   == Certification::SecondOption::CancelPass) {
            if (!confirm(QStringLiteral("是否要取消 ") + name + QStringLiteral(" 的") + m_viewTitle
                         + QStringLiteral("的审核合格 ?"))
                || !takeStep(company, QStringLiteral("取消") + m_viewTitle + QStringLiteral("的审核合格"),
                             [code](Recordset &c) { Certification::WriteCancelPass(c, code); }))
                unselectOptions();
        } else if (confirm(QStringLiteral("是否对 ") + name + QStringLiteral("书面通知整改 ?"))) {
            if (!takeStep(company, QStringLiteral("书面通知整改"),
                          [code](Recordset &c) { Certification::WriteNotice(c, code); }))
                unselectOptions();
        }
        company->Close();
    } catch (const DbError &error) {
        report(QStringLiteral("书面通知整改"), error);
        unselectOptions();
    }
    LoadView();
}

void frmSubMain::FinishClicked()
{
    if (!m_opt1->isChecked()) {
        AppMsgBox(QStringLiteral("无法进入下一部门,请确认是否选择改公司状态, 或关闭该窗体!"), MsgInformation);
        return;
    }
    if (m_number->Text().isEmpty()) {
        AppMsgBox(QStringLiteral("请输入证书编码"), MsgInformation);
        m_number->setFocus();
        return;
    }
    try {
        RecordsetPtr company = Certification::LookUpCompany(m_company->Text());
        if (company->RecordCount() == 0) {
            tellUnknownCompany();
            company->Close();
            return;
        }
        const QString number = m_number->Text();
        const QString holder =
            Certification::HolderOfNumber(number, company->Fields(QStringLiteral("ID")).toLongLong());
        if (!holder.isEmpty()) {
            company->Close();
            AppMsgBox(QStringLiteral("证书编码 ") + number + QStringLiteral(" 已经发给了 ") + holder
                          + QStringLiteral(",不能重复使用。请确认证书编码。"),
                      MsgInformation);
            m_number->setFocus();
            return;
        }
        const bool written = takeStep(company, QStringLiteral("保存证书编码 ") + number,
                                      [number](Recordset &c) { Certification::WriteCertificateNumber(c, number); });
        company->Close();
        if (!written) {
            // Nothing stored: the entries and the button stay; the grid shows where things stand.
            LoadView();
            return;
        }
    } catch (const DbError &error) {
        // Nothing was stored: the button stays for another try.
        report(QStringLiteral("保存证书编码"), error);
        return;
    }
    // The entries stay on screen; the number is emptied when another company is chosen.
    m_finish->hide();
    LoadView();
}

void frmSubMain::CloseClicked()
{
    if (MayChangeData()) {
        try {
            RecordsetPtr company = Certification::LookUpCompany(m_company->Text());
            if (company->RecordCount() > 0)
                Certification::WriteNote(*company, m_note->toPlainText(), Code());
            company->Close();
        } catch (const DbError &error) {
            // The window stays open with the note, so nothing typed is lost.
            report(QStringLiteral("保存备注"), error);
            return;
        }
    }
    // Keep this last: WA_DeleteOnClose makes Qt delete the window once it has closed.
    CloseWindow(this);
}

void frmSubMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The grid ends inside the window in every view.
    FitToParent(m_dg, 600, 100);
}
