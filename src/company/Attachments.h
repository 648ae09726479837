#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Documents attached to a company: a copy under a generated name in the attachment folder
// beside the database file (on a database server: in the server's database, every
// workstation seeing the same, ServerAttachments), and a row of tblAttaachment linking it to
// the company under the file's own name.
namespace Attachments {

using Clock = std::function<QDateTime()>;

// Copies the picked file into the attachment folder and records it for the company (asking
// whether to replace an attachment of the same name, or for another name). Returns true when
// the attachment was recorded; false when the user gave it up or it failed (told).
bool ImportAttachment(const QString &sourcePath, const QString &companyKey, const Clock &clock = {});

// The names shown for a company's attachments, in the order the database returns them.
QStringList AttachmentNames(qint64 companyId);

// Copies the attachment to the user's temporary folder and opens it with the desktop.
void OpenAttachment(qint64 companyId, const QString &fileName);

// The folder inside the attachment folder that keeps the stored copies of deleted attachments.
inline const QString kDeletedFolder = QStringLiteral("已删除");

// Deletes the company's attachments shown under `fileName`, asking for each; the stored copy
// moves into the deleted folder (on a server it is set aside in the database).
void DeleteAttachment(qint64 companyId, const QString &fileName);

// Moves the stored copy of a restored attachment back from the deleted folder. Empty when it is
// in place, else the reason it is not.
QString RestoreStoredCopy(const QString &saveFileName);

// The one rule for where the stored copy a row names lies, for import, open and delete alike:
// the attachment folder followed by the stored name, blanks trimmed. A name that is empty,
// "." or "..", or holds a "/" would leave the folder or name it: refused, with the reason.
QString StoredFilePath(const QString &saveFileName, QString *refusal = nullptr);

// The folder of the temporary copies, ending in "/": "pellonar-" and the user's name under the
// system's temporary location, created for this user alone (mode 0700). When a folder of that
// name belongs to someone else, is a link or is open to others, a fresh private folder is made
// beside it instead. Empty when no folder could be made.
QString TemporaryFolder();

// The name of the stored copy: the stamp, then "." and the extension when there is one.
QString StoredName(const QString &stamp, const QString &extension);

}  // namespace Attachments
