#pragma once

#include <QString>
#include <stdexcept>

// A failure of the database layer. The layer never shows anything itself: it throws this,
// and the window that asked reports `message()` through the error reporter.
class DbError : public std::runtime_error
{
public:
    enum class Kind {
        NotConnected,  // the session has no usable connection
        BadQuery,  // the query text is malformed or names something that does not exist
        NoCurrentRecord,  // the record set stands before the first or after the last row
        Conflict,  // another workstation changed or deleted the row first
        NotUpdatable,  // the record set cannot be written back (no single base table or key)
        ReadOnly,  // the database file or its folder cannot be written
        Busy,  // another workstation held the file locked for too long
        DiskFull,
        Constraint,  // the database refused the values
        LoginRefused,  // a database server refused the user's name or password
        Refused,  // a rule of the data refused the write; the message says which
        Damaged,  // the file has damaged pages: nothing more is written to it
        WriteRefused,  // the connection is for reading only and the statement would write
        Stopped,  // the work was asked to stop (the program is closing) and left nothing
        Other
    };

    DbError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
    {
    }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
