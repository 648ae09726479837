#pragma once

#include "records/Recordset.h"

#include <QString>

#include <optional>

// The states of a company in the review, the views onto them, and every transition: the one
// definition the department review window and the company record editor use.
//
// A company's state is the pair (CurrentSate, StateErr). CurrentSate is the code of the last
// department that passed it (0: none yet); StateErr is 0, or the code of the department that
// sent a written rectification notice.
namespace Certification {

// Department and view codes.
enum Code : int { Rectification = -1, None = 0, TechnicalReview = 1, SiteAssessment = 2, Audit = 3, Qualified = 4 };

struct State {
    int currentSate = 0;
    int stateErr = 0;
    bool operator==(const State &other) const { return currentSate == other.currentSate && stateErr == other.stateErr; }
};

// "技术审查部", "现场评审部", "审核发证部", "合格企业查看", "书面通知整改的企业信息"; empty otherwise.
QString ViewTitle(int code);
// Departments 1 to 3 act on the companies they list; views 4 and -1 only list.
bool IsActingDepartment(int code);
// The grid's query of a view, and the query of its company box (ID and name).
QString ListingQuery(int code);
QString CompanyBoxQuery(int code);
// The view that lists a company in this state: d for (d - 1, 0), -1 for any notice.
int ListingView(const State &state);

// What the second option ("通知整改") does at department d for a company at CurrentSate.
enum class SecondOption { CancelPass, SendNotice };
SecondOption SecondOptionFor(int department, const QVariant &currentSate);

// The state of the company a record set stands on (an empty column read as 0).
State stateOf(const Recordset &company);

// The transitions, as pure functions of the state: the one definition. The Write functions
// below write what these give.
State AfterPass(const State &state, int department);
State AfterCancelPass(const State &state, int department);
State AfterNotice(const State &state, int department);
State AfterReset(const State &state);

// The text the record editor appends to "该窗体状态: -", chosen by the view opened last.
QString StateText(int currentDepartment, const QString &certificateNumber, int stateErr);

// Where a company stands in the review, in words, for printouts: "已登记,等待技术审查部审查",
// …, "合格,证书编号:X", or the notice and the department that sent it.
QString StateInWords(const State &state, const QString &certificateNumber);

// Reads the company whose name is exactly `name` again from the database (the name is bound
// as a value). Throws DbError.
RecordsetPtr LookUpCompany(const QString &name);

// The name of another company that holds the certificate number, or an empty text. Throws DbError.
QString HolderOfNumber(const QString &number, qint64 companyId);

// Reads the company with the key `id` again from the database. Throws DbError.
RecordsetPtr ReadCompanyAgain(qint64 id);

// The newest change of a company in the history: who made it, when. Nothing when the history
// holds none. Throws DbError.
struct LastChange {
    QString user;
    QString when;  // "yyyy-MM-dd hh:mm:ss"
};
std::optional<LastChange> LastChangeOf(qint64 companyId);

// A state as staff name it ("待技术审查", "待现场评审", "待审核发证", "合格",
// "书面通知整改(技术审查部)").
QString StateWords(const State &state);

// A state column of a company list in words, for printed lists: CurrentSate as the stage
// ("待技术审查" … "合格"), StateErr as the notice ("无", "书面通知整改(现场评审部)"). Nothing
// for another column or a value that is not a code.
std::optional<QString> StateColumnInWords(const QString &column, const QVariant &value);

// Each write below is recorded in the history as a step of the review (the department, the
// states before and after, the note).
// Writes a transition to the company the record set stands on and updates it at once (the
// state the transition above gives from its state as read); a change another workstation
// made meanwhile is refused (DbError(Conflict)); so is a change of either state column,
// also where the step writes only one or none of them.
void WritePass(Recordset &company, int department);
void WriteCancelPass(Recordset &company, int department);
void WriteNotice(Recordset &company, int department);
void WriteReset(Recordset &company);
void WriteCertificateNumber(Recordset &company, const QString &number);
// The note a department writes on closing its window (an unchanged note writes nothing).
void WriteNote(Recordset &company, const QString &note, int department);

}  // namespace Certification
