#pragma once

#include "records/SortKeys.h"

#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

class QObject;
class QTimer;
class RowStore;
class RowView;

// The sort ranks of a record set's columns made on another thread, and the order applied from
// the event loop once they are ready. The rows stay unchanged meanwhile
// (RowStore::beginReading holds every change until the ranks are made).
class BackgroundSort
{
public:
    // `owner` keeps the timer that looks for the ranks; `view` keeps them when they are made.
    BackgroundSort(QObject &owner, RowView &view);
    ~BackgroundSort();

    // The columns of `sort` whose ranks the view does not keep yet. Throws DbError(BadQuery)
    // for a bad sort.
    std::vector<int> missingRanks(const QString &sort, const RowStore &rows) const;
    // Whether making the ranks of `missing` is worth a thread: not for a few rows, not while a
    // sort is under way.
    bool worthThread(const std::vector<int> &missing, const RowStore &rows) const;
    // Makes the ranks of `missing` on another thread; once they are ready, `apply` is called
    // with `sort` from the event loop, unless the sort was dropped meanwhile.
    void start(std::shared_ptr<RowStore> rows, std::vector<int> missing, const QString &sort);
    void onReady(std::function<void(const QString &sort)> apply) { m_apply = std::move(apply); }

    // Whether ranks are being made (for any sort, dropped or not).
    bool running() const { return m_job.valid(); }
    // Whether a sort waits for its ranks to be applied.
    bool sorting() const { return running() && m_applyWhenReady; }
    // The order is not applied when the ranks are ready (another sort stands instead).
    void drop() { m_applyWhenReady = false; }
    // Waits for the ranks under way and hands them to the view.
    void wait();

private:
    struct MadeRanks {
        std::vector<std::pair<int, SortKeys::Ranks>> columns;
    };
    void onTurn();

    QObject &m_owner;
    RowView &m_view;
    std::function<void(const QString &sort)> m_apply;
    std::shared_ptr<MadeRanks> m_made;  // filled by the thread under way
    std::future<void> m_job;  // ready when its ranks are made
    QString m_wanted;
    bool m_applyWhenReady = false;
    QTimer *m_timer = nullptr;
};
