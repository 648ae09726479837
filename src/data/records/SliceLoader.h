#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>

class QTimer;
class QueryCursor;
class RowStore;
class RowView;

// The rest of a result, read into its rows after the first ones were shown: a number of rows
// when asked, or from the event loop a slice at a time. Between slices the windows have their
// turn (keys, clicks, repainting the grid); a slice reads eight times as long as the last turn
// took, at least a twentieth and at most a tenth of a second, so that the turns cost little of
// the load and no key waits long.
class SliceLoader : public QObject
{
    Q_OBJECT
public:
    // Reads `cursor` into `rows` (whose columns it sets).
    SliceLoader(std::unique_ptr<QueryCursor> cursor, std::shared_ptr<RowStore> rows);
    ~SliceLoader() override;

    // Appends up to `maxRows` rows, stopping after `maxMilliseconds` (-1: no limit). Throws
    // DbError; the rows read stay.
    void read(int maxRows, qint64 maxMilliseconds);
    bool atEnd() const;

    // From now on the rows read are shown at the end of `view`, which `bringUpToDate` brings
    // up to date with the store before each slice.
    void showIn(RowView &view, std::function<void()> bringUpToDate);
    // Whether the rest is still to be read: not stopped yet.
    bool isActive() const { return m_cursor != nullptr; }
    // Reads a slice into the view, as read(); returns whether rows remain. At the end, or on
    // a failure (thrown again as DbError), the load stops.
    bool readSlice(int maxRows, qint64 maxMilliseconds);
    // Reads slices from the event loop until the end or stop(); reports with loadProgress,
    // then loadFinished or loadFailed.
    void startInBackground();
    // Drops the rest of the result.
    void stop();

signals:
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended(int first, int last);
    void loadProgress(int available);
    void loadFinished();
    void loadFailed(const QString &message);

private:
    void onTurn();
    void showRowsFrom(int before);

    std::unique_ptr<QueryCursor> m_cursor;
    std::shared_ptr<RowStore> m_rows;
    RowView *m_view = nullptr;
    std::function<void()> m_bringUpToDate;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_sinceSlice;  // since the last background slice ended
    qint64 m_sliceMilliseconds = 50;
    bool m_reading = false;
};
