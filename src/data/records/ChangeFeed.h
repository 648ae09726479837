#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class DbEngine;

// What changed in the database since the last look: the rows of each table by key, as the
// history names them, or, where the history cannot tell (a table it does not record, a change
// made without it), everything.
struct DatabaseChanges {
    bool everything = false;
    QHash<QString, QSet<qint64>> keys;  // by the table's name in lower case

    bool isEmpty() const { return !everything && keys.isEmpty(); }
    // The keys of `table` that changed (empty when none or when everything did).
    QSet<qint64> keysOf(const QString &table) const { return keys.value(table.toLower()); }
    // Whether a list over `table` must look again.
    bool touches(const QString &table) const { return everything || keys.contains(table.toLower()); }
    void add(const DatabaseChanges &more);
};

// Notices the commits of this connection and of the others (the engine tells cheaply,
// DbEngine::changedSinceLastAsked) and reads the history's new rows to learn which rows they
// changed. The first look only marks where the history stands.
class ChangeFeed
{
public:
    explicit ChangeFeed(DbEngine &engine) : m_engine(engine) { }
    // What changed since the last call; empty when nothing did. Throws DbError.
    DatabaseChanges poll();

private:
    qint64 lastHistoryId();
    DbEngine &m_engine;
    qint64 m_lastHistoryId = -1;
    bool m_lookAgain = false;  // the last look did not get to read the history
};
