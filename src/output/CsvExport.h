#pragma once

#include "ShownList.h"

// Writes a list as a CSV file: UTF-8 with a byte-order mark (so that Excel recognises the
// encoding), the captions as the first line, lines ended by CR LF, and a field quoted when
// it holds a comma, a quote or a line break, its quotes doubled (RFC 4180). Dates are
// written as yyyy-MM-dd.
class CsvExport
{
public:
    // Returns false when `progress` stopped the work; no file is left then. Throws
    // OutputError when the file cannot be written.
    static bool write(const ShownList &list, const QString &path, const RowProgress &progress = {});

    // One field as it stands in the file.
    static QString field(const QString &text);
};
