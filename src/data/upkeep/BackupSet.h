#pragma once

#include "upkeep/DatabaseBackup.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// A backup of a database file with its documents: a folder holding a checked copy of the
// database (under the database's own file name) and "Attachment/" with every attachment file
// the copy names. It is written under a hidden name and given its name whole, once the copy
// is checked and every document is in it. A document that did not change since the newest set
// beside it is shared with that set (a hard link) rather than copied again.
namespace BackupSet {

inline const QString kAttachmentFolder = QStringLiteral("Attachment");

// The folder of a database file's documents: "Attachment" beside it.
QString AttachmentFolderOf(const QString &database);

struct Made {
    BackupSummary summary;
    QString set;
    int documents = 0;  // documents in the set
    int shared = 0;  // of them, shared with the previous set
    QStringList missing;  // named by the database but not in its folder
};
// Writes the set `set` (a new folder) of `database`; `progress` is told how far the database's
// copy is and may stop it. Throws DbError.
Made Write(const QString &database, const QString &set, const BackupProgress &progress = {});

// Whether `path` is a set, or the database file inside one.
bool IsSet(const QString &path);
// Whether a restore of `backup` into `database` puts documents back: a set other than the
// database's own folder (a copy kept beside the database is the database alone).
bool RestoresDocuments(const QString &backup, const QString &database);

struct Restored {
    QString keptDatabase;  // the database as it was
    QString keptDocuments;  // its documents as they were (empty: it had none)
};
// Puts a backup back in place of `database`: a set puts the database and its documents back
// (the documents as they were kept beside, "Attachment.恢复前-yyyyMMdd-HHmmss"); a backup of the
// database alone (of earlier releases) puts the database back and leaves the documents.
// Throws DbError; the documents change only once the database is restored.
Restored Restore(const QString &backup, const QString &database, const QDateTime &now = QDateTime::currentDateTime(),
                 int lockWaitMs = 10000, const QString &restoredBy = QString());

// The database file a backup names: the set's copy, or the file itself.
QString DatabaseOf(const QString &backup);

}  // namespace BackupSet
