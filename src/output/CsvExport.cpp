#include "CsvExport.h"

#include "OutputFile.h"

#include <QDate>
#include <QFile>

#include <charconv>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
const int kRowsPerStep = 500;

// A null becomes an empty field. Doubles get up to 15 significant digits, which hides binary
// noise: 0.1 + 0.2 is written as 0.3.
QString textOf(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

// A text value is written so that a spreadsheet cannot take it for a formula; numbers and
// dates as they are.
QString cellText(const QVariant &value)
{
    const QString text = textOf(value);
    const bool isText = value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
    return isText ? CsvExport::asText(text) : text;
}

// The first signs of a formula, which a text is not to start with.
bool startsLikeAFormula(char first)
{
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

// A stored text written as asText and field would write it, from its UTF-8 bytes.
void appendStoredText(QByteArray &out, const char *bytes, int size)
{
    bool quoted = false;
    for (int i = 0; i < size && !quoted; ++i) {
        const char b = bytes[i];
        quoted = b == ',' || b == '"' || b == '\n' || b == '\r';
    }
    if (quoted)
        out += '"';
    if (size > 0 && startsLikeAFormula(bytes[0]))
        out += '\'';
    if (!quoted) {
        out.append(bytes, size);
        return;
    }
    const char *end = bytes + size;
    for (const char *p = bytes; p < end;) {
        const char *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        const char *stop = quote ? quote + 1 : end;
        out.append(p, stop - p);
        if (quote)
            out += '"';
        p = stop;
    }
    out += '"';
}

// Stored bytes that read back as something else than their UTF-8 (U+0000 and lone
// surrogates as the row store keeps them): such a text goes the long way.
bool plainUtf8(const char *bytes, int size)
{
    return !std::memchr(bytes, '\xC0', size_t(size)) && !std::memchr(bytes, '\xED', size_t(size));
}

// One cell from the rows a record set holds, as cellText and field write its value; false
// when it is to be written from its value.
bool appendStoredCell(QByteArray &out, const RowStore::Cell &cell, FieldKind kind)
{
    switch (cell.type) {
    case RowStore::Null:
        return true;
    case RowStore::Integer: {
        if (kind == FieldKind::Boolean) {
            out += cell.integer != 0 ? '1' : '0';
            return true;
        }
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, cell.integer);
        out.append(digits, written.ptr - digits);
        return true;
    }
    case RowStore::Real:
        out += QByteArray::number(cell.real, 'g', 15);
        return true;
    case RowStore::Text:
        if (kind == FieldKind::Date || !plainUtf8(cell.bytes, cell.size))
            return false;
        appendStoredText(out, cell.bytes, cell.size);
        return true;
    case RowStore::Blob:
        return false;
    }
    return false;
}

class CsvFile
{
public:
    explicit CsvFile(const QString &path) : m_output(path), m_file(m_output.temporaryPath())
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw OutputError(QStringLiteral("不能写入文件 %1:%2").arg(path, m_file.errorString()));
        m_buffer = QByteArrayLiteral("\xEF\xBB\xBF");
    }
    void addLine(const QStringList &fields)
    {
        m_buffer += fields.join(QLatin1Char(',')).toUtf8();
        endLine();
    }
    // The line being written, for its fields to be appended.
    QByteArray &line() { return m_buffer; }
    void endLine()
    {
        m_buffer += "\r\n";
        if (m_buffer.size() > (1 << 20))
            flush();
    }
    void finish()
    {
        flush();
        // Written through to the disk, so that a full disk is known now, not later.
        if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
            fail(errno);
        m_file.close();
        m_output.commit();
    }

private:
    void flush()
    {
        if (m_file.write(m_buffer) != m_buffer.size())
            fail(errno);
        m_buffer.clear();
    }
    [[noreturn]] void fail(int errorNumber)
    {
        throw OutputError(
            QStringLiteral("写入文件 %1 时出错:%2").arg(m_output.target(), OutputFile::reasonFor(errorNumber)));
    }

    // Must stay declared before m_file, whose constructor takes the temporary path from it.
    OutputFile m_output;
    QFile m_file;
    QByteArray m_buffer;
};
}  // namespace

QString CsvExport::asText(const QString &text)
{
    static const QString starts = QStringLiteral("=+-@\t\r");
    if (text.isEmpty() || !starts.contains(text.front()))
        return text;
    return QLatin1Char('\'') + text;
}

// A field such as a"b becomes "a""b"; one without special characters is returned unchanged.
QString CsvExport::field(const QString &text)
{
    const bool quoted = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quoted)
        return text;
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

bool CsvExport::write(const ShownList &list, const QString &path, const RowProgress &progress)
{
    CsvFile file(path);
    QStringList fields;
    for (int c = 0; c < list.columnCount(); ++c)
        fields << field(asText(list.caption(c)));
    file.addLine(fields);
    const int rows = list.rowCount();
    const int columns = list.columnCount();
    std::vector<int> stored;
    std::vector<FieldKind> kinds;
    for (int c = 0; c < columns; ++c) {
        stored.push_back(list.storedColumn(c));
        kinds.push_back(list.kind(c));
    }
    std::vector<RowStore::Cell> cells;
    for (int r = 0; r < rows; ++r) {
        QByteArray &line = file.line();
        const bool fromStore = list.storedRow(r, cells);
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                line += ',';
            const int s = stored[size_t(c)];
            if (fromStore && s >= 0 && appendStoredCell(line, cells[size_t(s)], kinds[size_t(c)]))
                continue;
            line += field(cellText(list.value(r, c))).toUtf8();
        }
        file.endLine();
        if (progress && (r + 1) % kRowsPerStep == 0 && !progress(r + 1))
            return false;
    }
    file.finish();
    if (progress)
        progress(rows);
    return true;
}
