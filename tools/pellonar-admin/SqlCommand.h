#pragma once

#include <QIODevice>
#include <QString>
#include <QTextStream>
#include <QVariant>

// pellonar-admin sql: one query, its rows printed as they come.
namespace Admin {

class Invocation;

// One value as the sql command prints it: dates as YYYY-MM-DD, null as empty, and a tab,
// line break or backslash inside written as \t, \n, \\.
QString FormatValue(const QVariant &value);

enum class SqlWrites { Refused, Allowed };

// Runs one Access-dialect query and prints a header line and one line per row as
// tab-separated UTF-8, each row as soon as the engine produces it (values formatted as
// FormatValue does; an expression's column headed as the query writes it). A statement that
// would write is refused unless `writes` allows it; one that returns no rows then prints how
// many rows it changed. Returns the exit status: 0, or 1 when the query failed or was
// refused (the reason is written to `err`; rows printed before a failure halfway stay printed).
int RunSql(const QString &path, const QString &query, QIODevice &out, QTextStream &err,
           SqlWrites writes = SqlWrites::Refused);

namespace Commands {
// The rows go to standard output unbuffered by `out`, which is flushed first.
int sql(const Invocation &call, QTextStream &out, QTextStream &err);
}  // namespace Commands

}  // namespace Admin
