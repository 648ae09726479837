#pragma once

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

private:
    QAbstractItemModel *m_model = nullptr;
    QVector<int> m_columns;  // model columns in the order shown
    QStringList m_captions;
};

// Width of a text in character cells: a CJK or other wide character counts two.
int DisplayWidth(const QString &text);

class QWidget;

// The caption of the window holding `widget`, without the banner every caption carries.
QString WindowCaptionOf(const QWidget *widget);

// Called as rows are written or printed with the number done; returning false stops the work.
using RowProgress = std::function<bool(int done)>;
