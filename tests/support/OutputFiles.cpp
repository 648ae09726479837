/*
 * Reads xlsx and PDF files back so that their contents can be compared, using the programs unzip,
 * pdftotext and pdfinfo. For a workbook, the styles and shared strings are read into tables first;
 * one pass over the sheet's XML then looks up each cell's style and string number in them.
 * Failures raise no error: they show as an unread sheet, empty text, 0 pages or false.
 */
#include "OutputFiles.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
// Empty bytes stand for every failure: unzip not installed, a run over 60 seconds, or a member the
// archive does not have.
QByteArray zipMember(const QString &path, const QString &member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, member});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

// Turns a reference such as "AB12" into (row, column) from 0. A is 1, then 1 * 26 + 2 = 28, so the
// result is (11, 27). The letters must be capitals.
QPair<int, int> cellPlace(const QString &reference)
{
    int column = 0;
    int i = 0;
    for (; i < reference.size() && reference[i].isLetter(); ++i)
        column = column * 26 + (reference[i].unicode() - 'A' + 1);
    return {reference.mid(i).toInt() - 1, column - 1};
}

// The index is the position of an xf element within cellXfs, which is the number a cell carries in
// its "s" attribute.
struct Styles {
    QVector<bool> dateFormat;  // per cell format index
    QVector<bool> bold;
    QVector<bool> wrapped;
};

// Each xf is resolved as soon as it is met, so this relies on number formats and fonts standing
// before cellXfs in the XML.
Styles readStyles(const QByteArray &xml)
{
    QHash<int, QString> formats;
    QVector<bool> fontBold;
    Styles styles;
    QXmlStreamReader r(xml);
    // font and xf elements also occur outside these two lists; counting those would shift every
    // later index.
    bool inFonts = false, inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView n = r.name();
            if (n == u"numFmt")
                formats.insert(r.attributes().value("numFmtId").toInt(), r.attributes().value("formatCode").toString());
            else if (n == u"fonts")
                inFonts = true;
            else if (n == u"font" && inFonts)
                fontBold << false;
            else if (n == u"b" && inFonts && !fontBold.isEmpty())
                fontBold.back() = true;
            else if (n == u"cellXfs")
                inCellXfs = true;
            else if (n == u"xf" && inCellXfs) {
                const int fmt = r.attributes().value("numFmtId").toInt();
                const int font = r.attributes().value("fontId").toInt();
                // Formats 14 to 22 are built in and need no numFmt entry, so they are known by
                // number. Others count as dates by their code: "yyyy-mm-dd" does, "0.00" does not.
                const bool date = (fmt >= 14 && fmt <= 22) || formats.value(fmt).contains(QLatin1String("yy"));
                styles.dateFormat << date;
                styles.bold << fontBold.value(font);
                // The alignment element is a child of xf and comes after it, so the entry starts
                // as false and is corrected there.
                styles.wrapped << false;
            } else if (n == u"alignment" && inCellXfs && !styles.wrapped.isEmpty())
                styles.wrapped.back() = r.attributes().value("wrapText") == u"1";
        } else if (r.isEndElement()) {
            if (r.name() == u"fonts")
                inFonts = false;
            else if (r.name() == u"cellXfs")
                inCellXfs = false;
        }
    }
    return styles;
}

QStringList readSharedStrings(const QByteArray &xml)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si")
            strings << QString();
        else if (r.isStartElement() && r.name() == u"t" && !strings.isEmpty())
            strings.back() += r.readElementText();
    }
    return strings;
}

QString numberText(const QString &raw)
{
    bool ok = false;
    const double v = raw.toDouble(&ok);
    // Fifteen digits hide the rounding noise of doubles: 0.30000000000000004 becomes "0.3". Text
    // that is not a number comes back unchanged.
    return ok ? QString::number(v, 'g', 15) : raw;
}

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}
}  // namespace

QStringList XlsxSheet::rowTexts(int row, int columns) const
{
    QStringList texts;
    // A cell missing from the sheet gives an empty text, so the list has one entry for each column
    // asked for.
    for (int c = 0; c < columns; ++c)
        texts << cell(row, c).text;
    return texts;
}

XlsxSheet readXlsx(const QString &path)
{
    XlsxSheet sheet;
    const QByteArray data = zipMember(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    if (data.isEmpty())
        return sheet;
    const Styles styles = readStyles(zipMember(path, QStringLiteral("xl/styles.xml")));
    const QStringList shared = readSharedStrings(zipMember(path, QStringLiteral("xl/sharedStrings.xml")));
    const QByteArray book = zipMember(path, QStringLiteral("xl/workbook.xml"));
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("<sheet name=\"([^\"]*)\"")).match(QString::fromUtf8(book));
    sheet.sheetName = name.captured(1);
    sheet.read = true;

    QXmlStreamReader r(data);
    // These carry the current cell's attributes from its c element to the value element inside it.
    QPair<int, int> place;
    QString type;
    int style = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QStringView n = r.name();
        const QXmlStreamAttributes a = r.attributes();
        if (n == u"pane" && a.value("state") == u"frozen") {
            sheet.frozenRows = a.value("ySplit").toInt();
        } else if (n == u"col") {
            // One col element can cover a range: min 2 and max 4 set the widths of columns 1 to 3.
            for (int c = a.value("min").toInt(); c <= a.value("max").toInt(); ++c)
                sheet.widths.insert(c - 1, a.value("width").toDouble());
        } else if (n == u"row") {
            sheet.rowCount = std::max(sheet.rowCount, a.value("r").toInt());
        } else if (n == u"c") {
            place = cellPlace(a.value("r").toString());
            type = a.value("t").toString();
            style = a.value("s").toInt();
            // Recorded even when the cell has no value, so the format of an empty cell can be
            // looked up though it is absent from `cells`.
            sheet.bold.insert(place, styles.bold.value(style));
            sheet.wrapped.insert(place, styles.wrapped.value(style));
        } else if (n == u"v" || (n == u"t" && type == u"inlineStr")) {
            const QString raw = r.readElementText();
            XlsxCell cell;
            if (type == u"s") {
                cell = {QStringLiteral("text"), shared.value(raw.toInt())};
            } else if (type == u"inlineStr" || type == u"str") {
                cell = {QStringLiteral("text"), raw};
            } else if (type == u"b") {
                // The string and bool types are tested before the date format, since such a cell
                // may carry a date style too.
                cell = {QStringLiteral("bool"), raw};
            } else if (styles.dateFormat.value(style)) {
                // The value counts days from 1899-12-30, so 38734 is 2006-01-17; a time of day in
                // the fraction is dropped.
                cell = {QStringLiteral("date"),
                        QDate(1899, 12, 30).addDays(qint64(raw.toDouble())).toString(QStringLiteral("yyyy-MM-dd"))};
            } else {
                cell = {QStringLiteral("number"), numberText(raw)};
            }
            sheet.cells.insert(place, cell);
        }
    }
    return sheet;
}

QString pdfText(const QString &path)
{
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
}

int pdfPages(const QString &path)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runTool(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool pdfIsLandscape(const QString &path)
{
    // pdfinfo prints width before height, as in "841.89 x 595.28". A square page, or no output,
    // gives false.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                                          .match(runTool(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() && m.captured(1).toDouble() > m.captured(2).toDouble();
}
