#pragma once

#include "records/Recordset.h"
#include "queries/PlaceQueries.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// What the search bar of a list does to the data, without any widget: reloading, finding,
// filtering and excluding (each filter wraps the list's query once more), the date range,
// sorting and returning to the unfiltered list. Messages go through AppMsgBox and the plain
// platform message box; nothing here waits on a window of its own.
class GridQuery
{
public:
    using Clock = std::function<QDateTime()>;

    explicit GridQuery(Clock clock = {});

    // -- inputs the control hands over
    QString DataSource() const { return m_dataSource; }
    void setDataSource(const QString &query) { m_dataSource = query; }
    QString IsDate() const { return m_isDate; }
    void setIsDate(const QString &column) { m_isDate = column; }

    // -- state
    RecordsetPtr rsGrid() const { return m_rsGrid; }
    QString FilterSql() const { return m_filterSql; }
    QString DateWhere() const { return m_dateWhere; }
    // "当前显示的记录数为:N", or "正在读取… N" with the rows read so far while loading.
    QString CountCaption() const;
    // Rows read at once before the rest follows in the background: a screen of a list window
    // opened maximized on the usual monitors (36 rows at 1024 pixels high, 38 at 1080), so that
    // the first paint waits for what it shows and no more (a taller screen gets the rest from
    // the next slice, one turn of the event loop later).
    static constexpr int kFirstRows = 40;

    // Runs DataSource (when somebody is logged in) with its first rows read at once and the
    // rest read in the background (see Recordset). Returns false when nothing was loaded;
    // a failing query is reported.
    bool ReloadGrid();

    enum class FindResult { Found, NotFound, Refused };
    // Searches forward (find next) or backward (find previous) from the row after or before
    // the current one for a row whose column contains the text.
    FindResult FindNext(const QString &column, const QString &text);
    FindResult FindPrevious(const QString &column, const QString &text);

    struct DateRange {
        bool current = false;  // "当前" selected: the range applies
        QDate start;
        QDate end;
    };
    // Filter (or exclusion) on the column by the text; returns true when a new list is shown.
    bool ApplyFilter(bool exclude, const QString &column, const QString &filterText, const DateRange &range);

    enum class SortOrder { Ascending, Descending };
    // Sorts the list by the column; a long list is sorted in the background
    // (Recordset::SortInBackground), the count caption saying so meanwhile.
    bool Sort(const QString &column, SortOrder order);

    // "返回": the unfiltered, unsorted list.
    void Return();
    // A click on either date-range option: the next filter starts from DataSource again.
    void OptionClicked() { m_filterSql.clear(); }

    // -- pieces of the composition
    // "Select * From (" + inner without ";" + ") as QryTemp" + stamp + " Where " + condition.
    static QString WrapQuery(const QString &inner, const QString &condition, const QDateTime &now);
    // The alias stamp: yyyymmddhhmmss, then the month and the second without leading zeros.
    static QString TimeStamp(const QDateTime &now);
    // The query in upper case except inside its quoted literals ('…', apostrophes doubled) and
    // bracketed names, so
    // that what a literal matches stays what the user typed: upper case of "ａｂｃ" or "Straße"
    // is another text, and comparisons ignore letter case only for ASCII letters.
    static QString UpperCaseOutsideLiterals(const QString &query);
    // A date as the pickers write it: 2006-1-17.
    static QString DateText(const QDate &date);
    // Appends `text` to `entries` unless it is empty or already there (letter case counts).
    static bool RememberEntry(QStringList &entries, const QString &text);

    // The kinds a filter writes its literal for.
    enum class ColumnKind { Text, Date, Bare, None };
    static ColumnKind KindOfValue(const QVariant &value);

private:
    static RecordsetPtr openList(const QString &query);
    void show(RecordsetPtr recordset);
    FindResult find(const QString &column, const QString &text, int direction);
    int existingColumn(const QString &typed) const;
    // The column an operation works on; -1, after telling the user, when none is chosen or
    // the list has no column of that name.
    int chosenColumn(const QString &typed, const QString &noneChosen, const QString &operation) const;

    Clock m_clock;
    QString m_dataSource = PlaceQueries::forGrid();
    QString m_isDate = QStringLiteral("Date");
    RecordsetPtr m_rsGrid;
    QString m_filterSql;
    QString m_dateWhere;
};
