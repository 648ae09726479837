#pragma once

#include "AccessImport.h"

#include <optional>

// The conversion the program offers when it finds an Access file where its database should
// be: the converted database takes the file's place, the original is kept beside it. The
// questions and the progress are the desktop side's; nothing here shows anything.
namespace AccessImport {

// Whether new files can be made in the folder of `path`.
bool FolderIsWritable(const QString &path);

// The name the original keeps: "Data.access.mdb" beside "Data.mdb", or "Data.access-2.mdb"
// and so on when that exists already.
QString KeptOriginalName(const QString &path);

// One text of a Jet 3 file whose header names a Western code page, read both ways, so that
// the user can say which is right. Nothing when the file is Jet 4, its header names a Chinese
// or other East Asian code page, or it holds no text beyond ASCII.
struct TextReadTwoWays {
    int headerCodePage = 0;
    QString asHeaderSays;
    QString asChinese;  // read as GB18030 (code page 936)
};
std::optional<TextReadTwoWays> TextToAskAbout(const QString &path);

struct InPlaceResult {
    Report report;
    QString keptAs;  // where the original now is
};

// Converts the Access file at `path` into a new database at the same path; the original is
// moved to KeptOriginalName(path). Throws DbError (with the reasons in Chinese) for a folder
// that cannot be written, a damaged file, or any other failure; everything is then as it was.
InPlaceResult ConvertInPlace(const QString &path, const QString &codePage, const Progress &progress = {});

}  // namespace AccessImport
