#include "SqlCommand.h"

#include "CommandLine.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "records/clsCurrentDb.h"

#include <QDate>
#include <QFile>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Admin {

QString FormatValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    QString text;
    if (value.typeId() == QMetaType::QDate)
        text = value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    else if (value.typeId() == QMetaType::Double)
        text = QString::number(value.toDouble(), 'g', 15);
    else if (value.typeId() == QMetaType::QByteArray)
        text = QString::fromLatin1(value.toByteArray().toHex());
    else
        text = value.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;  // a Windows line break is one line break
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

namespace {

// The printed rows, gathered in a buffer that goes to the output whenever it fills.
class RowOutput
{
public:
    explicit RowOutput(QIODevice &device) : m_device(device), m_buffer(kSize) { }
    // Room for `n` more bytes; write them, then commit where they end.
    char *reserve(size_t n)
    {
        if (m_used + n > m_buffer.size()) {
            flush();
            if (n > m_buffer.size())
                m_buffer.resize(n);
        }
        return m_buffer.data() + m_used;
    }
    void commit(const char *end) { m_used = size_t(end - m_buffer.data()); }
    void append(const char *p, size_t n)
    {
        char *at = reserve(n);
        std::memcpy(at, p, n);
        commit(at + n);
    }
    void append(const QByteArray &bytes) { append(bytes.constData(), size_t(bytes.size())); }
    void append(char c) { append(&c, 1); }
    void flush()
    {
        if (m_used)
            m_device.write(m_buffer.data(), qint64(m_used));
        m_used = 0;
    }

private:
    static constexpr size_t kSize = size_t(1) << 20;
    QIODevice &m_device;
    std::vector<char> m_buffer;
    size_t m_used = 0;
};

// The length of the UTF-8 sequence at `p` when every decoder reads it the same way (no
// malformed or overlong form, surrogate, noncharacter or code point beyond U+10FFFF), else 0.
int plainSequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = p[0];
    int length;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)
        || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return 0;
    return length;
}

// Writes stored UTF-8 as FormatValue writes text: a tab, line break or backslash inside as a
// backslash and t, n or a second backslash, a Windows line break as one line break. Returns
// the end of what it wrote, or nullptr (and `out` is to be ignored) for text that is not
// plain UTF-8, which must be decoded as the record set decodes it.
char *writeEscaped(char *out, const char *text, int size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + size;
    while (p < end) {
        const unsigned char b = *p;
        if (b >= 0x80) {
            const int length = plainSequenceLength(p, end);
            if (length == 0)
                return nullptr;
            for (int k = 0; k < length; ++k)
                *out++ = char(p[k]);
            p += length;
            continue;
        }
        switch (b) {
        case '\\':
            *out++ = '\\';
            *out++ = '\\';
            break;
        case '\t':
            *out++ = '\\';
            *out++ = 't';
            break;
        case '\n':
            *out++ = '\\';
            *out++ = 'n';
            break;
        case '\r':
            if (p + 1 < end && p[1] == '\n')
                break;  // the \n that follows is written as the line break
            *out++ = '\\';
            *out++ = 'r';
            break;
        default:
            *out++ = char(b);
            break;
        }
        ++p;
    }
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A date column's text that starts with a valid yyyy-MM-dd: the date is those ten bytes.
bool startsWithIsoDate(const char *p, int size)
{
    if (size < 10 || p[4] != '-' || p[7] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(p[i]))
            return false;
    auto number = [p](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i)
            n = n * 10 + (p[i] - '0');
        return n;
    };
    return QDate(number(0, 4), number(5, 2), number(8, 2)).isValid();
}

// One cell, formatted as FormatValue formats the value the record set gives for it.
void writeCell(RowOutput &out, const RowStore::Cell &cell, FieldKind kind)
{
    switch (cell.type) {
    case RowStore::Null:
        return;
    case RowStore::Integer: {
        if (kind == FieldKind::Boolean) {
            out.append(cell.integer != 0 ? "true" : "false", cell.integer != 0 ? 4 : 5);
        } else {
            char *at = out.reserve(24);
            out.commit(std::to_chars(at, at + 24, cell.integer).ptr);
        }
        return;
    }
    case RowStore::Real:
        out.append(FormatValue(cell.real).toUtf8());
        return;
    case RowStore::Blob:
        out.append(QByteArray::fromRawData(cell.bytes, cell.size).toHex());
        return;
    case RowStore::Text:
        break;
    }
    if (kind == FieldKind::Date && startsWithIsoDate(cell.bytes, cell.size)) {
        out.append(cell.bytes, 10);
        return;
    }
    if (kind != FieldKind::Date) {
        char *at = out.reserve(size_t(cell.size) * 2);
        if (char *end = writeEscaped(at, cell.bytes, cell.size)) {
            out.commit(end);
            return;
        }
    }
    // Malformed text and dates in other forms: read as the record set reads them.
    const QString text = decodeStoredText(cell.bytes, cell.size);
    if (kind == FieldKind::Date) {
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        if (date.isValid()) {
            out.append(FormatValue(date).toUtf8());
            return;
        }
    }
    out.append(FormatValue(text).toUtf8());
}

}  // namespace

int RunSql(const QString &path, const QString &query, QIODevice &out, QTextStream &err, SqlWrites writes)
{
    const std::unique_ptr<clsCurrentDb> session =
        ConnectSession(path, writes == SqlWrites::Allowed ? SessionUse::Working : SessionUse::Reading);
    // On a server the command connects as the user the URI names (else the account's), with
    // libpq's password file: no user logs in here.
    if (session->ChecksLogins())
        session->ConnectAs(QString(), QString());
    RowOutput rows(out);
    try {
        std::unique_ptr<QueryCursor> cursor = session->OpenCursor(query);
        if (cursor->columns().isEmpty() && writes == SqlWrites::Allowed) {
            cursor.reset();
            const qint64 changed = session->Execute(query);
            rows.append(QStringLiteral("已更改 %1 行。\n").arg(changed).toUtf8());
            rows.flush();
            return 0;
        }
        const QVector<RowStore::Column> columns = cursor->columns();
        std::vector<FieldKind> kinds;
        for (const RowStore::Column &column : columns)
            kinds.push_back(column.kind);
        // The header waits for the first row, so a query failing at once prints nothing.
        const bool any = cursor->next();
        QStringList header;
        for (const RowStore::Column &column : columns)
            header << FormatValue(column.name);
        rows.append(header.join(QLatin1Char('\t')).toUtf8());
        rows.append('\n');
        std::vector<RowStore::Cell> cells;
        for (bool more = any; more; more = cursor->next()) {
            cursor->readRow(cells);
            for (size_t c = 0; c < cells.size(); ++c) {
                if (c > 0)
                    rows.append('\t');
                writeCell(rows, cells[c], kinds[c]);
            }
            rows.append('\n');
        }
        rows.flush();
        return 0;
    } catch (const DbError &error) {
        rows.flush();
        if (error.kind() == DbError::Kind::WriteRefused)
            err << QStringLiteral("这条语句会修改数据库,没有执行。sql 命令只读取数据;确要修改,请加上 --write"
                                  "(pellonar-admin sql --write PATH \"QUERY\")。\n");
        else
            err << error.message() << '\n';
        err.flush();
        return 1;
    }
}

namespace Commands {

int sql(const Invocation &call, QTextStream &out, QTextStream &err)
{
    out.flush();
    QFile rows;
    rows.open(stdout, QIODevice::WriteOnly);
    return RunSql(call.argument(QStringLiteral("PATH")), call.argument(QStringLiteral("QUERY")), rows, err,
                  call.isSet(QStringLiteral("write")) ? SqlWrites::Allowed : SqlWrites::Refused);
}

}  // namespace Commands

}  // namespace Admin
