/*
 * Turns the review's state pair into transitions, wording and database steps. The After functions
 * compute the next state without touching the database; each Write function for a transition feeds
 * the state just read through one of them into writeState. From there the record set is told to
 * compare both state columns, takes the changed ones and is updated once, together with the
 * history texts. The word functions and ListingView test StateErr first, so an open notice hides
 * the stage reached. Lookups meant for a later write open an updatable keyset, while those that
 * only answer a question read forward and close at once.
 */
#include "CertificationStates.h"

#include "Helpers.h"

#include "records/clsCurrentDb.h"
#include "queries/CompanyQueries.h"
#include "queries/HistoryQueries.h"

#include <QDate>

namespace Certification {

namespace {
const QString kCurrentSate = QStringLiteral("CurrentSate");
const QString kStateErr = QStringLiteral("StateErr");

// Writes the company's pending values as the step `action` of `department`, so that its
// record in the history names the step, the states before and after and the note.
void updateAsStep(Recordset &company, const QString &action, int department, const State &before)
{
    // Runs after the caller's Collect calls, so the second state and the note are taken from the
    // record set with the new values in it; `before` has to be read ahead of them.
    company.Update({action, ViewTitle(department), StateWords(before), StateWords(stateOf(company)),
                    company.Fields(QStringLiteral("ErrNote")).toString()});
}

// Writes a column as the step `action` of `department`.
void writeStep(Recordset &company, const QString &action, int department, const QString &column, const QVariant &value)
{
    const State before = stateOf(company);
    company.Collect(column, value);
    updateAsStep(company, action, department, before);
}

// Sets a state column when it does not hold `value` already (an empty one never does).
void collectStateColumn(Recordset &company, const QString &column, int value)
{
    const QVariant stored = company.Fields(column);
    // An empty column reads as 0, so comparing the number alone would leave it empty when 0 is to
    // be written, as on a reset.
    if (stored.isNull() || stored.toInt() != value)
        company.Collect(column, value);
}

// A step of the review is taken from the state read: a change of either state column made
// since refuses it, whichever columns the step writes.
void compareState(Recordset &company)
{
    company.SetAlwaysCompared({kCurrentSate, kStateErr});
}

// Writes the state a transition leads to (the columns it changes, in one update) as the step
// `action` of `department`.
void writeState(Recordset &company, const QString &action, int department, const State &after)
{
    // `after` was computed by the caller from this same record set, before anything was collected.
    // Passing (1, 0) at department 2 gives (2, 0): CurrentSate is collected, and StateErr only if
    // it was empty.
    const State before = stateOf(company);
    compareState(company);
    collectStateColumn(company, kCurrentSate, after.currentSate);
    collectStateColumn(company, kStateErr, after.stateErr);
    updateAsStep(company, action, department, before);
}
}  // namespace

State stateOf(const Recordset &company)
{
    return {company.Fields(kCurrentSate).toInt(), company.Fields(kStateErr).toInt()};
}

QString StateWords(const State &state)
{
    if (state.stateErr != 0)
        return QStringLiteral("书面通知整改(%1)").arg(ViewTitle(state.stateErr));
    switch (state.currentSate) {
    case None:
        return QStringLiteral("待技术审查");
    case TechnicalReview:
        return QStringLiteral("待现场评审");
    case SiteAssessment:
        return QStringLiteral("待审核发证");
    case Audit:
        return QStringLiteral("合格");
    default:
        return QStringLiteral("状态 %1").arg(state.currentSate);
    }
}

std::optional<QString> StateColumnInWords(const QString &column, const QVariant &value)
{
    bool ok = false;
    // Text that is no whole number, the empty text included, gives nothing, so the caller can tell
    // it from code 0.
    const int code = value.toString().toInt(&ok);
    if (!ok)
        return std::nullopt;
    if (column.compare(QLatin1String("CurrentSate"), Qt::CaseInsensitive) == 0 && code >= None && code <= Audit)
        return StateWords(State{code, 0});
    // Code 0 needs its own word here: StateWords would read the pair (0, 0) as a stage and answer
    // "待技术审查".
    if (column.compare(QLatin1String("StateErr"), Qt::CaseInsensitive) == 0 && code >= None && code <= Audit)
        return code == 0 ? QStringLiteral("无") : StateWords(State{0, code});
    return std::nullopt;
}

QString ViewTitle(int code)
{
    switch (code) {
    case TechnicalReview:
        return QStringLiteral("技术审查部");
    case SiteAssessment:
        return QStringLiteral("现场评审部");
    case Audit:
        return QStringLiteral("审核发证部");
    case Qualified:
        return QStringLiteral("合格企业查看");
    case Rectification:
        return QStringLiteral("书面通知整改的企业信息");
    default:
        return QString();
    }
}

bool IsActingDepartment(int code)
{
    return code >= TechnicalReview && code <= Audit;
}

QString ListingQuery(int code)
{
    // A view lists what the department before it has passed: view 2 asks for stage 1, view 4 for
    // stage 3. Rectification is chosen first because its code, -1, has no stage below it.
    // ListingView is the reverse mapping and must change along with this.
    return code == Rectification ? CompanyQueries::underRectification() : CompanyQueries::waitingAt(code - 1);
}

QString CompanyBoxQuery(int code)
{
    return code == Rectification ? CompanyQueries::namesUnderRectification() : CompanyQueries::namesWaitingAt(code - 1);
}

int ListingView(const State &state)
{
    // A notice leaves CurrentSate as it was, so it is tested first: (1, 2) belongs to view -1,
    // although 1 + 1 would give view 2.
    if (state.stateErr != 0)
        return Rectification;
    return state.currentSate + 1;
}

SecondOption SecondOptionFor(int department, const QVariant &currentSate)
{
    // Only the department that passed the company last can take its pass back. At department 2,
    // CurrentSate 2 gives CancelPass, while 1, 3 or an empty column gives SendNotice.
    if (!currentSate.isNull() && currentSate.toInt() == department)
        return SecondOption::CancelPass;
    return SecondOption::SendNotice;
}

State AfterPass(const State &state, int department)
{
    // An open notice survives a pass: (1, 2) passed at department 2 becomes (2, 2) and stays in
    // view -1. Of the transitions here, only AfterReset clears it.
    return {department, state.stateErr};
}

State AfterCancelPass(const State &state, int department)
{
    // Expects a company whose last pass is this department's, as SecondOptionFor checks: (2, 0) at
    // department 2 goes back to (1, 0), which view 2 lists again.
    return {department - 1, state.stateErr};
}

State AfterNotice(const State &state, int department)
{
    // The stage reached is kept beside the notice; a second notice replaces the code of the first.
    return {state.currentSate, department};
}

State AfterReset(const State &)
{
    // The passes are dropped along with the notice: (2, 3) becomes (0, 0), and the company starts
    // again in view 1.
    return {0, 0};
}

QString StateText(int currentDepartment, const QString &certificateNumber, int stateErr)
{
    switch (currentDepartment) {
    case TechnicalReview:
        return QStringLiteral("技术审查部 审批该公司");
    case SiteAssessment:
        return QStringLiteral("现场评审部 审批该公司");
    case Audit:
        return QStringLiteral("审核发证部 审批该公司");
    case Qualified:
        return QStringLiteral("合格企业 ! 编号为 :") + certificateNumber;
    case Rectification:
        switch (stateErr) {
        case 1:
            return QStringLiteral(" 出问题的环节: 技术审查部 ");
        case 2:
            return QStringLiteral("出问题的环节: 现场评审部 ");
        case 3:
            return QStringLiteral("出问题的环节: 审核发证部 ");
        default:
            return QString();
        }
    default:
        return QString();
    }
}

QString StateInWords(const State &state, const QString &certificateNumber)
{
    if (state.stateErr != 0)
        return QStringLiteral("已书面通知整改(出问题的环节:%1)").arg(DepartmentName(state.stateErr));
    switch (state.currentSate) {
    case None:
        return QStringLiteral("已登记,等待技术审查部审查");
    case TechnicalReview:
        return QStringLiteral("技术审查部已通过,等待现场评审部评审");
    case SiteAssessment:
        return QStringLiteral("现场评审部已通过,等待审核发证部审核");
    case Audit:
        // A number made up of blanks counts as not yet filled in.
        return certificateNumber.trimmed().isEmpty()
            ? QStringLiteral("审核发证部已通过,合格,证书编号尚未填写")
            : QStringLiteral("审核发证部已通过,合格,证书编号:") + certificateNumber.trimmed();
    default:
        return QStringLiteral("未知状态(%1)").arg(state.currentSate);
    }
}

RecordsetPtr LookUpCompany(const QString &name)
{
    return CurrentDb().OpenRecordset(CompanyQueries::named(), {name}, adOpenKeyset, adLockOptimistic);
}

QString HolderOfNumber(const QString &number, qint64 companyId)
{
    // The company's own key goes into the query so that saving its present number again does not
    // count as a duplicate.
    RecordsetPtr holders = CurrentDb().OpenRecordset(CompanyQueries::othersNumbered(), {number, companyId},
                                                     adOpenForwardOnly, adLockReadOnly);
    const QString holder = holders->Eof() ? QString() : holders->Fields(QStringLiteral("申请单位名称")).toString();
    holders->Close();
    return holder;
}

RecordsetPtr ReadCompanyAgain(qint64 id)
{
    // Looks up by key and not by name, so a company renamed in the meantime is still found.
    return CurrentDb().OpenRecordset(CompanyQueries::withId(id), {}, adOpenKeyset, adLockOptimistic);
}

std::optional<LastChange> LastChangeOf(qint64 companyId)
{
    RecordsetPtr history = CurrentDb().OpenRecordset(HistoryQueries::ofCompany(), QVariantList{companyId},
                                                     adOpenForwardOnly, adLockReadOnly);
    std::optional<LastChange> last;
    // Only the first row is read, so the result depends on the query listing the newest change
    // first.
    if (!history->Eof()) {
        // 时间 holds the date and the time; an older record may have the date alone.
        QString when = history->Fields(QStringLiteral("时间")).toString();
        if (when.isEmpty())
            when = history->Fields(QStringLiteral("日期")).toDate().toString(QStringLiteral("yyyy-MM-dd"));
        last = LastChange{history->Fields(QStringLiteral("用户")).toString(), when};
    }
    history->Close();
    return last;
}

void WritePass(Recordset &company, int department)
{
    writeState(company, QStringLiteral("审查合格"), department, AfterPass(stateOf(company), department));
}

void WriteCancelPass(Recordset &company, int department)
{
    writeState(company, QStringLiteral("取消合格"), department, AfterCancelPass(stateOf(company), department));
}

void WriteNotice(Recordset &company, int department)
{
    writeState(company, QStringLiteral("通知整改"), department, AfterNotice(stateOf(company), department));
}

void WriteReset(Recordset &company)
{
    // No department makes this step, so the history names the rectification view in its place.
    writeState(company, QStringLiteral("初始化"), Rectification, AfterReset(stateOf(company)));
}

void WriteCertificateNumber(Recordset &company, const QString &number)
{
    // The step writes only the number, so the state columns must be added to the comparison before
    // writeStep updates. The history then shows the same state before and after.
    compareState(company);
    writeStep(company, QStringLiteral("证书编号"), Audit, QStringLiteral("编号"), number);
}

void WriteNote(Recordset &company, const QString &note, int department)
{
    // Closing the window writes the note each time: an unchanged note (none counts as empty)
    // is no step and writes nothing.
    if (company.Fields(QStringLiteral("ErrNote")).toString() == note)
        return;
    writeStep(company, QStringLiteral("备注"), department, QStringLiteral("ErrNote"), note);
}

}  // namespace Certification
