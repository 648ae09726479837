#pragma once

#include "records/Recordset.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QHash>
#include <QSet>

#include <functional>

class QAbstractItemView;
class QTableView;

// The set-up every grid of records shares: whole rows selected one at a time, no editing in
// place, and fixed row heights, so that a grid of many rows never measures them.
void ConfigureRecordGrid(QTableView *view);

// Shows a record set in a grid: its columns with their names as headings, its rows in the
// order shown (while it loads, the rows read so far, growing as slices arrive). The grid's current row and the record set's current row follow each other.
// Columns made editable write through Collect; the row is written with Update when the
// grid's current row leaves it (or submit() is called).
class RecordsetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RecordsetModel(QObject *parent = nullptr);

    void setRecordset(RecordsetPtr recordset);
    RecordsetPtr recordset() const { return m_recordset; }

    // Columns (by name, ignoring letter case) the user may edit in the grid.
    void setEditableColumns(const QStringList &names);
    // A column whose cells show this text instead of their value (a password column).
    void setMaskedColumn(const QString &name, const QString &mask);
    int maskedColumn() const { return m_maskedColumn; }

    // Headings shown instead of column names.
    void setColumnCaptions(const QHash<QString, QString> &captions) { m_captions = captions; }
    // Looks at every value typed into the grid before it is collected: may change it (a
    // password becomes its hash) or refuse it with a reason.
    using EditFilter = std::function<bool(const QString &column, QVariant &value, QString *refusal)>;
    void setEditFilter(EditFilter filter) { m_editFilter = std::move(filter); }

    // Binds a view: selecting a row moves the record set; moving the record set selects it.
    void attachView(QAbstractItemView *view);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool submit() override;

signals:
    // A write through the grid failed; the record set keeps the pending values.
    void writeFailed(const QString &message);
    // A typed value was refused by the edit filter.
    void writeRefused(const QString &reason);
    // The user moved the grid to another row (not raised when the record set moved it).
    void rowChosen(int row);

private:
    void onCurrentChanged(int position);
    void showRefreshedRows();
    void onViewRowChanged(int row);
    void selectRowInView(int position);

    RecordsetPtr m_recordset;
    QSet<int> m_editable;
    QStringList m_editableNames;
    QString m_maskedName;
    QString m_mask;
    int m_maskedColumn = -1;
    QPointer<QAbstractItemView> m_view;
    bool m_syncing = false;
    QList<QMetaObject::Connection> m_connections;
    QHash<QString, QString> m_captions;
    EditFilter m_editFilter;
};
