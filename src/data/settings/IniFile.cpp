/*
 * Reads and writes single values of an INI file as a list of text lines. Both read and write load
 * the whole file through readLines, which also says why nothing was loaded; write then changes or
 * inserts one line and hands all of them to replaceFile. Since the lines are kept as text,
 * comments, blank lines and foreign sections survive a write, though line ends come out as CRLF.
 * Nothing is cached or locked between calls.
 */
#include "settings/IniFile.h"

#include "settings/GbkCodec.h"
#include "engines/DbError.h"
#include "upkeep/StagedFile.h"

#include <QFile>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

const QString kTemporarySuffix = QStringLiteral(".pellonar-tmp-");

QStringList readLines(const QString &path, IniFile::Status *status)
{
    const QFileInfo info(path);
    // A link whose target is gone does not count as missing: it fails the isFile test below and
    // becomes Unreadable, so write leaves it alone.
    if (!info.exists() && !info.isSymLink()) {
        *status = IniFile::Status::Missing;
        return {};
    }
    // Tested before opening, so a huge file is not loaded; exactly 1048576 bytes are still
    // accepted.
    if (info.size() > IniFile::kLargestFile) {
        *status = IniFile::Status::TooLarge;
        return {};
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        *status = IniFile::Status::Unreadable;
        return {};
    }
    // Asks for one byte beyond the limit; if the file has grown even past that, atEnd() is false
    // and it counts as unreadable instead of being cut short.
    const QByteArray bytes = file.read(IniFile::kLargestFile + 1);
    if (file.error() != QFileDevice::NoError || !file.atEnd()) {
        *status = IniFile::Status::Unreadable;
        return {};
    }
    *status = IniFile::Status::Read;
    QString text = Gbk::decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The final line break leaves an empty last element: "a\r\nb\r\n" splits into "a", "b" and "".
    // It is dropped because write adds that break again, and otherwise every write would lengthen
    // the file by a blank line.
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

// Splits at the first "=", so "a=b=c" has the key "a" and the value "b=c". `value` may be null
// when just the match matters, and is left untouched when the line does not match.
bool keyLineMatches(const QString &line, const QString &key, QString *value)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

// Removes one pair of the same quote character. The length test keeps a lone quote, which both
// starts and ends the value, from being taken for a pair.
QString unquoted(const QString &value)
{
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        return value.mid(1, value.size() - 2);
    return value;
}

// Temporary files of writes that were killed before they could put the file in place, under
// the name earlier versions gave them ("UserDefault.ini.pellonar-tmp-…"; today's are staged
// files, StagedFile::removeLeftovers). A write of another program running at this moment is at
// most seconds old and is left alone.
void removeLeftTemporaryFiles(const QString &path)
{
    const QFileInfo info(path);
    QDir folder(info.absolutePath());
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-60);
    for (const QFileInfo &left : folder.entryInfoList({info.fileName() + kTemporarySuffix + QLatin1Char('*')},
                                                      QDir::Files | QDir::Hidden | QDir::System)) {
        if (left.lastModified() < stale)
            QFile::remove(left.absoluteFilePath());
    }
}

// Writes the bytes to a staged file first. A short write or a failed flush, as on a full disk,
// returns before putInPlace, so the incomplete copy does not replace the settings. StagedFile
// reports its failures as DbError, turned into false here.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    removeLeftTemporaryFiles(path);
    StagedFile::removeLeftovers(path);
    try {
        StagedFile staged(path, StagedFile::Start::EmptyFile);
        staged.setRights(StagedFile::Rights::AsReplaced);
        QFile temporary(staged.path());
        if (!temporary.open(QIODevice::WriteOnly) || temporary.write(bytes) != bytes.size() || !temporary.flush())
            return false;
        temporary.close();
        staged.putInPlace(StagedFile::Existing::Replace);
        return true;
    } catch (const DbError &) {
        return false;
    }
}

}  // namespace

namespace IniFile {

// The first matching key wins, and a section that occurs twice is searched in both places. A file
// that could not be read yields no lines and so no value; `status` tells that apart from a missing
// key.
std::optional<QString> read(const QString &path, const QString &section, const QString &key, Status *status)
{
    Status found = Status::Missing;
    const QStringList lines = readLines(path, &found);
    if (status)
        *status = found;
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

bool write(const QString &path, const QString &section, const QString &key, const QString &value, Status *status)
{
    Status found = Status::Missing;
    QStringList lines = readLines(path, &found);
    if (status)
        *status = found;
    // A file not read whole is never written: what could not be read would be lost.
    if (found == Status::Unreadable || found == Status::TooLarge)
        return false;
    const QString newLine = key + QLatin1Char('=') + value;

    // Finds the first section of that name, which ends at the next section line of whatever name,
    // or at the end of the file.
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
        qsizetype lastContent = sectionStart;
        for (qsizetype i = sectionStart + 1; i < sectionEnd; ++i) {
            if (!lines[i].trimmed().isEmpty())
                lastContent = i;
            if (keyLineMatches(lines[i], key, nullptr)) {
                lines[i] = newLine;
                replaced = true;
                // Later duplicates of the key stay as they are; read stops at the first one too,
                // so it finds the new value.
                break;
            }
        }
        if (!replaced)
            lines.insert(lastContent + 1, newLine);
    }

    return replaceFile(path, Gbk::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

}  // namespace IniFile
