#pragma once

#include "ShownList.h"

// Writes a list as a CSV file: UTF-8 with a byte-order mark (so that Excel recognises the
// encoding), the captions as the first line, lines ended by CR LF, and a field quoted when
// it holds a comma, a quote or a line break, its quotes doubled (RFC 4180). Dates are
// written as yyyy-MM-dd. A text that begins with =, +, -, @, a tab or a carriage return gets
// a leading apostrophe, so that a spreadsheet shows it as text and never runs it as a formula.
class CsvExport
{
public:
    // Returns false when `progress` stopped the work; no file is left then. Throws
    // OutputError when the file cannot be written.
    static bool write(const ShownList &list, const QString &path, const RowProgress &progress = {});

    // A text as a spreadsheet should show it: the apostrophe before a formula's first sign.
    static QString asText(const QString &text);
    // One field as it stands in the file.
    static QString field(const QString &text);
};
