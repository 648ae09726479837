#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the conversion needs of an Access (Jet) file. The libmdb reader implements it; tests
// use a reader of their own for what no sample file holds.
namespace AccessImport {

enum class ColumnType {
    Boolean,
    Byte,
    Integer,
    LongInteger,
    Currency,
    Single,
    Double,
    DateTime,
    Binary,
    Text,
    Ole,
    Memo,
    ReplicationId,
    Numeric,
    Unsupported
};

struct Column {
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 0;  // declared size in bytes (text, binary)
};

struct Table {
    QString name;
    std::vector<Column> columns;
    qint64 definitionRowCount = 0;  // the count kept in the table definition
};

// A table of the file that only links to a table elsewhere: it holds no rows of its own.
struct LinkedTable {
    QString name;
    QString link;  // the other file and table, or the connection of an ODBC link
};

// The values of one row, one per column. An invalid QVariant is NULL; otherwise by column type:
// Boolean bool; Byte, Integer, LongInteger qint64; Single, Double double; DateTime double (the
// stored day number, days since 1899-12-30 with the time of day as fraction); Currency and
// Numeric QString (exact decimal); Text, Memo, ReplicationId QString; Binary, Ole QByteArray.
using Row = std::vector<QVariant>;

class Reader
{
public:
    virtual ~Reader() = default;
    virtual int jetVersion() const = 0;  // 3 or 4
    // Code page named in the header (Jet 3 only; 0 when none is named or Jet 4).
    virtual int headerCodePage() const = 0;
    // The user tables, in the file's order.
    virtual std::vector<Table> tables() = 0;
    // The linked tables, which are not copied.
    virtual std::vector<LinkedTable> linkedTables() { return {}; }
    // Starts reading the rows of `table` (a name from tables()).
    virtual void beginRows(const QString &table) = 0;
    // The next row of the table begun; false after the last one.
    virtual bool nextRow(Row &row) = 0;
    // What went wrong since the last call: messages the library printed and values it cut.
    virtual QStringList takeProblems() = 0;
};

// Opens an Access file with the libmdb reader behind a guard: the library reads in a child
// process, one for the catalogue and one for each table, so that a crash, a read that makes
// no progress or one that grows without end on a damaged file ends the child, not the
// program, and becomes a problem naming the table. `codePage` overrides the header's code
// page of a Jet 3 file: a number ("936", read as GB18030) or an iconv name; empty keeps the
// header's. Throws DbError when the file cannot be read.
std::unique_ptr<Reader> OpenMdbReader(const QString &path, const QString &codePage = QString());

// The libmdb reader itself, in this process: only for the guard's child processes.
std::unique_ptr<Reader> OpenLibraryReader(const QString &path, const QString &codePage);

// What the guard allows one child: the time without a word from it, the memory it takes
// beyond what it was started with, and its processor time.
struct GuardLimits {
    qint64 idleMilliseconds = 10000;
    qint64 memoryBytes = qint64(2) << 30;
    int cpuSeconds = 3600;
};
GuardLimits SetGuardLimits(const GuardLimits &limits);

// For the tests of the guard: a function every child runs first, with the table it is to read
// (empty for the table directory) and the pipe its reply goes through, to make it crash, stall,
// grow or answer garbage. Only code sets it, never a file or the environment; the program
// leaves it empty. Returns the previous one.
using GuardChildHook = std::function<void(const QString &table, int replyPipe)>;
GuardChildHook SetGuardChildHook(GuardChildHook hook);

// The function that opens readers; tests may replace it. Returns the previous one.
using ReaderFactory = std::function<std::unique_ptr<Reader>(const QString &path, const QString &codePage)>;
ReaderFactory SetReaderFactory(ReaderFactory factory);
std::unique_ptr<Reader> OpenReader(const QString &path, const QString &codePage = QString());

// The iconv name a --code-page value stands for ("936" -> "GB18030", "1252" -> "CP1252").
QString IconvNameForCodePage(const QString &codePage);
// Decodes bytes with iconv; empty optional when the name is unknown or the bytes do not fit.
std::optional<QString> DecodeBytes(const QByteArray &bytes, const QString &iconvName);

}  // namespace AccessImport
