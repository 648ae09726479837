#pragma once

#include <QDate>
#include <QString>

class QTableView;

// Takes a list out of the program as the user sees it: asks where to save it (a name made
// of the window caption and the date), writes it with a progress window that can stop it,
// and tells how it went. Reading only, so every user may do it.
class ListExporter
{
public:
    enum class Format { Excel, Csv };

    // Lists of more rows than this show the progress window.
    static constexpr int kRowsWithProgress = 1000;

    static void run(QTableView *view, Format format);

    // The name offered in the save dialog: the caption (characters a file name cannot hold
    // replaced) and the date.
    static QString proposedFileName(const QString &caption, const QDate &date, Format format);
};
