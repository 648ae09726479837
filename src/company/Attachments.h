#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Documents attached to a company: a copy under a generated name in the attachment folder
// beside the database, and a row of tblAttaachment linking it to the company under the
// file's own name.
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

// Deletes the company's attachments shown under `fileName`, asking for each.
void DeleteAttachment(qint64 companyId, const QString &fileName);

// The folder of the temporary copies: a folder of this user's under the system's temporary
// location, ending in "/".
QString TemporaryFolder();

// The name of the stored copy: the stamp, then "." and the extension when there is one.
QString StoredName(const QString &stamp, const QString &extension);

}  // namespace Attachments
