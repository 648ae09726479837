#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One table as the copy wrote it.
struct CopiedTable {
    QString name;
    qint64 rows = 0;
    bool extra = false;  // a table of the source the schema does not know, made with its columns
};

struct CopyResult {
    std::vector<CopiedTable> tables;
    // The target is a server and the source's users had passwords, which were left out (each
    // user logs in as a role of their own there).
    bool passwordsLeftOut = false;
    // The target is a file and some users have no password (the source was a server's).
    bool usersWithoutPassword = false;
    // The stored copies of attachments carried between a file's folder and a server's
    // database; -1 between two files, whose folder stays where it is.
    int attachments = -1;
    // On a server: user names a login role cannot take as they are (UserNames::problems).
    QStringList userNameProblems;
};

// Copies every table and every value of the database at `from` (of the current schema
// version) into a new database at `to`: a file that does not exist yet, or a server's empty
// database. Tables and columns the schema does not know go with their kinds, bytes as bytes,
// decimals as numbers; the stored copies of attachments go with the rows between a file's
// folder and a server's database. Before it is done it compares, for every table, the rows and a digest
// of every value in the target with the source's; any difference undoes the copy. A file is
// written under a hidden name beside `to` and takes its name only when whole and checked (what
// a stopped copy left there earlier is removed first); on a server everything is one
// transaction. Throws DbError; nothing of the copy is left then.
CopyResult CopyWholeDatabase(const QString &from, const QString &to);
