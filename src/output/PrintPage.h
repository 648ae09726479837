#pragma once

#include <QDate>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QPrinter;

// What every printout shares: the font, the margins, the title above and the footer below
// each page.
namespace PrintPage {

// The font of printouts. Its characters reach a PDF's text layer as themselves, so that the
// PDF can be searched and copied (some CJK fonts map several characters onto one shape,
// and a PDF then gives the radical 人 as ⼈).
QFont Font(qreal points, bool bold = false);

// A4, 12 mm margins, in the given orientation.
void SetUp(QPrinter &printer, bool landscape);

// The part of the page between the title and the footer, in device pixels.
QRectF BodyRect(QPrinter &printer, qreal titleHeight);
qreal TitleHeight(QPrinter &printer);

// Draws the title at the top of the page and the date and "第 n 页,共 m 页" at the bottom.
void DrawFrame(QPainter &painter, QPrinter &printer, const QString &title, int page, int pages, const QDate &date);

// The printer dialog (the system's, or its PDF file when no printer is installed), then the
// pages; or the preview window over the same pages. `title` names the job. Printing into a
// PDF file ends with a message naming the file.
void Print(const QString &title, bool landscape, const std::function<void(QPrinter &)> &paint);
void Preview(const QString &title, bool landscape, const std::function<void(QPrinter &)> &paint);

}  // namespace PrintPage
