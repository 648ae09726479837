#pragma once

#include "ShownList.h"

#include <QDate>
#include <QVector>

class QPainter;
class QPrinter;
class QTableView;

// Prints a list as its grid shows it: the window caption as the title of each page, the
// header row repeated on each page, the date and page numbers in the footer. Each column is
// as wide as its text up to a limit (longer values wrap within the cell); a landscape page
// is chosen when the columns need it, and columns that fit no page are printed in several
// passes across, each repeating the first column so that a row can be followed.
class ListPrinter
{
public:
    // Printing a list of more rows than this asks first.
    static constexpr int kRowsToConfirm = 3000;

    ListPrinter(const ShownList &list, const QString &title, const QDate &date = QDate::currentDate());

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
    struct Layout {
        QVector<QVector<int>> groups;       // columns of each pass across the pages
        QVector<QVector<qreal>> widths;     // their widths
        QVector<QVector<qreal>> rowHeights; // per pass, per row
        qreal headerHeight = 0;
        QVector<Page> pages;
    };

    QVector<qreal> naturalWidths(QPrinter &printer) const;
    Layout layOut(QPrinter &printer) const;
    void drawPage(QPainter &painter, QPrinter &printer, const Layout &layout, int index) const;

    const ShownList &m_list;
    QString m_title;
    QDate m_date;
};
