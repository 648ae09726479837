#pragma once

#include "records/Recordset.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>

// The entries of a look-up field's list: the text of the second column (the only one when
// there is one) of each row of the list's record set, in the query's order, read from the rows
// as they are held, never copied. While the record set loads, the rows read so far are the
// entries and the rows that arrive are added at the end; a change the record set follows from
// the database shows as a new list.
class ComboEntries : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Shows the entries of `list` (none for nullptr).
    void setList(RecordsetPtr list);
    const RecordsetPtr &list() const { return m_list; }
    bool isLoading() const { return m_list && m_list->IsLoading(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QString entry(int row) const;

    // The reference text of the check on leaving the field: every entry followed by "|", and
    // one empty entry more.
    static QString referenceText(const QStringList &entries);
    // Whether `text` occurs in the list's reference text: it is empty, part of one entry, or
    // runs across entries and their separators. Searches the rows read so far, then the rest
    // of a loading list, which it reads first (DbError).
    bool accepts(const QString &text) const;

private:
    // Whether an entry from `first` on holds `text` (which has no separator).
    bool anyEntryHolds(const QString &text, int first) const;
    void showAnew();

    RecordsetPtr m_list;
    int m_column = 0;
    bool m_shownAsStored = false;
    QList<QMetaObject::Connection> m_connections;
};
