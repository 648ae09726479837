/*
 * Runs the day's backup on a worker thread while the GUI thread polls it. The worker touches no
 * widget: it writes m_percent, m_failure and m_done. Every 100 ms onTurn() reads them, updates the
 * status line and, once m_done is set, joins the thread and emits finished(). stop() sets m_stop,
 * which the progress callback passes on as false, and blocks until the thread ends.
 */
#include "DailyBackupRun.h"

#include "upkeep/DatabaseBackup.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

namespace {
// The program's main frame, when it is open.
QMainWindow *mainFrame()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *frame = qobject_cast<QMainWindow *>(widget); frame && frame->inherits("mdiFrm") && frame->isVisible())
            return frame;
    return nullptr;
}
}  // namespace

DailyBackupRun::DailyBackupRun(const QString &database, QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &DailyBackupRun::onTurn);
    m_timer->start();
    m_thread = std::thread([this, database] { run(database); });
}

DailyBackupRun::~DailyBackupRun()
{
    stop();
}

void DailyBackupRun::run(const QString &database)
{
    try {
        DailyBackup::makeIfDue(database, QDateTime::currentDateTime(), [this](qint64 done, qint64 total) {
            m_percent = total > 0 ? int(done * 100 / total) : 0;
            return !m_stop.load();
        });
    } catch (const DbError &error) {
        m_failure = error;
    }
    // Set last, after a failure too: onTurn() reads m_failure only once it has seen this flag.
    m_done = true;
}

void DailyBackupRun::onTurn()
{
    if (m_done) {
        m_timer->stop();
        m_thread.join();
        if (m_failure)
            showOnStatusLine(QString());
        else if (m_shownPercent >= 0)
            showOnStatusLine(QStringLiteral("今天的自动备份已完成,并已通过检查。"), 10000);
        emit finished(m_failure);
        return;
    }
    // Shown only once it takes a while: a small database is backed up before anyone looks.
    const int percent = m_percent;
    // Without a visible main frame m_shownPercent stays -1, so no completion message follows
    // either.
    if (percent != m_shownPercent && mainFrame()) {
        m_shownPercent = percent;
        showOnStatusLine(percent < 100
                             ? QStringLiteral("正在进行今天的自动备份:已复制 %1%……可以照常工作。").arg(percent)
                             : QStringLiteral("正在检查今天的自动备份……可以照常工作。"));
    }
}

void DailyBackupRun::showOnStatusLine(const QString &text, int milliseconds)
{
    QMainWindow *frame = mainFrame();
    if (!frame)
        return;
    if (text.isEmpty())
        frame->statusBar()->clearMessage();
    else
        frame->statusBar()->showMessage(text, milliseconds);
}

void DailyBackupRun::stop()
{
    // The timer stops first, so no later turn can raise finished().
    m_timer->stop();
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_shownPercent >= 0 && !m_done.exchange(true))
        showOnStatusLine(QString());
}
