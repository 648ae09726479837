#include "CsvExport.h"

#include "OutputFile.h"

#include <QDate>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {
const int kRowsPerStep = 500;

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
        throw OutputError(QStringLiteral("写入文件 %1 时出错:%2").arg(m_output.target(), OutputFile::reasonFor(errorNumber)));
    }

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
    for (int r = 0; r < rows; ++r) {
        fields.clear();
        for (int c = 0; c < list.columnCount(); ++c)
            fields << field(cellText(list.value(r, c)));
        file.addLine(fields);
        if (progress && (r + 1) % kRowsPerStep == 0 && !progress(r + 1))
            return false;
    }
    file.finish();
    if (progress)
        progress(rows);
    return true;
}
