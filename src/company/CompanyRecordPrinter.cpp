/*
 * Lays out one stored company as rich text and prints it page by page. The constructor does all
 * the database reading and copies the row and the attachment names, so html and paint need no
 * connection and give the same result each time they run. html builds the sections, a
 * QTextDocument breaks them into pages, and paint draws one slice of it inside the frame of each
 * sheet. print and preview are the ways in: they build the record, stop with a message when it is
 * not found, and report a DbError.
 */
#include "CompanyRecordPrinter.h"

#include "Attachments.h"
#include "CertificationStates.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "PrintPage.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "queries/CompanyQueries.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

namespace {
const QString kTitle = QStringLiteral("申请单位详细信息");

// A caption and the column shown under it, in the order the record editor places them. Each
// value is headed by its own column's name, as in the lists and the exports, so a heading
// means the same number in every document (the editor's two licence inputs, which store
// their values crosswise, are no guide here).
struct Field {
    const char *caption;
    const char *column;
};
// Each row fills four cells. The last has one field only and needs the empty pair: left out, its
// pointers would be null, and pairRows reads the first character of column.
const Field kApplicant[][2] = {
    {{"法定代表人", "法定代表人"}, {"职务", "职务"}},
    {{"联系人", "联系人"}, {"联系电话", "联系电话"}},
    {{"营业执照注册号", "营业执照注册号"}, {"营业执照注册日期", "营业执照注册日期"}},
    {{"注册资金(万元)", "注册资金(万元)"}, {"注册商标", "注册商标"}},
    {{"经济性质", "经济性质"}, {"邮政编码", "邮政编码"}},
    {{"电子邮件地址", "电子邮件地址"}, {"", ""}},
};
const Field kApplicantWide[] = {{"注册地址", "注册地址"}, {"生产地址", "生产地址"}};
// Caption and column differ in two of these six, so values must be looked up by column and never
// by caption.
const Field kLegalEntity[][2] = {
    {{"法人单位名称", "法人单位名称"}, {"法定代表人姓名", "法人代表人姓名"}},
    {{"法人营业执照注册号", "法人营业执照注册号"}, {"法人联系电话", "法人联系电话"}},
    {{"法人经济性质", "法人经济性质"}, {"法人注册资金", "法人注册资金(万元)"}},
};

// Markup characters are escaped first, since the br tags added afterwards would otherwise be
// escaped too. Pairs of carriage return and line feed are joined before the line feeds are
// replaced: "A&B\r\nC" becomes "A&amp;B<br>C", with a single break.
QString escaped(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString captionCell(const QString &caption)
{
    // Caption cells take 21% and value cells 29%, so two pairs make up 100%. A percent sign before
    // a quote is no placeholder for arg.
    return QStringLiteral("<td width=\"21%\" bgcolor=\"#eeeeee\">%1</td>").arg(escaped(caption));
}

QString section(const QString &heading)
{
    return QStringLiteral("<h3 style=\"margin-top:10px; margin-bottom:4px\">%1</h3>").arg(escaped(heading));
}

const QString kTableStart = QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
                                           "style=\"border-collapse:collapse; border-color:#888888\">");

// Blank lines are dropped and the others trimmed, so "A\r\n\r\n B " gives "A" and "B" and the
// numbered list gets no empty entries.
QStringList lines(const QString &text)
{
    QStringList found;
    for (const QString &line :
         QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            found << line.trimmed();
    return found;
}
}  // namespace

CompanyRecordPrinter::CompanyRecordPrinter(qint64 companyId, const QDate &date) : m_date(date)
{
    RecordsetPtr company =
        CurrentDb().OpenRecordset(CompanyQueries::withId(companyId), adOpenForwardOnly, adLockReadOnly);
    // Only the first row is copied, column by column under its name. With no row m_values stays
    // empty, which is what found() tests.
    if (company->RecordCount() > 0)
        for (int c = 0; c < company->FieldCount(); ++c)
            m_values.insert(company->FieldName(c), company->ValueAt(0, c));
    company->Close();
    // The attachments are looked up only for a company that exists.
    if (found())
        m_attachments = Attachments::AttachmentNames(companyId);
}

// A column that is absent or null gives an empty string. Plain dates get a fixed form that does
// not depend on the workstation's settings.
QString CompanyRecordPrinter::value(const QString &column) const
{
    const QVariant v = m_values.value(column);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString();
}

QString CompanyRecordPrinter::title() const
{
    return kTitle;
}

QString CompanyRecordPrinter::jobName() const
{
    return value(QStringLiteral("申请单位名称")).trimmed() + QStringLiteral("-详细信息");
}

QString CompanyRecordPrinter::html() const
{
    QString html;
    html += QStringLiteral("<p style=\"font-size:14pt; font-weight:bold\">%1</p>")
                .arg(escaped(value(QStringLiteral("申请单位名称"))));

    // An array passed this way arrives as a pointer to its first row, so the number of rows has to
    // come along.
    auto pairRows = [this](const Field(*rows)[2], int count) {
        QString out;
        for (int r = 0; r < count; ++r) {
            out += QStringLiteral("<tr>");
            for (const Field &f : rows[r]) {
                out += captionCell(QString::fromUtf8(f.caption));
                // An empty column name yields an empty cell without a lookup, which keeps the row
                // at four cells.
                out += QStringLiteral("<td width=\"29%\">%1</td>")
                           .arg(*f.column ? escaped(value(QString::fromUtf8(f.column))) : QString());
            }
            out += QStringLiteral("</tr>");
        }
        return out;
    };
    auto wideRow = [this](const QString &caption, const QString &text) {
        return QStringLiteral("<tr>") + captionCell(caption)
            + QStringLiteral("<td colspan=\"3\">%1</td></tr>").arg(escaped(text));
    };

    html += section(QStringLiteral("申请单位"));
    html += kTableStart;
    html += wideRow(QStringLiteral("申请单位名称"), value(QStringLiteral("申请单位名称")));
    html += pairRows(kApplicant, int(std::size(kApplicant)));
    for (const Field &f : kApplicantWide)
        html += wideRow(QString::fromUtf8(f.caption), value(QString::fromUtf8(f.column)));
    html += QStringLiteral("</table>");

    html += section(QStringLiteral("产品名称"));
    const QStringList products = lines(value(QStringLiteral("产品名称")));
    if (products.isEmpty()) {
        html += QStringLiteral("<p>(无)</p>");
    } else {
        html += QStringLiteral("<ol>");
        for (const QString &product : products)
            html += QStringLiteral("<li>%1</li>").arg(escaped(product));
        html += QStringLiteral("</ol>");
    }

    html += section(QStringLiteral("法人单位"));
    html += kTableStart;
    html += pairRows(kLegalEntity, int(std::size(kLegalEntity)));
    html += wideRow(QStringLiteral("法人单位签署意见"), value(QStringLiteral("法人单位签署意见")));
    html += QStringLiteral("</table>");

    html += section(QStringLiteral("审查状态"));
    // A null in either column counts as 0 here.
    const Certification::State state{m_values.value(QStringLiteral("CurrentSate")).toInt(),
                                     m_values.value(QStringLiteral("StateErr")).toInt()};
    html += kTableStart;
    html += wideRow(QStringLiteral("状态"), Certification::StateInWords(state, value(QStringLiteral("编号"))));
    html += wideRow(QStringLiteral("证书编号"), value(QStringLiteral("编号")));
    // The row appears only when the notice holds more than blanks.
    if (!value(QStringLiteral("ErrNote")).trimmed().isEmpty())
        html += wideRow(QStringLiteral("整改通知"), value(QStringLiteral("ErrNote")));
    html += QStringLiteral("</table>");

    html += section(QStringLiteral("附件"));
    if (m_attachments.isEmpty()) {
        html += QStringLiteral("<p>(无)</p>");
    } else {
        html += QStringLiteral("<ol>");
        for (const QString &name : m_attachments)
            html += QStringLiteral("<li>%1</li>").arg(escaped(name));
        html += QStringLiteral("</ol>");
    }
    return html;
}

void CompanyRecordPrinter::paint(QPrinter &printer) const
{
    QTextDocument document;
    // The order matters: the printer must be known before the text is laid out, so that it is
    // measured in the printer's resolution, and the page size must be set before pages are
    // counted.
    document.documentLayout()->setPaintDevice(&printer);
    document.setDefaultFont(PrintPage::Font(10));
    document.setHtml(html());
    const qreal titleHeight = PrintPage::TitleHeight(printer);
    const QRectF body = PrintPage::BodyRect(printer, titleHeight);
    document.setPageSize(body.size());
    const int pages = document.pageCount();

    QPainter painter;
    if (!painter.begin(&printer))
        return;
    for (int page = 0; page < pages; ++page) {
        // Beginning the painter has already opened the first sheet, so a new one is asked for from
        // the second on.
        if (page > 0)
            printer.newPage();
        PrintPage::DrawFrame(painter, printer, kTitle, page + 1, pages, m_date);
        painter.save();
        // Shifts the document so that this page's slice lands in the body. With a body 1000 high
        // starting at 80, page index 2 moves it by 80 - 2000 = -1920, and the slice from 2000 to
        // 3000 is drawn from 80 to 1080. The save and restore around it keep the next frame in
        // sheet coordinates.
        painter.translate(body.left(), body.top() - page * body.height());
        document.drawContents(&painter, QRectF(0, page * body.height(), body.width(), body.height()));
        painter.restore();
    }
    painter.end();
}

void CompanyRecordPrinter::print(qint64 companyId)
{
    try {
        // The row is read afresh, so edits not yet saved in a window are not printed.
        const CompanyRecordPrinter record(companyId);
        if (!record.found()) {
            AppMsgBox(QStringLiteral("没有找到这家申请单位(它可能已被其他工作站删除)。"), MsgInformation);
            return;
        }
        // The callback holds record by reference and must not be kept beyond this call.
        PrintPage::Print(record.jobName(), false, [&record](QPrinter &printer) { record.paint(printer); });
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打印申请单位"), error);
    }
}

void CompanyRecordPrinter::preview(qint64 companyId)
{
    try {
        const CompanyRecordPrinter record(companyId);
        if (!record.found()) {
            AppMsgBox(QStringLiteral("没有找到这家申请单位(它可能已被其他工作站删除)。"), MsgInformation);
            return;
        }
        // The preview may paint more than once, for instance when its view changes; each pass
        // builds the document again from the values copied above.
        PrintPage::Preview(record.jobName(), false, [&record](QPrinter &printer) { record.paint(printer); });
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打印申请单位"), error);
    }
}
