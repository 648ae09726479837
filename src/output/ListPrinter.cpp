/*
 * Prints or previews a grid's list as a table spread over pages. The list is read first, and a
 * long one needs the user's consent; the orientation is then chosen from the column widths, and
 * PrintPage calls back with the printer to paint on. Painting first computes a complete Layout
 * (print size, column groups, widths, row heights, page ranges) and then draws page by page from
 * it. Measuring and drawing must use the same fonts, paddings and cell texts, or text would no
 * longer fit the cells computed for it.
 */
#include "ListPrinter.h"

#include "engines/DbError.h"
#include "Helpers.h"
#include "PrintPage.h"
#include "ProgressWindow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTableView>

#include <algorithm>
#include <optional>
#include <numeric>

namespace {
const qreal kBodyPoints = 9;
const qreal kDescriptionPoints = 9;
const int kMeasuredRows = 5000;  // column widths follow the first rows
// Widths given in em are multiples of the width of one 国 in the body font, so they scale with the
// print size and the printer's resolution.
const qreal kMinWidthEm = 3;
const qreal kMaxWidthEm = 20;
const int kMaxLines = 8;
const int kMaxLinesSqueezed = 16;  // narrowed columns wrap their values onto more lines
const qreal kLeastPoints = 7;  // the smallest print still easily read
// Breaks are allowed between any two characters, so a long value without spaces still wraps inside
// its column.
const int kWrap = Qt::TextWrapAnywhere;

// The sizes tried, in order, to bring the columns onto one page: the normal print, then
// longer values wrapped into narrower columns, then a smaller print, down to 7 points.
struct Trial {
    qreal points;
    qreal widestEm;
};
const Trial kTrials[] = {{kBodyPoints, kMaxWidthEm}, {9, 14}, {8, 14}, {8, 10}, {7.5, 10}, {kLeastPoints, 8}};

QFont bodyFont(qreal points, bool bold = false)
{
    return PrintPage::Font(points, bold);
}

// One function shared by all printers, empty until SetCellWords is called. As a local static it is
// built on first use, so it can be set during start-up whatever the order of static
// initialisation.
ListPrinter::CellWords &cellWords()
{
    static ListPrinter::CellWords words;
    return words;
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Height of a cell's text wrapped into `width`, at most `maxLines` lines.
qreal textHeight(const QFontMetricsF &metrics, const QString &text, qreal width, int maxLines)
{
    // The quick way for text that fits on one line, which spares the costlier layout by
    // boundingRect.
    if (!text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= width)
        return metrics.height();
    const qreal height = metrics.boundingRect(QRectF(0, 0, width, 1e9), kWrap, text).height();
    // A longer text is cut to maxLines here; drawPage clips what does not fit.
    return std::min(height, metrics.height() * maxLines);
}

// Line breaks in a value are kept in print, so its width is that of its longest line, not of the
// whole text.
qreal widestLine(const QFontMetricsF &metrics, const QString &text)
{
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}
}  // namespace

ListPrinter::ListPrinter(const ShownList &list, const QString &title, const QDate &date)
    : m_list(list), m_title(title), m_date(date)
{
}

void ListPrinter::SetCellWords(CellWords words)
{
    cellWords() = std::move(words);
}

// The words function may replace a value by other text. It is not asked about null values, and
// when it returns nullopt the list's own text is used. Measuring and drawing both come through
// here, so they agree on the text.
QString ListPrinter::cellText(int row, int column) const
{
    if (cellWords()) {
        const QVariant value = m_list.value(row, column);
        if (!value.isNull())
            if (const std::optional<QString> words = cellWords()(m_list.caption(column), value))
                return *words;
    }
    return m_list.text(row, column);
}

// The width each column would like: its widest caption or value, held between the least and
// greatest em, plus padding. With an em of 100 dots and widestEm 20, a widest value of 2500 gives
// 2000 + 60 = 2060, and one of 120 gives 300 + 60 = 360. Rows after the first 5000 are not
// measured; longer values there wrap.
QVector<qreal> ListPrinter::naturalWidths(QPrinter &printer, const Fit &fit) const
{
    const QFontMetricsF body(bodyFont(fit.points), &printer);
    const QFontMetricsF header(bodyFont(fit.points, true), &printer);
    const qreal em = body.horizontalAdvance(QStringLiteral("国"));
    const qreal padding = em * 0.6;
    const int rows = std::min(m_list.rowCount(), kMeasuredRows);
    QVector<qreal> widths;
    for (int c = 0; c < m_list.columnCount(); ++c) {
        qreal widest = widestLine(header, m_list.caption(c));
        for (int r = 0; r < rows; ++r)
            widest = std::max(widest, widestLine(body, cellText(r, c)));
        widths << std::clamp(widest, em * kMinWidthEm, em * fit.widestEm) + padding;
    }
    return widths;
}

// Measures on a printer of its own, since the answer is needed before PrintPage supplies the one
// to paint on. Only the normal print is considered, not the smaller trials, so a list turns to
// landscape before its print shrinks.
bool ListPrinter::needsLandscape() const
{
    QPrinter printer(QPrinter::HighResolution);
    PrintPage::SetUp(printer, false);
    const QVector<qreal> widths = naturalWidths(printer, Fit{kBodyPoints, kMaxWidthEm});
    const qreal total = std::accumulate(widths.begin(), widths.end(), qreal(0));
    return total > PrintPage::BodyRect(printer, 0).width();
}

// The width below which a column should not be squeezed. Dates, values replaced by words and
// numbers of up to 8 characters are to stay unbroken; other values may wrap and do not raise the
// minimum. With an em of 100 dots, a date 500 wide asks for 560, a column of plain text for 360.
// The cap of 6 em keeps long words from claiming the page.
QVector<qreal> ListPrinter::leastWidths(QPrinter &printer, const Fit &fit) const
{
    const QFontMetricsF body(bodyFont(fit.points), &printer);
    const qreal em = body.horizontalAdvance(QStringLiteral("国"));
    const int rows = std::min(m_list.rowCount(), kMeasuredRows);
    QVector<qreal> least;
    for (int c = 0; c < m_list.columnCount(); ++c) {
        qreal unbroken = 0;
        for (int r = 0; r < rows; ++r) {
            const QString text = cellText(r, c);
            const bool date = m_list.value(r, c).typeId() == QMetaType::QDate;
            const bool worded = text != m_list.text(r, c);  // a state in words, say
            if (date || worded || (isNumber(m_list.value(r, c)) && text.size() <= 8))
                unbroken = std::max(unbroken, body.horizontalAdvance(text));
        }
        least << std::clamp(unbroken, em * kMinWidthEm, em * 6) + em * 0.6;
    }
    return least;
}

// For a squeezed fit, each column keeps its least width and all give up the same share of what
// lies above it. Widths 1000 and 500 with least widths 400 and 300 on a page of 1100: floor 700,
// spare 800, share 0.5, giving 700 and 400.
QVector<qreal> ListPrinter::widthsFor(QPrinter &printer, const Fit &fit, qreal pageWidth) const
{
    QVector<qreal> widths = naturalWidths(printer, fit);
    const qreal total = std::accumulate(widths.begin(), widths.end(), qreal(0));
    if (!fit.squeezed || total <= pageWidth)
        return widths;
    const QVector<qreal> least = leastWidths(printer, fit);
    qreal spare = 0;  // room above the least widths
    qreal floor = 0;
    for (int c = 0; c < widths.size(); ++c) {
        // The smaller of the two, so that narrowing can never make a column wider than its natural
        // width.
        const qreal l = std::min(least[c], widths[c]);
        floor += l;
        spare += widths[c] - l;
    }
    // Without spare room the share is 1, which avoids a division by zero and leaves the widths
    // unchanged.
    const qreal share = spare > 0 ? std::clamp((pageWidth - floor) / spare, qreal(0), qreal(1)) : 1;
    for (int c = 0; c < widths.size(); ++c) {
        const qreal l = std::min(least[c], widths[c]);
        widths[c] = l + (widths[c] - l) * share;
    }
    return widths;
}

ListPrinter::Fit ListPrinter::fitToPage(QPrinter &printer, qreal pageWidth) const
{
    // The first trial whose columns fit side by side wins, so print is made smaller only when
    // narrower columns at the larger size were not enough.
    for (const Trial &trial : kTrials) {
        const Fit fit{trial.points, trial.widestEm};
        const QVector<qreal> widths = naturalWidths(printer, fit);
        if (std::accumulate(widths.begin(), widths.end(), qreal(0)) <= pageWidth)
            return fit;
    }
    // Last, the smallest print with the columns narrowed alike, their values wrapping, as
    // long as none becomes narrower than its least width.
    const Fit squeezed{kLeastPoints, kMaxWidthEm, true};
    const QVector<qreal> natural = naturalWidths(printer, squeezed);
    const QVector<qreal> least = leastWidths(printer, squeezed);
    qreal floor = 0;
    for (int c = 0; c < natural.size(); ++c)
        floor += std::min(least[c], natural[c]);
    if (floor <= pageWidth)
        return squeezed;
    // Even the least widths are too wide together. Shrinking would not save a page across, so the
    // list goes back to normal print and layOut splits its columns into several passes.
    return Fit{kBodyPoints, kMaxWidthEm};
}

qreal ListPrinter::descriptionHeight(QPrinter &printer) const
{
    if (m_description.isEmpty())
        return 0;
    const QFontMetricsF metrics(PrintPage::Font(kDescriptionPoints), &printer);
    const qreal width = PrintPage::BodyRect(printer, 0).width();
    // Half a line is added as a gap between the description and the table.
    return metrics.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | kWrap, m_description).height()
        + metrics.height() * 0.5;
}

// The steps build on each other: the fit gives the column widths, these decide the groups, the
// stretched widths of a group decide its row heights, and the heights decide where pages break.
// Everything is in the dots of this printer, so a layout must not be reused for another one.
ListPrinter::Layout ListPrinter::layOut(QPrinter &printer) const
{
    Layout layout;
    const qreal title = PrintPage::TitleHeight(printer) + descriptionHeight(printer);
    const QRectF body = PrintPage::BodyRect(printer, title);
    const qreal pageWidth = body.width();
    layout.fit = fitToPage(printer, pageWidth);
    const QVector<qreal> natural = widthsFor(printer, layout.fit, pageWidth);
    const int maxLines = layout.fit.squeezed ? kMaxLinesSqueezed : kMaxLines;

    // Passes across: the first column, then as many as fit; the first column again in each
    // further pass when it takes no more than a quarter of the page.
    const bool repeatFirst = !natural.isEmpty() && natural[0] <= pageWidth / 4;
    QVector<int> group;
    qreal used = 0;
    for (int c = 0; c < natural.size(); ++c) {
        // On a page 1000 wide, columns of 200, 500, 400 and 300 make the groups {0, 1} and {0, 2,
        // 3}: 700 + 400 is too much, and the second pass starts with the repeated 200. An empty
        // group accepts its column whatever the width, so one wider than the page still gets a
        // place.
        if (!group.isEmpty() && used + natural[c] > pageWidth + 0.5) {  // half a dot: rounding
            layout.groups << group;
            group.clear();
            used = 0;
            if (repeatFirst) {
                group << 0;
                used = natural[0];
            }
        }
        group << c;
        used += natural[c];
    }
    // A list without columns still gets one empty group, so that there is a page to draw.
    if (!group.isEmpty() || layout.groups.isEmpty())
        layout.groups << group;

    const QFontMetricsF body9(bodyFont(layout.fit.points), &printer);
    const QFontMetricsF header9(bodyFont(layout.fit.points, true), &printer);
    const qreal padding = body9.horizontalAdvance(QStringLiteral("国")) * 0.3;
    const qreal rowPadding = body9.height() * 0.3;
    for (const QVector<int> &columns : layout.groups) {
        // A pass narrower than the page is widened to fill it.
        qreal sum = 0;
        for (int c : columns)
            sum += natural[c];
        // A group 800 wide on a page of 1000 is stretched by 1.25. A single column wider than the
        // page is instead cut down to the page width below.
        const qreal stretch = sum > 0 && sum < pageWidth ? pageWidth / sum : 1;
        QVector<qreal> widths;
        for (int c : columns)
            widths << std::min(natural[c] * stretch, pageWidth);
        qreal headerHeight = header9.height();
        for (int i = 0; i < columns.size(); ++i)
            headerHeight = std::max(headerHeight,
                                    textHeight(header9, m_list.caption(columns[i]), widths[i] - 2 * padding, maxLines));
        // The tallest header of all groups is used for every page, so the room for rows is the
        // same in each pass.
        layout.headerHeight = std::max(layout.headerHeight, headerHeight + rowPadding);
        QVector<qreal> heights;
        heights.reserve(m_list.rowCount());
        for (int r = 0; r < m_list.rowCount(); ++r) {
            // Heights are kept per group, because a row may need several lines in one pass and a
            // single one in another.
            qreal height = body9.height();
            for (int i = 0; i < columns.size(); ++i)
                height =
                    std::max(height, textHeight(body9, cellText(r, columns[i]), widths[i] - 2 * padding, maxLines));
            heights << height + rowPadding;
        }
        layout.widths << widths;
        layout.rowHeights << heights;
    }

    const qreal room = body.height() - layout.headerHeight;
    for (int g = 0; g < layout.groups.size(); ++g) {
        int first = 0;
        // The body runs at least once, so an empty list still prints a page with its header.
        do {
            qreal filled = 0;
            int end = first;
            // The first row of a page is taken even when it is taller than the room; otherwise the
            // loop would never advance. With room for 1000 and three rows of 400, the pages hold
            // rows 0 to 1 and row 2; end is exclusive.
            while (end < m_list.rowCount() && (end == first || filled + layout.rowHeights[g][end] <= room)) {
                filled += layout.rowHeights[g][end];
                ++end;
            }
            layout.pages << Page{g, first, end};
            first = end;
        } while (first < m_list.rowCount());
    }
    return layout;
}

void ListPrinter::drawPage(QPainter &painter, QPrinter &printer, const Layout &layout, int index) const
{
    const Page &page = layout.pages[index];
    const QVector<int> &columns = layout.groups[page.group];
    const QVector<qreal> &widths = layout.widths[page.group];
    const qreal titleHeight = PrintPage::TitleHeight(printer);
    const qreal description = descriptionHeight(printer);
    // The same title and description heights as in layOut, so the rows start where the page breaks
    // assumed.
    const QRectF body = PrintPage::BodyRect(printer, titleHeight + description);
    const QString title = layout.groups.size() > 1
        ? m_title + QStringLiteral("(第 %1/%2 部分)").arg(page.group + 1).arg(layout.groups.size())
        : m_title;
    PrintPage::DrawFrame(painter, printer, title, index + 1, int(layout.pages.size()), m_date);
    if (description > 0) {
        painter.save();
        painter.setFont(PrintPage::Font(kDescriptionPoints));
        painter.drawText(QRectF(body.left(), titleHeight, body.width(), description),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_description);
        painter.restore();
    }

    const QFontMetricsF metrics(bodyFont(layout.fit.points), &printer);
    const qreal padding = metrics.horizontalAdvance(QStringLiteral("国")) * 0.3;
    // Half of layOut's row padding of 0.3, as it is applied both above and below the text.
    const qreal rowPadding = metrics.height() * 0.15;
    QPen grid(Qt::gray);
    // One 300th of an inch in printer dots, so lines look equally thick at any resolution: 4 dots
    // at 1200 dpi.
    grid.setWidthF(printer.resolution() / 300.0);

    // Draws with the font already set on the painter, so the caller selects bold or normal before
    // each use.
    auto drawRow = [&](qreal top, qreal height, bool header, int row) {
        qreal left = body.left();
        for (int i = 0; i < columns.size(); ++i) {
            const QRectF cell(left, top, widths[i], height);
            if (header)
                painter.fillRect(cell, QColor(0xE8, 0xE8, 0xE8));
            painter.setPen(grid);
            painter.drawRect(cell);
            painter.setPen(Qt::black);
            const QString text = header ? m_list.caption(columns[i]) : cellText(row, columns[i]);
            // Alignment follows the type of the value, not the text shown, so a number replaced by
            // words stays on the right. The header is tested first because its row is -1, which
            // must not reach the list.
            const bool right = !header && isNumber(m_list.value(row, columns[i]));
            painter.save();
            // Cuts off the lines beyond the greatest row height, which would otherwise run into
            // the row below.
            painter.setClipRect(cell);
            painter.drawText(cell.adjusted(padding, rowPadding, -padding, -rowPadding),
                             kWrap | (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, text);
            painter.restore();
            left += widths[i];
        }
    };

    painter.setFont(bodyFont(layout.fit.points, true));
    drawRow(body.top(), layout.headerHeight, true, -1);
    painter.setFont(bodyFont(layout.fit.points));
    qreal top = body.top() + layout.headerHeight;
    for (int r = page.firstRow; r < page.endRow; ++r) {
        const qreal height = layout.rowHeights[page.group][r];
        drawRow(top, height, false, r);
        top += height;
    }
}

bool ListPrinter::paint(QPrinter &printer, const RowProgress &progress) const
{
    const Layout layout = layOut(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int i = 0; i < layout.pages.size(); ++i) {
        if (i > 0)
            printer.newPage();
        drawPage(painter, printer, layout, i);
        // Asked after each page with the number of rows done. With several column groups this
        // number starts again in each pass. A stop aborts the print job and returns false, as does
        // a painter that cannot start.
        if (progress && !progress(layout.pages[i].endRow)) {
            printer.abort();
            painter.end();
            return false;
        }
    }
    painter.end();
    return true;
}

namespace {
// The list as shown, every row read; nothing (told) when the rest cannot be read.
std::optional<ShownList> readWholeList(QTableView *view)
{
    try {
        return ShownList::fromView(view);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打印列表"), error);
        return std::nullopt;
    }
}

// A list of many rows makes many pages: the user confirms first.
bool confirmManyPages(int rows)
{
    // Exactly kRowsToConfirm rows still print without a question.
    if (rows <= ListPrinter::kRowsToConfirm)
        return true;
    return AppMsgBox(
               QStringLiteral("列表有 %1 条记录,打印出来会有很多页。\n可以先筛选出需要的记录再打印。\n\n确定要继续吗?")
                   .arg(rows),
               MsgQuestionYesNo)
        == AnswerYes;
}
}  // namespace

void ListPrinter::print(QTableView *view)
{
    const std::optional<ShownList> shown = readWholeList(view);
    if (!shown)
        return;
    const ShownList &list = *shown;
    if (!confirmManyPages(list.rowCount()))
        return;
    ListPrinter printer(list, WindowCaptionOf(view));
    printer.setDescription(view->property(kDescriptionProperty).toString());
    // The callback lays the list out anew for the printer it receives; nothing measured by
    // needsLandscape is carried over. The progress window lives only as long as the callback.
    PrintPage::Print(printer.m_title, printer.needsLandscape(), [&printer](QPrinter &device) {
        ProgressWindow progress(QStringLiteral("打印列表"), QStringLiteral("正在打印“%1”").arg(printer.m_title),
                                printer.m_list.rowCount(), 1000);
        printer.paint(device, [&progress](int rows) { return progress(rows); });
    });
}

void ListPrinter::preview(QTableView *view)
{
    const std::optional<ShownList> shown = readWholeList(view);
    if (!shown)
        return;
    const ShownList &list = *shown;
    if (!confirmManyPages(list.rowCount()))
        return;
    ListPrinter printer(list, WindowCaptionOf(view));
    printer.setDescription(view->property(kDescriptionProperty).toString());
    // No progress function is passed, so painting the preview runs through all pages and cannot be
    // stopped.
    PrintPage::Preview(printer.m_title, printer.needsLandscape(),
                       [&printer](QPrinter &device) { printer.paint(device); });
}
