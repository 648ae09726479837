#pragma once

#include <QString>

class DbEngine;
class PgConnection;

// The stored copies of attachments as they travel between a database file, whose copies lie
// in the folder "Attachment/" beside it (those of deleted attachments in its "已删除/"), and a
// database on a server, which keeps them itself (ServerAttachments): for copy and import.
// The source is never changed. Every function throws DbError.
namespace AttachmentTransfer {

// The folder of stored copies beside a database file, ending in "/".
QString FolderBeside(const QString &databaseFile);

// Writes every stored copy of `folder` (and of its deleted folder, as set aside) into the
// server's database, inside the connection's open transaction. A symbolic link, and a
// set-aside copy of a name already in place, are left out. Returns how many were written.
int IntoServer(PgConnection &connection, const QString &folder);
// The same on the engine of a server's database.
int IntoServer(DbEngine &server, const QString &folder);

// Writes every stored copy the server keeps into the folder beside `databaseFile` (and its
// deleted folder), made with the database file's rights. Refuses a file that is already
// there; what it wrote before a failure is removed again. Returns how many were written.
int OutOfServer(PgConnection &connection, const QString &databaseFile);

// Copies every stored copy of one server's database into another's, inside the target's
// open transaction. Returns how many.
int BetweenServers(PgConnection &from, PgConnection &to);

}  // namespace AttachmentTransfer
