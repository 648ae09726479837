#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QTimer;
class QueryCursor;
class RowStore;

// The rest of a result, read into its rows after the first ones were shown: a number of rows
// when asked, or from the event loop a slice at a time. Between slices the windows have their
// turn (keys, clicks, repainting the grid); a slice reads eight times as long as the last turn
// took, at least a twentieth and at most a fifth of a second, so that the turns cost little of
// the load and no key waits long.
class SliceLoader : public QObject
{
    Q_OBJECT
public:
    // Reads `cursor` into `rows` (whose columns it sets).
    SliceLoader(std::unique_ptr<QueryCursor> cursor, std::shared_ptr<RowStore> rows);
    ~SliceLoader() override;

    // Whether the rest is still to be read: not stopped yet.
    bool isActive() const { return m_cursor != nullptr; }
    // Whether a read is under way (waiting for a lock lets the event loop in meanwhile).
    bool isReading() const { return m_reading; }
    bool atEnd() const;

    // Appends up to `maxRows` rows, stopping after `maxMilliseconds` (-1: no limit). Throws
    // DbError; the rows read stay.
    void read(int maxRows, qint64 maxMilliseconds);

    // Asks for slices from the event loop (sliceDue) until stopped.
    void startInBackground();
    // Drops the rest of the result.
    void stop();

signals:
    // The event loop's turn is over: time to read for at most `milliseconds`.
    void sliceDue(qint64 milliseconds);

private:
    void onTurn();

    std::unique_ptr<QueryCursor> m_cursor;
    std::shared_ptr<RowStore> m_rows;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_sinceSlice;  // since the last background slice ended
    qint64 m_sliceMilliseconds = 50;
    bool m_reading = false;
};
