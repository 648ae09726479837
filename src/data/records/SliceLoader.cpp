#include "records/SliceLoader.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "records/RowView.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

SliceLoader::SliceLoader(std::unique_ptr<QueryCursor> cursor, std::shared_ptr<RowStore> rows)
    : m_cursor(std::move(cursor)), m_rows(std::move(rows))
{
    m_rows->setColumns(m_cursor->columns());
}

SliceLoader::~SliceLoader() = default;

bool SliceLoader::atEnd() const
{
    return !m_cursor || m_cursor->atEnd();
}

void SliceLoader::read(int maxRows, qint64 maxMilliseconds)
{
    if (!m_cursor)
        return;
    struct Reading {
        bool &flag;
        explicit Reading(bool &f) : flag(f) { flag = true; }
        ~Reading() { flag = false; }
    } reading(m_reading);
    QElapsedTimer clock;
    clock.start();
    constexpr int kStep = 256;
    int read = 0;
    while (read < maxRows) {
        const int wanted = std::min(kStep, maxRows - read);
        const int got = m_cursor->appendRows(*m_rows, wanted);
        read += got;
        if (got < wanted || (maxMilliseconds >= 0 && clock.elapsed() >= maxMilliseconds))
            break;
    }
}

void SliceLoader::showIn(RowView &view, std::function<void()> bringUpToDate)
{
    m_view = &view;
    m_bringUpToDate = std::move(bringUpToDate);
}

bool SliceLoader::readSlice(int maxRows, qint64 maxMilliseconds)
{
    if (!m_cursor)
        return false;
    if (m_reading)
        return true;  // waiting for a lock let the event loop in while a slice was read
    if (m_bringUpToDate)
        m_bringUpToDate();
    const int before = m_rows->rowCount();
    std::optional<DbError> failure;
    try {
        read(maxRows, maxMilliseconds);
    } catch (const DbError &error) {
        failure = error;
    }
    showRowsFrom(before);
    const bool done = failure || m_cursor->atEnd();
    if (done)
        stop();
    if (failure)
        throw *failure;
    if (done)
        emit loadFinished();
    return !done;
}

void SliceLoader::showRowsFrom(int before)
{
    // The rows read are the view's newest rows: no filter or sort applies while loading, so
    // the view takes them as they come. A window that asked for the rows while the slice
    // waited for the server (painting meanwhile) has brought the view up to date with some of
    // them already: those are not taken twice.
    m_view->markSeen();
    const int from = std::max(before, m_view->size());
    const int added = m_rows->rowCount() - from;
    if (added <= 0)
        return;
    const int first = m_view->size();
    emit rowsAboutToBeAppended(first, first + added - 1);
    m_view->appendFrom(from);
    emit rowsAppended(first, first + added - 1);
}

void SliceLoader::startInBackground()
{
    if (!m_cursor)
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(0);
        connect(m_timer, &QTimer::timeout, this, &SliceLoader::onTurn);
    }
    m_timer->start();
    m_sinceSlice.start();  // the first turn is the one that shows the first rows
}

void SliceLoader::onTurn()
{
    if (m_sinceSlice.isValid())
        m_sliceMilliseconds = std::clamp<qint64>(8 * m_sinceSlice.elapsed(), 50, 100);
    try {
        if (readSlice(std::numeric_limits<int>::max(), m_sliceMilliseconds))
            emit loadProgress(m_view->size());
    } catch (const DbError &error) {
        emit loadFailed(error.message());
    }
    m_sinceSlice.start();
}

void SliceLoader::stop()
{
    m_cursor.reset();
    if (m_timer)
        m_timer->stop();
}
