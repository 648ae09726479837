#include "records/ChangeFeed.h"

#include "engines/DbEngine.h"
#include "engines/RowStore.h"
#include "records/Dialect.h"
#include "records/History.h"

void DatabaseChanges::add(const DatabaseChanges &more)
{
    everything = everything || more.everything;
    for (auto it = more.keys.constBegin(); it != more.keys.constEnd(); ++it)
        keys[it.key()].unite(it.value());
}

qint64 ChangeFeed::lastHistoryId()
{
    RowStore rows;
    m_engine.query(
        Dialect::translate(QStringLiteral("Select Max([ID]) As [Last] From [%1]").arg(History::kTable), m_engine.sql()),
        {}, rows);
    return rows.rowCount() == 1 ? rows.storedValue(0, 0).toLongLong() : 0;
}

DatabaseChanges ChangeFeed::poll()
{
    DatabaseChanges changes;
    if (m_lastHistoryId < 0) {
        m_engine.changedSinceLastAsked();
        m_lastHistoryId = lastHistoryId();
        return changes;
    }
    // A look that failed (another workstation held the file locked) is taken again, although
    // the engine has told of that change already.
    if (!m_engine.changedSinceLastAsked() && !m_lookAgain)
        return changes;
    m_lookAgain = true;
    RowStore rows;
    m_engine.query(
        Dialect::translate(
            QStringLiteral("Select [ID], [表], [记录ID] From [%1] Where [ID] > ? Order By [ID]").arg(History::kTable),
            m_engine.sql()),
        {m_lastHistoryId}, rows);
    m_lookAgain = false;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const qint64 id = rows.storedValue(r, 0).toLongLong();
        m_lastHistoryId = std::max(m_lastHistoryId, id);
        // The history's own lists (操作记录, a company's changes) grow by this row.
        changes.keys[History::kTable.toLower()].insert(id);
        const QVariant key = rows.storedValue(r, 2);
        const QString table = rows.storedValue(r, 1).toString().toLower();
        if (table.isEmpty())
            continue;  // a record of what someone did (a login, a backup): no row changed
        if (key.isNull())
            changes.everything = true;
        else
            changes.keys[table].insert(key.toLongLong());
    }
    // A commit the history has no row of: a table it does not record changed.
    if (rows.rowCount() == 0)
        changes.everything = true;
    return changes;
}
