/*
 * Builds the common frame of a printout and runs a print job around the caller's `paint` function.
 * Print() and Preview() set the page up first and only then hand over the printer, since the
 * measurements depend on its layout and resolution. TitleHeight(), BodyRect() and DrawFrame() take
 * their heights from the same fonts on the same printer, which keeps the title and footer clear of
 * the body.
 */
#include "PrintPage.h"

#include "ActivityRecord.h"

#include "Helpers.h"
#include "Platform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

namespace PrintPage {

namespace {
const qreal kMarginMm = 12;
const qreal kTitlePoints = 13;
const qreal kFooterPoints = 8;

// Measured against the printer, so the height is in its device pixels and not in those of the
// screen.
qreal lineHeight(QPrinter &printer, qreal points, bool bold = false)
{
    return QFontMetricsF(Font(points, bold), &printer).height();
}

QRectF pageRect(QPrinter &printer)
{
    return printer.pageLayout().paintRectPixels(printer.resolution());
}
}  // namespace

QFont Font(qreal points, bool bold)
{
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPointSizeF(points);
    font.setBold(bold);
    // An outline font scales cleanly to the printer's resolution, where a bitmap font would look
    // coarse.
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

void SetUp(QPrinter &printer, bool landscape)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    printer.setCreator(QString::fromUtf8(kAppTitle));
}

qreal TitleHeight(QPrinter &printer)
{
    // One line for the title and 0.6 of a line as the gap below it.
    return lineHeight(printer, kTitlePoints, true) * 1.6;
}

QRectF BodyRect(QPrinter &printer, qreal titleHeight)
{
    // The painter's origin is the top left of the printable area.
    const QRectF page(QPointF(0, 0), pageRect(printer).size());
    // DrawFrame() uses one line at the very bottom; the other 0.8 of a line keeps the body off the
    // footer.
    const qreal footer = lineHeight(printer, kFooterPoints) * 1.8;
    return page.adjusted(0, titleHeight, 0, -footer);
}

void DrawFrame(QPainter &painter, QPrinter &printer, const QString &title, int page, int pages, const QDate &date)
{
    const QRectF area(QPointF(0, 0), pageRect(printer).size());
    // The pen and fonts set here must not carry over into what the caller draws on the page.
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(Font(kTitlePoints, true));
    painter.drawText(QRectF(area.left(), area.top(), area.width(), TitleHeight(printer)),
                     Qt::AlignHCenter | Qt::AlignTop, title);
    painter.setFont(Font(kFooterPoints));
    const qreal footer = lineHeight(printer, kFooterPoints);
    const QRectF line(area.left(), area.bottom() - footer, area.width(), footer);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("打印日期:") + date.toString(QStringLiteral("yyyy-MM-dd")));
    // Both numbers are printed as given, so the first page has to be passed as 1.
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("第 %1 页,共 %2 页").arg(page).arg(pages));
    painter.restore();
}

void Print(const QString &title, bool landscape, const std::function<void(QPrinter &)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    SetUp(printer, landscape);
    printer.setDocName(title);
    // A declined dialog ends the job here: nothing is painted or recorded.
    if (!platform().printDialog(printer, title))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    paint(printer);
    QApplication::restoreOverrideCursor();
    // An aborted job leaves no activity entry. Otherwise the entry names the output file if there
    // is one, else the printer.
    if (printer.printerState() != QPrinter::Aborted)
        RecordActivity(
            QStringLiteral("打印"),
            printer.outputFileName().isEmpty()
                ? QStringLiteral("“%1”打印到打印机 %2").arg(title, printer.printerName())
                : QStringLiteral("“%1”打印到文件“%2”").arg(title, QDir::toNativeSeparators(printer.outputFileName())));
    // A PDF file chosen in the printer dialog: the user is told where it went.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()
        && printer.printerState() != QPrinter::Aborted && QFileInfo::exists(printer.outputFileName()))
        AppMsgBox(QStringLiteral("已打印到 PDF 文件:\r\n") + QDir::toNativeSeparators(printer.outputFileName()),
                  MsgInformation);
}

void Preview(const QString &title, bool landscape, const std::function<void(QPrinter &)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    SetUp(printer, landscape);
    printer.setDocName(title);
    // `paint` is captured by reference, so the callback may be used only while this call is
    // running.
    platform().printPreview(printer, title, [&paint](QPrinter *p) { paint(*p); });
}

}  // namespace PrintPage
