/*
 * Writes a list as a workbook of one sheet: the captions in a bold, frozen first row, then one
 * sheet row for each list row. Values go from ShownList through SheetWriter, which picks the cell
 * type and tracks column widths, into the Workbook built on OutputFile's temporary path. The order
 * is fixed: header, rows from the top down, column widths, close, commit. A failure leaves as
 * OutputError and a stop by `progress` returns false; either way commit() is not reached.
 */
#include "XlsxExport.h"

#include "OutputFile.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {
// Rows written between two calls of `progress`.
const int kRowsPerStep = 500;
// Limits of a column's width, in characters.
const double kMinWidth = 6;
const double kMaxWidth = 60;

// The workbook with its formats; closes (writes) it once.
class Workbook
{
public:
    explicit Workbook(const QString &path, const QString &sheetName)
        : m_path(QFile::encodeName(path)), m_tmpdir(QFile::encodeName(QDir::tempPath()))
    {
        lxw_workbook_options options = {};
        // A row is flushed when a later one begins, so cells must be written row by row from the
        // top; an earlier row cannot be filled in afterwards.
        options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
        options.tmpdir = m_tmpdir.data();
        // Lets the parts of the package grow beyond the 4 GB limit of the plain zip format.
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(m_path.constData(), &options);
        if (!m_book)
            throw OutputError(QStringLiteral("不能建立 Excel 文件 %1。").arg(path));
        // A null name lets the library choose its default sheet name.
        m_sheet = workbook_add_worksheet(m_book, sheetName.isEmpty() ? nullptr : sheetTitle(sheetName).constData());
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        format_set_text_wrap(m_bold);
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "yyyy-mm-dd");
        m_dateTime = workbook_add_format(m_book);
        format_set_num_format(m_dateTime, "yyyy-mm-dd hh:mm:ss");
        m_wrapped = workbook_add_format(m_book);
        // Excel shows line breaks within a cell only when the cell wraps.
        format_set_text_wrap(m_wrapped);
        format_set_align(m_wrapped, LXW_ALIGN_VERTICAL_TOP);
    }
    ~Workbook()
    {
        if (m_book)
            lxw_workbook_free(m_book);  // a workbook given up is never written
    }

    lxw_worksheet *sheet() const { return m_sheet; }
    lxw_format *bold() const { return m_bold; }
    lxw_format *date() const { return m_date; }
    lxw_format *dateTime() const { return m_dateTime; }
    lxw_format *wrapped() const { return m_wrapped; }

    void close(const QString &target)
    {
        // workbook_close() frees the workbook whatever its result, so the pointer is cleared
        // before the check; otherwise the destructor would free it a second time.
        const lxw_error result = workbook_close(m_book);
        m_book = nullptr;
        if (result != LXW_NO_ERROR) {
            // These codes come from failed file operations, for which errno holds the system's
            // reason. For other codes the library's own text is used.
            const QString reason = result == LXW_ERROR_CREATING_XLSX_FILE || result == LXW_ERROR_ZIP_FILE_OPERATION
                    || result == LXW_ERROR_CREATING_TMPFILE || result == LXW_ERROR_ZIP_CLOSE
                ? OutputFile::reasonFor(errno)
                : QString::fromUtf8(lxw_strerror(result));
            throw OutputError(QStringLiteral("写入文件 %1 时出错:%2").arg(target, reason));
        }
    }

private:
    // A sheet name has at most 31 characters and none of []:*?/\ .
    static QByteArray sheetTitle(QString name)
    {
        // For example, "a/b:c" becomes "a_b_c".
        static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
        name.replace(forbidden, QStringLiteral("_"));
        // Cut before the conversion to UTF-8, because the limit counts characters and not bytes.
        return name.left(31).toUtf8();
    }

    QByteArray m_path;
    QByteArray m_tmpdir;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    lxw_format *m_wrapped = nullptr;
};

QString withUnixLineBreaks(QString text)
{
    // The pair goes first; replacing single \r characters first would turn each \r\n into two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Character cells of the widest line of a text.
int widestLine(const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, DisplayWidth(line));
    return widest;
}

// Accepts "0", "-12.50" and up to 15 digits before the point. "0012", "1,200" and ".5" do not
// match and stay text, so leading zeros and separators survive as written.
bool isPlainDecimal(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^-?(0|[1-9][0-9]{0,14})(\\.[0-9]{1,6})?$"));
    return decimal.match(text).hasMatch();
}

// Writes one list into the sheet and remembers the widest content of each column. It refers to the
// workbook and the list without owning them, so both must outlive it. setColumnWidths() belongs
// after the last row and before the workbook is closed.
class SheetWriter
{
public:
    SheetWriter(Workbook &book, const ShownList &list, const QString &target)
        : m_book(book), m_list(list), m_target(target), m_widths(size_t(list.columnCount()), 0)
    {
        // Decided once from the captions, so that writeCell() need not search them for every cell.
        for (int c = 0; c < list.columnCount(); ++c)
            m_amount.push_back(XlsxExport::isAmountColumn(list.caption(c)));
    }

    void writeHeader()
    {
        for (int c = 0; c < m_list.columnCount(); ++c) {
            writeText(0, c, m_list.caption(c), m_book.bold());
            m_widths[size_t(c)] = std::max(m_widths[size_t(c)], widestLine(m_list.caption(c)));
        }
    }

    void writeRow(int row)
    {
        // Sheet row 0 holds the captions, so list row 0 goes to sheet row 1.
        const lxw_row_t sheetRow = lxw_row_t(row + 1);
        for (int c = 0; c < m_list.columnCount(); ++c)
            writeCell(sheetRow, c, m_list.value(row, c));
    }

    // Column widths are kept apart from the rows, so they can be set once every row is known.
    void setColumnWidths()
    {
        for (int c = 0; c < m_list.columnCount(); ++c) {
            // Two characters of padding, then the limits: a widest text of 10 gives 12, one of 1
            // gives 3 and is raised to 6, one of 80 gives 82 and is cut to 60.
            const double width = std::clamp(double(m_widths[size_t(c)]) + 2, kMinWidth, kMaxWidth);
            worksheet_set_column(m_book.sheet(), lxw_col_t(c), lxw_col_t(c), width, nullptr);
        }
        // Keeps the caption row in sight while the rows scroll.
        worksheet_freeze_panes(m_book.sheet(), 1, 0);
    }

private:
    void writeCell(lxw_row_t row, int column, const QVariant &value)
    {
        lxw_worksheet *sheet = m_book.sheet();
        const lxw_col_t col = lxw_col_t(column);
        // A null value leaves its cell empty and does not widen the column.
        if (value.isNull() || !value.isValid())
            return;
        switch (value.typeId()) {
        case QMetaType::QDate: {
            const QDate d = value.toDate();
            lxw_datetime when = {d.year(), d.month(), d.day(), 0, 0, 0};
            worksheet_write_datetime(sheet, row, col, &when, m_book.date());
            // The length of a date in the form yyyy-mm-dd; with the time it is 19.
            grow(column, 10);
            return;
        }
        case QMetaType::QDateTime: {
            const QDateTime t = value.toDateTime();
            lxw_datetime when = {t.date().year(), t.date().month(),  t.date().day(),
                                 t.time().hour(), t.time().minute(), double(t.time().second())};
            worksheet_write_datetime(sheet, row, col, &when, m_book.dateTime());
            grow(column, 19);
            return;
        }
        case QMetaType::Bool:
            worksheet_write_boolean(sheet, row, col, value.toBool(), nullptr);
            // Room for FALSE, the longer of the two words Excel shows.
            grow(column, 5);
            return;
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::Double:
            // Excel holds numbers as doubles, so integers are converted as well.
            worksheet_write_number(sheet, row, col, value.toDouble(), nullptr);
            grow(column, int(QString::number(value.toDouble(), 'g', 15).size()));
            return;
        default:
            break;
        }
        const QString text = withUnixLineBreaks(value.toString());
        // Amounts held as text become real numbers that Excel can add up: " 12.50 " in a 金额 column
        // is written as 12.5 and counts 5 characters of width. Digits in other columns, such as
        // codes, stay text.
        if (m_amount[size_t(column)] && isPlainDecimal(text.trimmed())) {
            worksheet_write_number(sheet, row, col, text.trimmed().toDouble(), nullptr);
            grow(column, int(text.trimmed().size()));
            return;
        }
        writeText(row, column, text, text.contains(QLatin1Char('\n')) ? m_book.wrapped() : nullptr);
        grow(column, widestLine(text));
    }

    void writeText(lxw_row_t row, int column, const QString &text, lxw_format *format)
    {
        // Checked before the library is called, so the message can name the row and column. `row`
        // is the sheet row, which numbers the list's rows from 1.
        if (text.size() > XlsxExport::kMaxCellText)
            throw OutputError(QStringLiteral("第 %1 行“%2”列的内容超过 Excel 一个单元格能容纳的 %3 个字符。")
                                  .arg(row)
                                  .arg(m_list.caption(column))
                                  .arg(XlsxExport::kMaxCellText));
        const QByteArray utf8 = text.toUtf8();
        const lxw_error result =
            worksheet_write_string(m_book.sheet(), row, lxw_col_t(column), utf8.constData(), format);
        if (result != LXW_NO_ERROR)
            throw OutputError(
                QStringLiteral("写入文件 %1 时出错:%2").arg(m_target, QString::fromUtf8(lxw_strerror(result))));
    }

    void grow(int column, int width)
    {
        int &widest = m_widths[size_t(column)];
        widest = std::max(widest, width);
    }

    Workbook &m_book;
    const ShownList &m_list;
    QString m_target;
    std::vector<int> m_widths;
    std::vector<bool> m_amount;
};
}  // namespace

bool XlsxExport::isAmountColumn(const QString &caption)
{
    // The words may stand anywhere in the caption: "投资(万元)" counts as an amount.
    return caption.contains(QStringLiteral("万元")) || caption.contains(QStringLiteral("金额"));
}

bool XlsxExport::write(const ShownList &list, const QString &path, const RowProgress &progress,
                       const QString &sheetName)
{
    const int rows = list.rowCount();
    // The caption row takes one sheet row of the limit. The check comes before OutputFile is
    // created, so a list that is too long leaves no temporary file behind.
    if (rows + 1 > kMaxSheetRows)
        throw OutputError(QStringLiteral("列表有 %1 行,超过 Excel 一个工作表能容纳的 %2 行;请先筛选,或导出为 CSV。")
                              .arg(rows)
                              .arg(kMaxSheetRows - 1));
    OutputFile output(path);
    {
        // The inner block ends the workbook's life before commit() puts the file in place. On an
        // early return or an exception the workbook is freed unwritten, before `output` goes.
        Workbook book(output.temporaryPath(), sheetName);
        SheetWriter writer(book, list, output.target());
        writer.writeHeader();
        for (int r = 0; r < rows; ++r) {
            writer.writeRow(r);
            // With 1200 rows, `progress` is called after 500 and 1000 here, and with 1200 at the
            // end.
            if (progress && (r + 1) % kRowsPerStep == 0 && !progress(r + 1))
                return false;
        }
        writer.setColumnWidths();
        book.close(output.target());
    }
    output.commit();
    // The file is already in place, so the answer to this last call no longer matters.
    if (progress)
        progress(rows);
    return true;
}
