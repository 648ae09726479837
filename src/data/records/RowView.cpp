/*
 * Maps shown positions to store rows: m_shown holds store row numbers in display order. Changes of
 * filter or sort and plain rebuilds all go through build(), which filters in store order and then
 * sorts. Remembered generation counters let outOfDate() tell when that list no longer fits the
 * store.
 */
#include "records/RowView.h"

#include "engines/RowStore.h"
#include "records/Criterion.h"
#include "records/SortOrder.h"

#include <algorithm>
#include <optional>

int RowView::positionOf(int row) const
{
    const auto it = std::find(m_shown.begin(), m_shown.end(), row);
    return it != m_shown.end() ? int(it - m_shown.begin()) : -1;
}

// Returns a position, or -1 when the walk leaves the view or starts outside it. A step of 0 would
// never end on a row that fails the criterion.
int RowView::find(const Criterion &criterion, int from, int step) const
{
    const int count = size();
    constexpr int kAhead = 32;
    for (int i = from; i >= 0 && i < count; i += step) {
        const int ahead = i + kAhead * step;
        if (ahead >= 0 && ahead < count)
            m_rows->prefetch(m_shown[size_t(ahead)]);
        if (criterion.matches(*m_rows, m_shown[size_t(i)]))
            return i;
    }
    return -1;
}

void RowView::setFilter(const QString &filter, int newRow)
{
    build(newRow, filter.trimmed(), m_sort);
}

void RowView::setSort(const QString &sort, int newRow)
{
    build(newRow, m_filter, sort.trimmed());
}

void RowView::rebuild(int newRow)
{
    build(newRow, m_filter, m_sort);
}

void RowView::build(int newRow, const QString &filterText, const QString &sortText)
{
    // Both are read before anything changes, so that a bad text leaves the view as it was.
    std::optional<Criterion> filter;
    if (!filterText.isEmpty())
        filter = Criterion::parse(filterText, *m_rows);
    std::optional<SortOrder> order;
    if (!sortText.isEmpty())
        order = SortOrder::parse(sortText, *m_rows);
    m_filter = filterText;
    m_sort = sortText;
    m_shown.clear();
    const int count = m_rows->rowCount();
    for (int r = 0; r < count; ++r) {
        if (filter && r + 16 < count)
            m_rows->prefetch(r + 16);
        if (m_rows->isDeleted(r) || (m_rows->isPendingNew(r) && r != newRow))
            continue;
        // The caller's own new row is shown even when it fails the filter, so it can be filled in.
        if (filter && r != newRow && !filter->matches(*m_rows, r))
            continue;
        m_shown.push_back(r);
    }
    markSeen();
    if (order)
        order->apply(m_shown, *m_rows, m_keys);
}

// Changed values alone matter only under a filter or sort; otherwise they are recorded as seen and
// the order stands.
bool RowView::outOfDate()
{
    const bool structureChanged = m_structure != m_rows->structureGeneration();
    const bool valuesChanged = m_generation != m_rows->generation();
    if (structureChanged || (valuesChanged && (!m_sort.isEmpty() || !m_filter.isEmpty())))
        return true;
    m_generation = m_rows->generation();
    return false;
}

void RowView::markSeen()
{
    m_generation = m_rows->generation();
    m_structure = m_rows->structureGeneration();
}

// Adds rows untested and unsorted, so it suits only a view without filter or sort and rows that
// are not deleted.
void RowView::appendFrom(int first)
{
    for (int r = first; r < m_rows->rowCount(); ++r)
        m_shown.push_back(r);
}
