#include "records/SliceLoader.h"

#include "engines/DbEngine.h"
#include "engines/RowStore.h"

#include <QTimer>

#include <algorithm>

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
        m_sliceMilliseconds = std::clamp<qint64>(8 * m_sinceSlice.elapsed(), 50, 200);
    emit sliceDue(m_sliceMilliseconds);
    m_sinceSlice.start();
}

void SliceLoader::stop()
{
    m_cursor.reset();
    if (m_timer)
        m_timer->stop();
}
