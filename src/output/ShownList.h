#pragma once

#include "engines/RowStore.h"
#include "records/Recordset.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

class QAbstractItemModel;
class QTableView;

// The rows of a list as its grid shows them now: the columns in their order on screen with
// their captions (hidden columns left out), the rows in the order shown (after filter and
// sort). Exports and printouts read the list through this, never through the grid.
class ShownList
{
public:
    // Reads the grid's model: first every row still to be read is read. Throws DbError when
    // the rest of a list cannot be read.
    static ShownList fromView(QTableView *view);

    int columnCount() const { return int(m_columns.size()); }
    int rowCount() const;
    QString caption(int column) const;
    // The value of a cell: null, QString, qint64, double, bool or QDate. A masked column
    // gives its mask, never the stored value.
    QVariant value(int row, int column) const;
    // The text of a cell as the grid shows it (dates as yyyy-MM-dd), empty for null.
    QString text(int row, int column) const;

    // For writers of many rows: the cells of a row straight from the record set's rows, with
    // no value made of them. False when the row is to be read with value() (a list not read
    // from a record set, a row with values being edited).
    bool storedRow(int row, std::vector<RowStore::Cell> &cells) const;
    // The cell of storedRow()'s cells that a shown column reads, -1 when the column is to be
    // read with value() (a masked column); its kind of field.
    int storedColumn(int column) const { return m_storedColumns.value(column, -1); }
    FieldKind kind(int column) const;

private:
    QAbstractItemModel *m_model = nullptr;
    QVector<int> m_columns;  // model columns in the order shown
    QStringList m_captions;
    RecordsetPtr m_recordset;
    QVector<int> m_storedColumns;
};

// Width of a text in character cells: a CJK or other wide character counts two.
int DisplayWidth(const QString &text);

class QWidget;

// The caption of the window holding `widget`, without the banner every caption carries.
QString WindowCaptionOf(const QWidget *widget);

// Called as rows are written or printed with the number done; returning false stops the work.
using RowProgress = std::function<bool(int done)>;
