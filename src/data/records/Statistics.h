#pragma once

#include <QDate>
#include <QString>
#include <QVector>

#include <array>

class clsCurrentDb;

// The office's figures: where the companies stand, how many applications came and how many
// certificates went out each month, how long a company stays at each department and which
// ones have waited too long. Every figure is an aggregate the engine computes (grouped counts,
// days grouped by their number); no list of companies or history is read into the program.
// A company's time at a department runs from the step that brought it there (its
// registration, a pass, a cancelled pass, a reset) to the step that took it on; a company
// registered before the history began has no such step, and its first stay is counted from
// its 营业执照注册日期 and marked as estimated.
namespace Statistics {

// The three departments that act on the companies they list, in the order of the review.
constexpr int kDepartments = 3;
// The department (1 to 3) as staff name it.
QString DepartmentName(int department);

// The days a company may wait at each department before it is past its time; stored in the
// database (tblSystem), so every workstation shows the same.
struct WaitLimits {
    std::array<int, kDepartments> days{{30, 60, 30}};
    int of(int department) const { return days[department - 1]; }
};
WaitLimits ReadWaitLimits(clsCurrentDb &db);
// Only a super administrator writes them: on a server the database refuses anyone else.
// Throws DbError.
void WriteWaitLimits(clsCurrentDb &db, const WaitLimits &limits);

// The states companies are counted by, in order.
enum class Standing { TechnicalReview, SiteAssessment, Audit, Rectification, Qualified };
constexpr int kStandings = 5;
QString StandingName(Standing standing);  // 待技术审查, 待现场评审, 待审核发证, 整改中, 合格

// The number of companies in each standing now, and how many of those waiting at a
// department are past its limit.
struct Standings {
    std::array<qint64, kStandings> companies{};
    std::array<qint64, kDepartments> overdue{};
    qint64 count(Standing s) const { return companies[static_cast<int>(s)]; }
};
// What the main frame's buttons show: the counts, and for each department whether any
// company is past its limit (the overdue figure is then 1 or 0, not counted through).
Standings CountStandings(clsCurrentDb &db, const WaitLimits &limits, const QDate &today, bool countOverdue);

struct Month {
    QString month;  // YYYY-MM
    qint64 registered = 0;
    qint64 certified = 0;
};

struct TimeAtDepartment {
    int department = 0;
    qint64 stays = 0;  // stays ended in the period
    qint64 estimated = 0;  // of them, counted from the registration date
    int median = 0;  // days
    int percentile90 = 0;
    int longest = 0;
};

struct Waiting {
    qint64 id = 0;
    QString name;
    int department = 0;
    QDate since;
    int days = 0;
    bool estimated = false;
};

struct Figures {
    QDate from;
    QDate to;
    QDate today;
    WaitLimits limits;
    Standings standings;
    QVector<Month> months;  // each month of the period, also those with nothing
    std::array<TimeAtDepartment, kDepartments> times;
    QVector<Waiting> overdue;  // oldest first
    qint64 overdueTotal = 0;  // may be more than the list holds
};

// The figures of the period from `from` to `to` (both days included) on the data as it is
// `today`. The overdue list holds at most `overdueRows` companies. Throws DbError.
Figures Compute(clsCurrentDb &db, const QDate &from, const QDate &to, const QDate &today, int overdueRows = 1000);

// The percentile `p` (0 to 100) of days given as a histogram: pairs of days and their number,
// sorted by days; the nearest-rank value, 0 when there is none.
int Percentile(const QVector<QPair<int, qint64>> &histogram, int p);

}  // namespace Statistics
