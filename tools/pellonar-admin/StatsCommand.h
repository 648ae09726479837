#pragma once

#include <QDate>
#include <QString>
#include <QTextStream>

// pellonar-admin stats: the office's figures of a period, as text to read or CSV to process.
namespace Admin {

class Invocation;

enum class StatsFormat { Text, Csv };

// Prints the figures of the period from `from` to `to` on the data as it stands on `today`:
// the companies by stage, each month's registrations and certificates, the days at each
// department, and the companies past their department's limit, oldest first. Returns the
// exit status: 0, or 1 when the database could not be read (the reason written to `err`).
int RunStats(const QString &path, const QDate &from, const QDate &to, const QDate &today, StatsFormat format,
             QTextStream &out, QTextStream &err);

namespace Commands {
int stats(const Invocation &call, QTextStream &out, QTextStream &err);
}  // namespace Commands

}  // namespace Admin
