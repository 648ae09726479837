#pragma once

#include "records/ChangeFeed.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class DbEngine;
class RowStore;
class RowView;

// How a record set follows the database: the rows changed elsewhere merged into its store and
// view by key (or the query run again), with the row being edited, and the held row, left as
// read until they are written or released.
class FollowedRows : public QObject
{
    Q_OBJECT
public:
    // The record set's state that the merge reads and keeps up to date.
    struct Shown {
        RowStore &rows;
        RowView &view;
        int &position;  // -1 BOF, view size EOF
        const bool &onDeleted;
        const int &newRow;
        const QHash<int, QVariant> &pending;
        const bool &open;
        std::function<std::shared_ptr<DbEngine>()> engine;
        std::function<void()> syncWithStore;
        std::function<bool()> loading;
    };
    explicit FollowedRows(Shown shown) : m_shown(std::move(shown)) { }

    // The query as the engine runs it, and its values.
    void setSource(const QString &engineSql, const QVariantList &parameters);
    void setFollowing(bool on) { m_following = on; }
    bool following() const { return m_following; }

    // Recordset::ApplyChanges.
    void apply(const DatabaseChanges &changes);
    // Recordset::HoldCurrentRow.
    void holdCurrentRow(bool hold);
    // The load of the rest ended: changes noticed meanwhile are read from the event loop.
    void onLoadFinished();

signals:
    // Rows were added or removed: positions changed, the current row is kept.
    void rowsRefreshed();
    // Rows were changed, added or removed (after rowsRefreshed or the rows' own notice).
    void changesApplied();

private:
    // The base table of the rows; empty when they are not the rows of one table with its key.
    QString followedTable() const;
    // The name of the key column in the result; empty when rows cannot be told by key.
    QString keyResultColumn() const;
    void readByKey(const QSet<qint64> &keys, const QString &keyName);
    void requery();
    // Merges `fresh` (rows of the query) into the rows: replaced, added, and those of `gone`
    // not in it removed.
    void mergeByKey(const RowStore &fresh, const QString &keyName, const QSet<qint64> &gone);
    // Whether `fresh` brings a row that an ordered query places where its order puts it.
    bool placesNewRowInOrder(const RowStore &fresh, int freshKey, const QHash<qint64, int> &byKey) const;
    // Replaces and adds the rows of `fresh`; returns the keys it holds.
    QSet<qint64> mergeFreshRows(const RowStore &fresh, int freshKey, const QHash<qint64, int> &byKey, int kept,
                                QVector<int> &changed, bool &structure);
    void removeGoneRows(const QSet<qint64> &gone, const QSet<qint64> &present, const QHash<qint64, int> &byKey,
                        int kept, bool &structure);
    void showChanges(const QVector<int> &changed, bool structure);
    void replaceEveryRow(RowStore &fresh);
    // Runs the query again and holds its rows in its order, the current row kept by key.
    void showInQueryOrder(const QString &keyName);
    void applyDeferredChanges();
    // The rows held of the keys `wanted`, by key.
    QHash<qint64, int> rowsByKey(int keyColumn, const QSet<qint64> &wanted) const;
    // The store row that must not be replaced now: edited or held; -1 when none.
    int rowKeptAsRead() const;

    Shown m_shown;
    QString m_sourceSql;
    QVariantList m_sourceParameters;
    bool m_following = true;
    bool m_holdCurrent = false;
    bool m_heldRowChanged = false;
    DatabaseChanges m_deferred;
};
