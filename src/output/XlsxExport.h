#pragma once

#include "ShownList.h"

// Writes a list as an Excel workbook of one sheet: the captions as a bold header row that
// stays in view, dates as dates with a date format, whole numbers and reals (and amounts in
// 万元 kept as text in the database) as numbers, every other text as text (a code such as
// "0105" stays text), a line break inside a value kept, and each column as wide as its
// longest text.
class XlsxExport
{
public:
    // Rows a sheet holds, the header row included.
    static constexpr int kMaxSheetRows = 1048576;
    // Characters a cell holds.
    static constexpr int kMaxCellText = 32767;

    // Returns false when `progress` stopped the work; no file is left then. Throws
    // OutputError when the file cannot be written or the list does not fit a sheet.
    static bool write(const ShownList &list, const QString &path, const RowProgress &progress = {},
                      const QString &sheetName = QString());

    // Whether a column of that caption holds amounts.
    static bool isAmountColumn(const QString &caption);
};
