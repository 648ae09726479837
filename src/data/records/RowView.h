#pragma once

#include "records/SortKeys.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class Criterion;
class RowStore;

// The rows of a result in the order a record set shows them: every row of the store that is
// neither deleted nor another record set's unwritten new row, those the filter lets through,
// in the order the sort names. A view built before the store changed is out of date.
class RowView
{
public:
    explicit RowView(std::shared_ptr<RowStore> rows) : m_rows(std::move(rows)) { }

    int size() const { return int(m_shown.size()); }
    bool empty() const { return m_shown.empty(); }
    // The store row shown at `position` (0 .. size()-1).
    int rowAt(int position) const { return m_shown[size_t(position)]; }
    // The position of store row `row`; -1 when it is not shown.
    int positionOf(int row) const;

    // The first position from `from` on, a step of `step` (1 or -1) at a time, whose row
    // meets `criterion`; -1 when none does.
    int find(const Criterion &criterion, int from, int step) const;

    QString filter() const { return m_filter; }
    QString sort() const { return m_sort; }
    // Set the filter (a Criterion) or the sort (a SortOrder) and rebuild the view, which
    // shows the record set's own new row `newRow` whatever the filter. Throw DbError
    // (BadQuery) for malformed text, leaving the view as it was.
    void setFilter(const QString &filter, int newRow);
    void setSort(const QString &sort, int newRow);
    void rebuild(int newRow);
    // Whether rows were added or removed since the view was built, or values changed that
    // the filter or the sort reads. Values that change nothing shown are taken as seen.
    bool outOfDate();
    // Takes the store as it is now as seen.
    void markSeen();
    // Shows the store's rows from `first` on, appended as they come (rows a load added; no
    // filter or sort applies while loading).
    void appendFrom(int first);
    void clear() { m_shown.clear(); }
    // The sort ranks made for the rows so far, kept while the view lives.
    SortKeys &sortKeys() { return m_keys; }

private:
    void build(int newRow, const QString &filter, const QString &sort);

    std::shared_ptr<RowStore> m_rows;
    std::vector<int> m_shown;  // store rows in the order shown
    quint64 m_generation = 0;
    quint64 m_structure = 0;
    QString m_filter;
    QString m_sort;
    SortKeys m_keys;
};
