#pragma once

#include "engines/DbError.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <optional>
#include <thread>

class QTimer;

// The daily backup made on a thread of its own, with its own connections to the database, so
// the main frame opens and works meanwhile: its progress is shown on the main frame's status
// line, and finished() tells how it ended. stop() (the program closing) ends it at its next
// step, leaving no backup file behind.
class DailyBackupRun : public QObject
{
    Q_OBJECT
public:
    explicit DailyBackupRun(const QString &database, QObject *parent = nullptr);
    ~DailyBackupRun() override;

    void stop();
    bool isRunning() const { return m_thread.joinable(); }
    // The backup made (empty: none was due, or it failed); read once finished() was raised.
    QString made() const { return m_made; }

signals:
    // The backup's failure (none: made, or none was due). Not raised after stop().
    void finished(std::optional<DbError> failure);

private:
    void run(const QString &database);
    void onTurn();
    void showOnStatusLine(const QString &text, int milliseconds = 0);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_percent{0};
    std::optional<DbError> m_failure;  // written by the thread before m_done
    QString m_made;  // likewise
    QTimer *m_timer;
    int m_shownPercent = -1;
};
