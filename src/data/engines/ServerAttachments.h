#pragma once

#include "schema/Schema.h"

#include <QString>
#include <QStringList>

class PgConnection;
class QFileDevice;
class QIODevice;

// The stored copies of attachments on a database server: each in the table
// tblAttachmentContent under its stored name (tblAttaachment's SaveFileName), in parts of at
// most kPartBytes, so that a large file is written and read a part at a time and is never
// held in memory whole. Part 0 is always there (empty for an empty file). A deleted
// attachment's copy is set aside (marked), so that restoring its row brings it back. The
// bytes travel in binary form only. Every function throws DbError.
namespace ServerAttachments {

inline constexpr qint64 kPartBytes = 1 << 20;
inline const QString &kTable = Schema::kAttachmentContent;

// Writes what `source` holds as a new stored copy, named `stamp` followed by "." and the
// extension (when there is one), or, while that name is taken, the stamp with "1" added as
// often as needed. In one transaction. Returns the name.
QString StoreNew(PgConnection &connection, QFileDevice &source, QString stamp, const QString &extension);
// Writes what `source` holds under exactly `name` (a copy or import bringing its files);
// refuses a name that is taken. In the caller's transaction, when one is open.
void Store(PgConnection &connection, const QString &name, QFileDevice &source, bool setAside);

enum class State { Missing, Present, SetAside };
State StateOf(PgConnection &connection, const QString &name);

// Writes the stored copy into `target`, a part at a time (also a set-aside one).
void WriteTo(PgConnection &connection, const QString &name, QIODevice &target);

// Removes a stored copy (nothing when there is none).
void Remove(PgConnection &connection, const QString &name);
// Sets a stored copy aside, or brings it back; false when there is none.
bool SetAside(PgConnection &connection, const QString &name, bool aside);

// The stored names, in order, of the copies in place or (with `setAside`) set aside.
QStringList Names(PgConnection &connection, bool setAside);

}  // namespace ServerAttachments
