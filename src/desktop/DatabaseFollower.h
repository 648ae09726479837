#pragma once

#include "records/ChangeFeed.h"

#include <QObject>

class QTimer;

// Asks the session about once a second whether the database changed (this program's writes
// and other workstations'), so that the open record sets follow it
// (clsCurrentDb::FollowChanges); windows that show more than a record set's rows listen to
// `changed`. Started when the data layer is connected to the desktop.
class DatabaseFollower : public QObject
{
    Q_OBJECT
public:
    static DatabaseFollower &instance();
    // Starts looking (once a second); does nothing when running already.
    void start();
    // Looks at once (the timer's step).
    void lookNow();

signals:
    void changed(const DatabaseChanges &changes);

private:
    DatabaseFollower();
    QTimer *m_timer;
};
