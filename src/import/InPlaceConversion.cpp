/*
 * Turns an Access file into a new database that takes over its path, and finds a sample text by
 * which the right code page can be chosen beforehand. For the sample, a Jet 3 file is read as
 * ISO-8859-1, so that the stored bytes can be recovered from the text and decoded a second time.
 * The conversion imports into a staged file first and touches the original only once the import
 * has been written. The original is then renamed, which frees the path for the new database.
 */
#include "InPlaceConversion.h"

#include "engines/DbError.h"
#include "engines/SharedFolder.h"
#include "upkeep/StagedFile.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace AccessImport {

namespace {

// A limit for each table, not for the whole file: the row counter starts again with every table.
constexpr int kRowsToScanForText = 2000;

bool isEastAsianCodePage(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// On text read as ISO-8859-1 each character stands for one byte, so this counts the bytes above
// 0x7F.
int bytesBeyondAscii(const QString &s)
{
    int n = 0;
    for (const QChar c : s)
        n += c.unicode() > 0x7f;
    return n;
}

// Of the first texts beyond ASCII (names first, then values), the one with the most such
// characters: the best to judge a reading by.
QString textToShow(Reader &reader)
{
    // Checked only while rows are scanned: names are all collected first, and the values of one
    // last row may take the list past it.
    constexpr int kCandidates = 50;
    QStringList candidates;
    const std::vector<Table> tables = reader.tables();
    for (const Table &table : tables) {
        if (bytesBeyondAscii(table.name))
            candidates << table.name;
        for (const Column &c : table.columns)
            if (bytesBeyondAscii(c.name))
                candidates << c.name;
    }
    for (const Table &table : tables) {
        if (candidates.size() >= kCandidates)
            break;
        reader.beginRows(table.name);
        Row row;
        for (int n = 0; n < kRowsToScanForText && candidates.size() < kCandidates && reader.nextRow(row); ++n)
            for (const QVariant &v : row)
                if (v.typeId() == QMetaType::QString && bytesBeyondAscii(v.toString()))
                    candidates << v.toString().left(60);
    }
    // The strict comparison keeps the earliest on a tie, so a name wins over a value with as many
    // such characters.
    QString best;
    for (const QString &c : candidates)
        if (bytesBeyondAscii(c) > bytesBeyondAscii(best))
            best = c;
    return best;
}

QString summary(const QStringList &problems)
{
    // Seven problems give the first five and a closing line with the total, 7.
    QStringList shown = problems.mid(0, 5);
    QString text = shown.join(QStringLiteral(";\r\n"));
    if (problems.size() > 5)
        text += QStringLiteral(";\r\n……共 %1 处问题").arg(problems.size());
    return text;
}

}  // namespace

bool FolderIsWritable(const QString &path)
{
    // For root, access() succeeds even on a folder without a write bit, so the mode bits are
    // tested as well.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    const bool anyWriteBit =
        folder.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    return anyWriteBit && ::access(QFile::encodeName(folder.absoluteFilePath()).constData(), W_OK) == 0;
}

QString KeptOriginalName(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath() + QLatin1Char('/');
    // Only the last suffix is split off: "a.b.mdb" becomes "a.b.access.mdb", then
    // "a.b.access-2.mdb" if that is taken.
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = folder + base + QStringLiteral(".access") + suffix;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + base + QStringLiteral(".access-%1").arg(n) + suffix;
    return candidate;
}

std::optional<TextReadTwoWays> TextToAskAbout(const QString &path)
{
    // Read through ISO-8859-1 first: every byte becomes the character of the same number.
    const auto reader = OpenReader(path, QStringLiteral("ISO-8859-1"));
    if (reader->jetVersion() != 3 || isEastAsianCodePage(reader->headerCodePage()))
        return std::nullopt;
    const QString text = textToShow(*reader);
    if (text.isEmpty())
        return std::nullopt;
    // Undoes the ISO-8859-1 reading: the bytes D6 D0 arrive as "ÖÐ", become D6 D0 again, and
    // decode to "中" as GB18030.
    const QByteArray bytes = text.toLatin1();
    TextReadTwoWays result;
    result.headerCodePage = reader->headerCodePage();
    // A header without a code page (0) is read as 1252.
    const int headerPage = result.headerCodePage ? result.headerCodePage : 1252;
    result.asHeaderSays =
        DecodeBytes(bytes, IconvNameForCodePage(QString::number(headerPage))).value_or(QString::fromLatin1(bytes));
    const auto chinese = DecodeBytes(bytes, QStringLiteral("GB18030"));
    // Bytes that are not valid GB18030, or that read the same both ways, leave the user nothing to
    // choose between.
    if (!chinese || *chinese == result.asHeaderSays)
        return std::nullopt;
    result.asChinese = *chinese;
    return result;
}

InPlaceResult ConvertInPlace(const QString &path, const QString &codePage, const Progress &progress)
{
    const QFileInfo info(path);
    if (!FolderIsWritable(path))
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("数据库所在的文件夹“%1”不允许写入,无法在那里转换。").arg(info.absolutePath()));
    const auto reader = OpenReader(path, codePage);
    // The converted database is written beside the original under a hidden name (and staged
    // once more by the import inside it).
    StagedFile converted(path, StagedFile::Start::NameOnly);
    InPlaceResult result;
    // The file stands where the program looks for its database: whatever it holds, the user
    // chose it, and the original is kept beside the converted one.
    Options options;
    options.acceptForeign = true;
    result.report = Import(*reader, converted.path(), options, progress);
    result.report.source = info.absoluteFilePath();
    result.report.codePage = codePage;
    // Up to here the original has not been renamed, so a failed import leaves it at its path.
    if (!result.report.written)
        throw DbError(
            DbError::Kind::Other,
            QStringLiteral("Access 文件有损坏或读不全的地方:\r\n%1").arg(summary(result.report.allProblems())));
    // The new database serves the accounts the old file served: its group and permissions.
    SharedFolder::ShareFile(converted.path(), info.absoluteFilePath());
    // Picked after the import, so a file that took the name meanwhile is seen.
    result.keptAs = KeptOriginalName(path);
    // The original must move first, because the staged file refuses to replace an existing one.
    if (!RenameWithoutReplacing(info.absoluteFilePath(), result.keptAs))
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("无法把原文件改名为“%1”。").arg(QFileInfo(result.keptAs).fileName()));
    try {
        converted.putInPlace(StagedFile::Existing::Refuse);
    } catch (const DbError &) {
        // Frees the kept name and returns the original to its path before the error reaches the
        // caller.
        RenameWithoutReplacing(result.keptAs, info.absoluteFilePath());
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("无法把转换好的数据库放到“%1”。").arg(info.absoluteFilePath()));
    }
    return result;
}

}  // namespace AccessImport
