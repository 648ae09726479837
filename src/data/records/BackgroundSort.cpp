/*
 * Makes missing sort ranks on a detached thread and hands them to the view on the event loop's
 * side. The caller asks missingRanks and worthThread first, then start; a timer polls the future,
 * and onTurn collects the ranks through wait before calling the apply callback. A valid m_job is
 * the sign that a job is under way, and dropping a sort clears a flag without stopping the thread.
 */
#include "records/BackgroundSort.h"

#include "engines/RowStore.h"
#include "records/RowView.h"
#include "records/SortOrder.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Below this many rows a sort is quicker than a turn of the event loop: it runs at once.
constexpr int kRowsSortedAtOnce = 20000;

}  // namespace

BackgroundSort::BackgroundSort(QObject &owner, RowView &view) : m_owner(owner), m_view(view)
{
}

BackgroundSort::~BackgroundSort()
{
    // A job under way still delivers its ranks here, so the view and the timer must exist until
    // then.
    wait();
}

std::vector<int> BackgroundSort::missingRanks(const QString &sort, const RowStore &rows) const
{
    const SortOrder order = SortOrder::parse(sort.trimmed(), rows);
    std::vector<int> missing;
    for (int column : order.columns()) {
        if (!m_view.sortKeys().has(rows, column) && std::find(missing.begin(), missing.end(), column) == missing.end())
            missing.push_back(column);
    }
    return missing;
}

bool BackgroundSort::worthThread(const std::vector<int> &missing, const RowStore &rows) const
{
    return !missing.empty() && rows.rowCount() >= kRowsSortedAtOnce && !running();
}

void BackgroundSort::start(std::shared_ptr<RowStore> rows, std::vector<int> missing, const QString &sort)
{
    auto made = std::make_shared<MadeRanks>();
    std::promise<void> ready;
    m_job = ready.get_future();
    // Called before the thread exists, so no change can slip in between this call and the first
    // read.
    rows->beginReading();
    // The thread shares ownership of the rows and the result and touches no member, so it can run
    // detached.
    std::thread([made, rows, missing = std::move(missing), ready = std::move(ready)]() mutable {
        for (int column : missing)
            made->columns.emplace_back(column, SortKeys::make(*rows, column));
        rows->endReading();
        ready.set_value();
    }).detach();
    m_made = made;
    m_wanted = sort;
    m_applyWhenReady = true;
    if (!m_timer) {
        m_timer = new QTimer(&m_owner);
        m_timer->setInterval(10);
        QObject::connect(m_timer, &QTimer::timeout, &m_owner, [this] { onTurn(); });
    }
    m_timer->start();
}

void BackgroundSort::wait()
{
    if (!m_job.valid())
        return;
    m_job.wait();
    m_job = {};
    if (m_timer)
        m_timer->stop();
    // Ranks of a dropped sort are kept too.
    for (auto &column : m_made->columns)
        m_view.sortKeys().keep(column.first, std::move(column.second));
    m_made.reset();
}

void BackgroundSort::onTurn()
{
    if (!m_job.valid() || m_job.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    wait();
    if (!m_applyWhenReady)
        return;
    // Cleared before the callback, which may start another sort and set it again.
    m_applyWhenReady = false;
    if (m_apply)
        m_apply(m_wanted);
}
