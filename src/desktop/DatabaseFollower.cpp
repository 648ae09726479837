#include "DatabaseFollower.h"

#include "records/clsCurrentDb.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

namespace {
constexpr int kLookEveryMs = 1000;
}  // namespace

DatabaseFollower &DatabaseFollower::instance()
{
    // Lives as long as the application object, which owns it.
    static DatabaseFollower *follower = new DatabaseFollower;
    return *follower;
}

DatabaseFollower::DatabaseFollower() : QObject(QCoreApplication::instance()), m_timer(new QTimer(this))
{
    m_timer->setInterval(kLookEveryMs);
    connect(m_timer, &QTimer::timeout, this, &DatabaseFollower::lookNow);
}

void DatabaseFollower::start()
{
    if (!m_timer->isActive())
        m_timer->start();
}

void DatabaseFollower::lookNow()
{
    if (!CurrentDbExists() || !CurrentDb().IsConnected())
        return;
    try {
        const DatabaseChanges changes = CurrentDb().FollowChanges();
        if (!changes.isEmpty())
            emit changed(changes);
    } catch (const DbError &error) {
        // The window's next step meets the same failure and reports it; following tries again.
        qWarning().noquote() << "自动刷新失败:" << error.message();
    }
}
