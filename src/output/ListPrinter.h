#pragma once

#include "ShownList.h"

#include <QDate>
#include <QVector>

#include <functional>
#include <optional>

class QPainter;
class QPrinter;
class QTableView;

// Prints a list as its grid shows it: the window caption as the title of each page, under it
// how the list was narrowed and sorted, the header row repeated on each page, the date and
// page numbers in the footer. Each column is as wide as its text up to a limit (longer values
// wrap within the cell); a landscape page is chosen when the columns need it. Columns too
// wide for the page are first brought onto it with a smaller print and narrower columns
// (down to a size still easily read); only columns that fit no page even so are printed in
// several passes across, each repeating the first column so that a row can be followed.
class ListPrinter
{
public:
    // Printing a list of more rows than this asks first.
    static constexpr int kRowsToConfirm = 3000;

    ListPrinter(const ShownList &list, const QString &title, const QDate &date = QDate::currentDate());

    // The property of a grid that says, in words, how its list was narrowed and sorted
    // ("筛选:申请单位名称含“煤矿”;排序:按ID降序"); its printout names it under the title.
    static constexpr char kDescriptionProperty[] = "listDescription";

    // The line under the title: how the list was narrowed and sorted (empty: none).
    void setDescription(const QString &description) { m_description = description; }

    // How a printout words a cell instead of its stored value (a state code in words, say):
    // given the column's caption and the value, the words, or nothing for the value's text.
    using CellWords = std::function<std::optional<QString>(const QString &caption, const QVariant &value)>;
    static void SetCellWords(CellWords words);

    // Whether the columns are wider than a portrait page.
    bool needsLandscape() const;
    // Lays the list out on the printer's pages and draws them. Returns false when `progress`
    // (called after each page with the rows of the pass printed so far) stopped it.
    bool paint(QPrinter &printer, const RowProgress &progress = {}) const;

    // 打印… and 打印预览… of a grid's pop-up menu.
    static void print(QTableView *view);
    static void preview(QTableView *view);

private:
    struct Page {
        int group;
        int firstRow;
        int endRow;
    };
    struct Fit {
        qreal points;  // size of the print
        qreal widestEm;  // widest column, in characters of that size
        bool squeezed = false;  // the columns narrowed to the page, their values wrapping
    };
    struct Layout {
        Fit fit{};
        QVector<QVector<int>> groups;  // columns of each pass across the pages
        QVector<QVector<qreal>> widths;  // their widths
        QVector<QVector<qreal>> rowHeights;  // per pass, per row
        qreal headerHeight = 0;
        QVector<Page> pages;
    };

    QVector<qreal> naturalWidths(QPrinter &printer, const Fit &fit) const;
    // The natural widths, or for a squeezed fit each column narrowed towards its least width
    // in the same proportion, so that together they fill the page.
    QVector<qreal> widthsFor(QPrinter &printer, const Fit &fit, qreal pageWidth) const;
    // How narrow each column may become: three characters, or its widest date, short number
    // or value in words (which would read badly broken), up to six.
    QVector<qreal> leastWidths(QPrinter &printer, const Fit &fit) const;
    // The largest print, down to a legible size, at which the columns fit the page; the
    // normal size when none does.
    Fit fitToPage(QPrinter &printer, qreal pageWidth) const;
    QString cellText(int row, int column) const;
    qreal descriptionHeight(QPrinter &printer) const;
    Layout layOut(QPrinter &printer) const;
    void drawPage(QPainter &painter, QPrinter &printer, const Layout &layout, int index) const;

    const ShownList &m_list;
    QString m_title;
    QString m_description;
    QDate m_date;
};
