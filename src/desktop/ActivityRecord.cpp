/*
 * Adds the workstation's name to an action and hands it to the history of the connected database;
 * with no connection it returns without recording or logging anything.
 */
#include "ActivityRecord.h"

#include "SharedState.h"
#include "engines/DbError.h"
#include "records/History.h"
#include "records/clsCurrentDb.h"

#include <QSysInfo>
#include <QtGlobal>

void RecordActivity(const QString &action, const QString &description, const QString &user)
{
    clsCurrentDb &db = CurrentDb();
    if (!db.IsConnected())
        return;
    // On host pc, "x" gives "工作站 pc:x"; an empty description drops the colon too.
    const QString text = QStringLiteral("工作站 %1").arg(QSysInfo::machineHostName())
        + (description.isEmpty() ? QString() : QStringLiteral(":") + description);
    try {
        History::RecordEvent(db.Engine(), action, text, user);
    } catch (const DbError &error) {
        // Only DbError is caught here; any other exception reaches the caller.
        qWarning("%s", qPrintable(QStringLiteral("操作记录没有写入(%1):%2").arg(action, error.message())));
    }
}

void RecordActivity(const QString &action, const QString &description)
{
    RecordActivity(action, description, CurrentUserName);
}
