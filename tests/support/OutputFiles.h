#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

// One cell of an Excel sheet as the file holds it.
struct XlsxCell {
    QString type;  // "text", "number", "date", "bool"
    QString text;  // numbers as written, dates as yyyy-MM-dd
    bool operator==(const XlsxCell &o) const { return type == o.type && text == o.text; }
};

// The first sheet of an xlsx file, read from its XML with unzip.
struct XlsxSheet {
    bool read = false;
    QMap<QPair<int, int>, XlsxCell> cells;  // (row, column) from 0
    QMap<QPair<int, int>, bool> bold;
    QMap<QPair<int, int>, bool> wrapped;
    QHash<int, double> widths;  // column from 0
    int frozenRows = 0;
    int rowCount = 0;
    QString sheetName;

    XlsxCell cell(int row, int column) const { return cells.value({row, column}); }
    // The text of each cell of a row, from column 0 to `columns` - 1.
    QStringList rowTexts(int row, int columns) const;
};

XlsxSheet readXlsx(const QString &path);

// The text of a PDF file as pdftotext extracts it.
QString pdfText(const QString &path);
// The number of pages of a PDF file (pdfinfo).
int pdfPages(const QString &path);
// Whether the pages of a PDF file are landscape (pdfinfo's page size).
bool pdfIsLandscape(const QString &path);
