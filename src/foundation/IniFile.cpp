/*
 * Reads and changes single values in an INI file held as code page 936 text. Each call loads the
 * whole file afresh as a list of lines; nothing is kept in memory between calls. Reading and
 * writing recognise section and key lines through the same helpers, so both follow the same rules
 * for letter case and blanks. A write edits the list and then puts the complete file back.
 */
#include "IniFile.h"

#include "GbkCodec.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

QStringList readLines(const QString &path, bool *exists)
{
    QFile file(path);
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists)
        return {};
    QString text = Gbk::decode(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last element: "a\r\nb\r\n" splits into "a", "b" and "".
    // Without dropping it, each write, which adds a final line break itself, would make the file
    // one blank line longer.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QString> sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']')))
        return t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
    return std::nullopt;
}

bool keyLineMatches(const QString &line, const QString &key, QString *value)
{
    // Only the first "=" separates key and value, so "path=a=b" gives the key "path" and the value
    // "a=b".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

QString unquoted(const QString &value)
{
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

namespace IniFile {

std::optional<QString> read(const QString &path, const QString &section, const QString &key)
{
    bool exists = false;
    const QStringList lines = readLines(path, &exists);
    bool inSection = false;
    for (const QString &line : lines) {
        if (const auto name = sectionOf(line)) {
            inSection = name->compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        if (inSection && keyLineMatches(line, key, &value))
            return unquoted(value);
    }
    return std::nullopt;
}

bool write(const QString &path, const QString &section, const QString &key, const QString &value)
{
    bool exists = false;
    // A missing file yields no lines, so the new section and key become its whole content.
    QStringList lines = readLines(path, &exists);
    const QString newLine = key + QLatin1Char('=') + value;

    qsizetype sectionStart = -1;
    qsizetype sectionEnd = lines.size();  // first line after the section's last line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i])) {
            if (sectionStart >= 0) {
                sectionEnd = i;
                break;
            }
            if (name->compare(section, Qt::CaseInsensitive) == 0)
                sectionStart = i;
        }
    }

    if (sectionStart < 0) {
        lines << QLatin1Char('[') + section + QLatin1Char(']') << newLine;
    } else {
        bool replaced = false;
        // A new key goes after the section's last non-blank line, so blank lines before the next
        // section stay there. With "[A]", "x=1", "", "[B]", lastContent is 1 and the key is
        // inserted at index 2.
        qsizetype lastContent = sectionStart;
        for (qsizetype i = sectionStart + 1; i < sectionEnd; ++i) {
            if (!lines[i].trimmed().isEmpty())
                lastContent = i;
            if (keyLineMatches(lines[i], key, nullptr)) {
                lines[i] = newLine;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.insert(lastContent + 1, newLine);
    }

    // Written to a temporary file and renamed, so a failed write never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(Gbk::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    // An error during the write above also makes the commit fail, so this one result covers both.
    return file.commit();
}

}  // namespace IniFile
