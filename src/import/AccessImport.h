#pragma once

#include "AccessReader.h"

#include <QString>
#include <QStringList>

#include <functional>

// Converting the Access database of an earlier installation into a database of the current
// schema. Nothing here shows anything: failures are thrown as DbError or listed in the report.
namespace AccessImport {

struct TableReport {
    QString source;  // the table's name in the Access file
    QString target;  // its name in the new database
    bool known = false;  // a table of the schema (else copied as it is)
    qint64 definitionRows = 0;  // the count in the Access table definition
    qint64 rowsRead = 0;
    qint64 rowsWritten = 0;
    QStringList copied;  // columns copied
    QStringList added;  // columns of the schema missing from the Access table: their default
    QStringList leftOut;  // Access columns not copied, with the reason
    QStringList samples;  // a few texts as read, to see a wrong code page at once
    QStringList notes;  // values changed to fit the schema (a NULL state column)
    QStringList problems;  // differences and library errors
};

struct Report {
    QString source;
    int jetVersion = 0;
    int headerCodePage = 0;
    QString codePage;  // the code page used, when one was given
    std::vector<TableReport> tables;
    QStringList problems;  // problems outside any table
    bool written = false;  // a new database was written
    int attachments = -1;  // stored copies of attachments written into a server's database

    std::vector<LinkedTable> linked;  // linked tables: not copied, their rows are elsewhere
    bool damaged() const;
    // None of the tables is one of this system's: not the database of an earlier installation.
    bool foreign() const;
    QStringList allProblems() const;
};

// Where the work stands: the table being copied with its rows done and the rows in its
// definition, and the same over all tables.
struct ProgressStep {
    QString table;
    qint64 tableDone = 0;
    qint64 tableTotal = 0;
    qint64 allDone = 0;
    qint64 allTotal = 0;
};
// Called as rows are copied. Returning false stops the work (nothing is written).
using Progress = std::function<bool(const ProgressStep &step)>;

// The rows of a table taken together, in any order: a sum of each row's hash over the values
// in a form that does not depend on the engine (a decimal as its plain digits, a date as its
// text, bytes as they are). The import keeps one of the values it wrote and compares it with
// one of the values the new database gives back.
class TableDigest
{
public:
    void add(const std::vector<ColumnType> &types, const QVariantList &values);
    qint64 rows() const { return m_rows; }
    bool operator==(const TableDigest &o) const
    {
        return m_first == o.m_first && m_second == o.m_second && m_rows == o.m_rows;
    }

private:
    quint64 m_first = 0;
    quint64 m_second = 0;
    qint64 m_rows = 0;
};

// Reads every table without writing anything.
Report Check(Reader &reader, const Progress &progress = {});

struct Options {
    bool acceptDamaged = false;  // copy what could be read despite differences
    bool acceptForeign = false;  // convert a file that holds none of the system's tables
    // For a database on a server: the folder of the old installation's stored copies of
    // attachments, written into the server's database with the rows (empty: none).
    QString attachmentFolder;
};

// The refusal of a file that holds none of the system's tables (Report::foreign).
QString ForeignFileMessage(const QString &source);

// Writes a new database at `target` (which must not exist) from the Access file: into a
// temporary file first, which takes the name only once everything was copied and checked.
// A server location must be an empty database: the schema and every row are written there
// in one transaction, users without their passwords (they log in as the server's roles).
// A damaged file (see Report::damaged) fails unless acceptDamaged: the report is returned with
// written false and nothing is left behind. A foreign file (see Report::foreign) is refused
// with DbError unless acceptForeign. Throws DbError for a target that exists or cannot
// be written, a value the new database refuses, or a stop asked by `progress`.
Report Import(Reader &reader, const QString &target, const Options &options = {}, const Progress &progress = {});

// The report as printed by pellonar-admin.
QString FormatReport(const Report &report);

// Calendar text of a stored day number: "YYYY-MM-DD", with " HH:MM:SS" when there is a time
// of day. Days before 1899-12-30 are negative with the time of day counted forward.
QString DateText(double days);

}  // namespace AccessImport
