/*
 * Keeps attachments in a server table, cut into parts of at most kPartBytes so that a file is
 * never held in memory whole. Parts are numbered from 0 without gaps, and part 0 exists even for
 * an empty file, so it alone answers whether a name is taken, what state it is in and which names
 * there are. Both ways of storing insert part 0 first to claim the name, then the rest, within one
 * transaction.
 */
#include "engines/ServerAttachments.h"

#include "engines/DbError.h"
#include "engines/PgConnection.h"

#include <QFileDevice>

namespace ServerAttachments {

namespace {

QString storedName(const QString &stamp, const QString &extension)
{
    return extension.isEmpty() ? stamp : stamp + QLatin1Char('.') + extension;
}

// The next part of the source; an empty (never null) array at its end.
QByteArray nextPart(QFileDevice &source)
{
    QByteArray part = source.read(kPartBytes);
    if (part.isNull())
        part = QByteArray("");
    return part;
}

// A read returns nothing both at the end and on an error. Without this check after each read, a
// failing source would pass for a finished one and a cut-off file would be stored as complete.
void requireReadable(QFileDevice &source)
{
    if (source.error() != QFileDevice::NoError)
        throw DbError(DbError::Kind::Other, QStringLiteral("读取文件时出错:%1").arg(source.errorString()));
}

// Inserts part 0 unless the name is taken; true when it was inserted.
bool insertFirstPart(PgConnection &connection, const QString &name, const QByteArray &part, bool setAside)
{
    // A taken name shows as zero changed rows. A constraint error would instead abort the
    // PostgreSQL transaction, and StoreNew could not try another name in it.
    const PgResult inserted = connection.execBinary(
        QStringLiteral("INSERT INTO \"tblAttachmentContent\" (\"SaveFileName\", \"Part\", \"Deleted\", \"Data\") "
                       "VALUES ($1, 0, $2, $3) ON CONFLICT DO NOTHING"),
        {name, setAside, part});
    return inserted.changedRows() == 1;
}

void insertRemainingParts(PgConnection &connection, const QString &name, QFileDevice &source, bool setAside)
{
    for (int number = 1;; ++number) {
        const QByteArray part = nextPart(source);
        requireReadable(source);
        // An empty file ends here at once, leaving only its empty part 0.
        if (part.isEmpty())
            return;
        connection.execBinary(
            QStringLiteral("INSERT INTO \"tblAttachmentContent\" (\"SaveFileName\", \"Part\", \"Deleted\", \"Data\") "
                           "VALUES ($1, $2, $3, $4)"),
            {name, number, setAside, part});
    }
}

// A database made by an earlier version has no table for the stored copies: told as such.
[[noreturn]] void rethrowTelling(const DbError &error)
{
    // The table's name must appear in the message, so that other failing queries are not blamed on
    // an old database.
    if (error.kind() == DbError::Kind::BadQuery && error.message().contains(kTable))
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("服务器上的数据库还没有存放附件的表 %1(它由较早的版本建立)。"
                                     "请数据库管理员用“pellonar-admin upgrade”升级它。")
                          .arg(kTable));
    throw error;
}

// Runs `work` in a transaction of its own, unless the caller has one open.
template <typename Work> auto inTransaction(PgConnection &connection, Work work)
{
    // Inside the caller's transaction nothing is committed or rolled back here and errors pass
    // unchanged, so undoing a partly stored file is up to the caller.
    if (connection.inTransaction())
        return work();
    connection.begin();
    try {
        // `work` has to return a value, which is why Store's returns true.
        auto result = work();
        connection.commit();
        return result;
    } catch (const DbError &error) {
        connection.rollback();
        rethrowTelling(error);
    } catch (...) {
        connection.rollback();
        throw;
    }
}

}  // namespace

QString StoreNew(PgConnection &connection, QFileDevice &source, QString stamp, const QString &extension)
{
    // Read before the transaction begins, so an unreadable file never touches the database. The
    // part is kept for every attempt, and the source stays positioned at part 1.
    const QByteArray first = nextPart(source);
    requireReadable(source);
    return inTransaction(connection, [&] {
        // With stamp "20240305" and extension "pdf" the names tried are 20240305.pdf,
        // 202403051.pdf, 2024030511.pdf and so on, up to 1000 of them.
        for (int attempt = 0; attempt < 1000; ++attempt, stamp += QLatin1Char('1')) {
            const QString name = storedName(stamp, extension);
            if (!insertFirstPart(connection, name, first, false))
                continue;  // taken: try the name with one more "1"
            insertRemainingParts(connection, name, source, false);
            return name;
        }
        throw DbError(DbError::Kind::Other, QStringLiteral("数据库中找不到空闲的附件存储名。"));
    });
}

void Store(PgConnection &connection, const QString &name, QFileDevice &source, bool setAside)
{
    const QByteArray first = nextPart(source);
    requireReadable(source);
    inTransaction(connection, [&] {
        // The name is fixed here, so a taken one is an error rather than a reason to try another.
        if (!insertFirstPart(connection, name, first, setAside))
            throw DbError(DbError::Kind::Constraint, QStringLiteral("数据库中已经有存储名为“%1”的附件。").arg(name));
        insertRemainingParts(connection, name, source, setAside);
        return true;
    });
}

State StateOf(PgConnection &connection, const QString &name)
{
    PgResult found;
    // No transaction wrapper is used for this single query, so a missing table is translated here.
    try {
        found = connection.exec(
            QStringLiteral(
                "SELECT \"Deleted\" FROM \"tblAttachmentContent\" WHERE \"SaveFileName\" = $1 AND \"Part\" = 0"),
            {name});
    } catch (const DbError &error) {
        rethrowTelling(error);
    }
    if (found.rowCount() == 0)
        return State::Missing;
    return found.value(0, 0).toBool() ? State::SetAside : State::Present;
}

void WriteTo(PgConnection &connection, const QString &name, QIODevice &target)
{
    // Stops at the first number that is not found. On an error, the parts already written remain
    // in the target.
    for (int number = 0;; ++number) {
        const PgResult part = connection.execBinary(
            QStringLiteral(
                "SELECT \"Data\" FROM \"tblAttachmentContent\" WHERE \"SaveFileName\" = $1 AND \"Part\" = $2"),
            {name, number});
        if (part.rowCount() == 0) {
            // Only a missing part 0 means there is no such attachment; an empty file has that part
            // and writes nothing.
            if (number == 0)
                throw DbError(DbError::Kind::Other, QStringLiteral("数据库中没有附件“%1”的内容。").arg(name));
            return;
        }
        const QByteArray bytes = part.bytes(0, 0);
        if (target.write(bytes) != bytes.size())
            throw DbError(DbError::Kind::DiskFull, QStringLiteral("无法写入文件:%1").arg(target.errorString()));
    }
}

// Removes all parts at once; an unknown name is no error.
void Remove(PgConnection &connection, const QString &name)
{
    connection.exec(QStringLiteral("DELETE FROM \"tblAttachmentContent\" WHERE \"SaveFileName\" = $1"), {name});
}

// Flags every part, and returns false only when the name is unknown: rows that already had the
// flag still count as changed.
bool SetAside(PgConnection &connection, const QString &name, bool aside)
{
    const PgResult changed = connection.exec(
        QStringLiteral("UPDATE \"tblAttachmentContent\" SET \"Deleted\" = $2 WHERE \"SaveFileName\" = $1"),
        {name, aside});
    return changed.changedRows() > 0;
}

QStringList Names(PgConnection &connection, bool setAside)
{
    // Part 0 alone is selected, so a file of many parts is listed once.
    const PgResult names = connection.exec(
        QStringLiteral("SELECT \"SaveFileName\" FROM \"tblAttachmentContent\" WHERE \"Part\" = 0 AND \"Deleted\" = $1 "
                       "ORDER BY \"SaveFileName\""),
        {setAside});
    QStringList result;
    for (int row = 0; row < names.rowCount(); ++row)
        result << names.value(row, 0).toString();
    return result;
}

}  // namespace ServerAttachments
