/*
 * Counts companies over a chosen period and shows the result on four tabs: three charts, each
 * beside a table of figures, and a list of companies waiting past their department's limit. The
 * constructor builds the widgets and then selects the current month, which runs the first count.
 * Each refill goes through fill, which computes one Figures and hands it to the four show methods.
 * Changing the limits ends in the same fill. Double-clicking a late company passes its id through
 * the shared SelectedCompanyID to an opener set from outside.
 */
#include "frmStats.h"

#include "Helpers.h"
#include "ListOutputMenu.h"
#include "SharedState.h"
#include "StatsChart.h"

#include "records/clsCurrentDb.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace Statistics;

namespace {

// Held in a function so that it is constructed at its first use, whichever code sets or reads it
// first. It is empty until an opener is set.
std::function<bool()> &companyEditorOpener()
{
    static std::function<bool()> opener;
    return opener;
}

// The values are the positions of the entries in the period box, whose index reaches periodChosen
// directly. Keep both in the same order.
enum PeriodChoice { ThisMonth, ThisYear, Range };

// The value is stored as a number rather than as text, so code reading the model can compare it by
// size, with 9 before 10.
QStandardItem *number(qint64 value)
{
    auto *item = new QStandardItem;
    item->setData(value, Qt::DisplayRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QStandardItem *words(const QString &text)
{
    return new QStandardItem(text);
}

// Kept on the name cell of the overdue list: showOverdue writes it and openCompany reads it.
const int kCompanyIdRole = Qt::UserRole + 1;

}  // namespace

// One opener serves all windows of this class, and a later call replaces it. It takes no argument,
// and a false result is reported to the user as a company no longer in the database.
void frmStats::SetCompanyEditorOpener(std::function<bool()> opener)
{
    companyEditorOpener() = std::move(opener);
}

frmStats::frmStats(QWidget *parent)
    : QWidget(parent)
    , m_standingsChart(new StatsChart(QStringLiteral("各状态的企业")))
    , m_monthsChart(new StatsChart(QStringLiteral("各月登记与发证")))
    , m_timesChart(new StatsChart(QStringLiteral("各部门停留天数")))
    , m_standings(new QStandardItemModel(this))
    , m_months(new QStandardItemModel(this))
    , m_times(new QStandardItemModel(this))
    , m_overdue(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("frmStats"));
    setWindowTitle(QStringLiteral("统计"));
    ApplyCaptionBanner();
    resize(TwipsToPixels(15000), TwipsToPixels(9000));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildPeriodBar());
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->addTab(page(m_standingsChart, newTable(m_standings, {QStringLiteral("状态"), QStringLiteral("企业数")})),
                   QStringLiteral("各状态企业"));
    m_tabs->addTab(page(m_monthsChart,
                        newTable(m_months, {QStringLiteral("月份"), QStringLiteral("登记"), QStringLiteral("发证")})),
                   QStringLiteral("登记与发证"));
    m_tabs->addTab(
        page(m_timesChart,
             newTable(m_times,
                      {QStringLiteral("部门"), QStringLiteral("次数"), QStringLiteral("中位数(天)"),
                       QStringLiteral("90%(天)"), QStringLiteral("最长(天)"), QStringLiteral("其中按注册日期估计")})),
        QStringLiteral("停留天数"));
    // This must stay the fourth page: showOverdue writes the count into the title of tab 3,
    // counted from 0.
    m_tabs->addTab(overduePage(), QStringLiteral("超过期限的企业"));
    layout->addWidget(m_tabs);
    addPageKeys();
    // Comes last because it runs fill, which already needs the date boxes, the limit boxes, the
    // overdue table and the tabs.
    periodChosen(ThisMonth);
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages, as in any window of pages, wherever the focus is
// in the window. A shortcut of the window and its children, it is taken before the frame's
// window area sees the key (which would switch to another window); in the other windows the
// keys still switch windows.
void frmStats::addPageKeys()
{
    const auto turn = [this](int by) {
        const int count = m_tabs->count();
        // Adding the count keeps the sum from going negative. With four pages, going back from
        // page 0 gives (0 - 1 + 4) % 4 = 3, and going on from page 3 gives (3 + 1 + 4) % 4 = 0.
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + by + count) % count);
    };
    // Qt usually reports Shift+Tab as Backtab, so the backward turn listens for both forms.
    const QList<std::pair<QList<QKeySequence>, int>> keys{
        {{QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1},
        {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}, -1}};
    for (const auto &[sequences, by] : keys) {
        auto *shortcut = new QShortcut(this);
        shortcut->setKeys(sequences);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [turn, by = by] { turn(by); });
    }
}

QWidget *frmStats::buildPeriodBar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    m_period = new QComboBox;
    m_period->setObjectName(QStringLiteral("period"));
    m_period->addItems({QStringLiteral("本月"), QStringLiteral("本年"), QStringLiteral("自定义期间")});
    m_from = new QDateEdit;
    m_from->setObjectName(QStringLiteral("from"));
    m_to = new QDateEdit;
    m_to->setObjectName(QStringLiteral("to"));
    for (QDateEdit *box : {m_from, m_to}) {
        box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        box->setCalendarPopup(true);
    }
    auto *run = new QPushButton(QStringLiteral("统计(&S)"));
    run->setObjectName(QStringLiteral("run"));
    auto *close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("close"));
    row->addWidget(new QLabel(QStringLiteral("期间:")));
    row->addWidget(m_period);
    row->addWidget(new QLabel(QStringLiteral("自")));
    row->addWidget(m_from);
    row->addWidget(new QLabel(QStringLiteral("至")));
    row->addWidget(m_to);
    row->addWidget(run);
    row->addStretch();
    row->addWidget(close);
    // The activated signal comes only from the user's choice, also when the same entry is picked
    // again, so choosing the current month once more recounts it. Setting the box from code would
    // not start a count.
    connect(m_period, &QComboBox::activated, this, &frmStats::periodChosen);
    connect(run, &QPushButton::clicked, this, &frmStats::fill);
    connect(close, &QPushButton::clicked, this, [this] { CloseWindow(this); });
    return bar;
}

// The captions are set once here. The show methods therefore empty a model with setRowCount(0),
// which keeps them, where clear() would drop them. The view does not own the model; the window
// does.
QTableView *frmStats::newTable(QStandardItemModel *model, const QStringList &captions)
{
    model->setHorizontalHeaderLabels(captions);
    auto *table = new QTableView;
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    ListOutputMenu::Attach(table);
    return table;
}

QWidget *frmStats::page(StatsChart *chart, QTableView *table)
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->addWidget(chart, 2);
    row->addWidget(table, 1);
    return page;
}

QWidget *frmStats::overduePage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *limits = new QHBoxLayout;
    limits->addWidget(new QLabel(QStringLiteral("等待期限(天):")));
    // Departments are numbered from 1 while the arrays start at 0: department 1 has the box named
    // limit1, kept in m_limits[0].
    for (int d = 1; d <= kDepartments; ++d) {
        limits->addWidget(new QLabel(Statistics::DepartmentName(d)));
        auto *box = new QSpinBox;
        box->setObjectName(QStringLiteral("limit%1").arg(d));
        // The box holds any value set to this range, so a limit saved from here is at least one
        // day.
        box->setRange(1, 3650);
        // Other users still see the limits, since a disabled box can be filled from code.
        box->setEnabled(CurrentUserLevel == 1);
        m_limits[d - 1] = box;
        limits->addWidget(box);
    }
    auto *save = new QPushButton(QStringLiteral("保存期限"));
    save->setObjectName(QStringLiteral("saveLimits"));
    save->setEnabled(CurrentUserLevel == 1);
    save->setToolTip(QStringLiteral("只有超级管理员可以设定期限"));
    connect(save, &QPushButton::clicked, this, &frmStats::saveLimits);
    limits->addWidget(save);
    limits->addStretch();
    column->addLayout(limits);
    m_overdueTable = newTable(m_overdue,
                              {QStringLiteral("部门"), QStringLiteral("申请单位名称"), QStringLiteral("到达日期"),
                               QStringLiteral("等待天数"), QStringLiteral("说明")});
    m_overdueTable->setObjectName(QStringLiteral("overdue"));
    connect(m_overdueTable, &QTableView::doubleClicked, this, &frmStats::openCompany);
    column->addWidget(m_overdueTable);
    return page;
}

// On 15 May the month choice gives 1 May to 15 May and the year choice 1 January to 15 May, and
// both count at once. A range of the user's own starts from the dates already in the boxes and
// waits for the button, so that no count runs on half-entered dates.
void frmStats::periodChosen(int choice)
{
    const QDate today = QDate::currentDate();
    if (choice == ThisMonth) {
        m_from->setDate(QDate(today.year(), today.month(), 1));
        m_to->setDate(today);
    } else if (choice == ThisYear) {
        m_from->setDate(QDate(today.year(), 1, 1));
        m_to->setDate(today);
    }
    m_from->setEnabled(choice == Range);
    m_to->setEnabled(choice == Range);
    if (choice != Range)
        fill();
    else
        m_from->setFocus();
}

void frmStats::fill()
{
    // Equal dates pass, as a period of a single day.
    if (m_from->date() > m_to->date()) {
        AppMsgBox(QStringLiteral("期间的开始日期晚于结束日期,请重新选择。"), MsgInformation);
        m_from->setFocus();
        return;
    }
    ReportFailures(QStringLiteral("统计"), [this] {
        // Everything is computed before anything is shown: if this throws, the show methods are
        // skipped and the earlier figures stay on all pages.
        const Figures f = Compute(CurrentDb(), m_from->date(), m_to->date(), QDate::currentDate());
        showStandings(f);
        showMonths(f);
        showTimes(f);
        showOverdue(f);
    });
}

void frmStats::showStandings(const Figures &f)
{
    m_standings->setRowCount(0);
    QStringList names;
    StatsChart::Series companies{QStringLiteral("企业数"), {}};
    // The standings run from 0 to kStandings - 1, and the same number indexes the counts and gives
    // the name.
    for (int s = 0; s < kStandings; ++s) {
        names << StandingName(Standing(s));
        companies.values << double(f.standings.companies[s]);
        m_standings->appendRow({words(names.last()), number(f.standings.companies[s])});
    }
    m_standingsChart->setBars(names, {companies});
}

void frmStats::showMonths(const Figures &f)
{
    m_months->setRowCount(0);
    QStringList months;
    StatsChart::Series registered{QStringLiteral("登记"), {}}, certified{QStringLiteral("发证"), {}};
    // Each month adds one entry to the categories and to both series, because a bar finds its
    // month by position alone. Skipping a value in one list would shift its later bars.
    for (const Month &m : f.months) {
        months << m.month;
        registered.values << double(m.registered);
        certified.values << double(m.certified);
        m_months->appendRow({words(m.month), number(m.registered), number(m.certified)});
    }
    m_monthsChart->setBars(months, {registered, certified});
}

void frmStats::showTimes(const Figures &f)
{
    m_times->setRowCount(0);
    QStringList departments;
    StatsChart::Series median{QStringLiteral("中位数"), {}}, p90{QStringLiteral("90%"), {}},
        longest{QStringLiteral("最长"), {}};
    for (const TimeAtDepartment &t : f.times) {
        departments << Statistics::DepartmentName(t.department);
        median.values << t.median;
        p90.values << t.percentile90;
        longest.values << t.longest;
        // The number of stays and of estimated ones goes into the table only: they are counts, and
        // the chart's axis measures days.
        m_times->appendRow({words(departments.last()), number(t.stays), number(t.median), number(t.percentile90),
                            number(t.longest), number(t.estimated)});
    }
    m_timesChart->setBars(departments, {median, p90, longest});
}

void frmStats::showOverdue(const Figures &f)
{
    // The boxes take the limits that came with these figures, so a value typed but not saved is
    // replaced at every refill.
    for (int d = 0; d < kDepartments; ++d)
        m_limits[d]->setValue(f.limits.days[d]);
    m_overdue->setRowCount(0);
    for (const Waiting &w : f.overdue) {
        QStandardItem *name = words(w.name);
        // The id travels with the row in the name cell without being displayed. If the columns are
        // reordered, the column number in openCompany must change too.
        name->setData(w.id, kCompanyIdRole);
        m_overdue->appendRow({words(Statistics::DepartmentName(w.department)), name,
                              words(w.since.toString(Qt::ISODate)), number(w.days),
                              words(w.estimated ? QStringLiteral("按注册日期估计") : QString())});
    }
    m_overdueTable->resizeColumnsToContents();
    // The title uses the total from the figures, not the number of rows in the table.
    m_tabs->setTabText(3, QStringLiteral("超过期限的企业 (%1)").arg(f.overdueTotal));
}

void frmStats::saveLimits()
{
    WaitLimits limits;
    for (int d = 0; d < kDepartments; ++d)
        limits.days[d] = m_limits[d]->value();
    // Counted again only after a successful write, since new limits change which companies are
    // late. After a failure the typed values stay in the boxes for another try.
    if (ReportFailures(QStringLiteral("保存等待期限"), [&] { WriteWaitLimits(CurrentDb(), limits); }))
        fill();
}

void frmStats::openCompany(const QModelIndex &index)
{
    // Whichever cell of the row was double-clicked, the id is read from column 1, the name.
    // Without an id or an opener nothing happens.
    const QVariant id = m_overdue->index(index.row(), 1).data(kCompanyIdRole);
    if (!id.isValid() || !companyEditorOpener())
        return;
    // Set before the call, since the opener gets no argument that would tell it which company is
    // meant.
    SelectedCompanyID = id.toLongLong();
    if (!companyEditorOpener()())
        AppMsgBox(QStringLiteral("该企业已不在库中。"), MsgInformation);
}
