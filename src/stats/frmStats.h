#pragma once

#include "records/Statistics.h"

#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QDateEdit;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QTabWidget;
class StatsChart;

// 统计: for a period, the companies by stage now, each month's registrations and
// certificates, the days spent at each department, and the companies waiting past their
// department's limit (oldest first; a double-click opens the record editor). Every chart saves
// as PNG or PDF from its pop-up menu, every table goes out through the list output menu. A
// super administrator sets the limits here.
class frmStats : public QWidget
{
    Q_OBJECT
public:
    explicit frmStats(QWidget *parent = nullptr);

    // What a double-click on a company does; the session installs the record editor.
    static void SetCompanyEditorOpener(std::function<bool()> opener);

    // Computes the figures of the chosen period again and shows them.
    void fill();

private:
    QWidget *buildPeriodBar();
    QWidget *page(StatsChart *chart, QTableView *table);
    QWidget *overduePage();
    QTableView *newTable(QStandardItemModel *model, const QStringList &captions);
    void addPageKeys();
    void periodChosen(int choice);
    void showStandings(const Statistics::Figures &f);
    void showMonths(const Statistics::Figures &f);
    void showTimes(const Statistics::Figures &f);
    void showOverdue(const Statistics::Figures &f);
    void saveLimits();
    void openCompany(const QModelIndex &index);

    QComboBox *m_period;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QTabWidget *m_tabs;
    StatsChart *m_standingsChart;
    StatsChart *m_monthsChart;
    StatsChart *m_timesChart;
    QStandardItemModel *m_standings;
    QStandardItemModel *m_months;
    QStandardItemModel *m_times;
    QStandardItemModel *m_overdue;
    QTableView *m_overdueTable = nullptr;
    std::array<QSpinBox *, Statistics::kDepartments> m_limits{};
};
