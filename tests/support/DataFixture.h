#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder for database files, for tests of the data library alone.
class DataFixture
{
public:
    QString folder() const;  // ends in "/"
    QString path(const QString &name) const;

    // A new database file made as `pellonar-admin create` makes it.
    QString createDatabase(const QString &name = QStringLiteral("Data.mdb"));
    // A new demo database with `companies` sample companies.
    QString createDemo(const QString &name, int companies);

private:
    QTemporaryDir m_dir;
};

// Bytes of a file, to prove nothing was written to it.
QByteArray fileBytes(const QString &path);
// Writes a file with these bytes; false when it cannot be written.
bool writeBytes(const QString &path, const QByteArray &bytes);

// Turns a database made by createDatabase back into a file of the first schema version, as
// the first installations wrote it (no version number, no unique user names).
void makeVersion1File(const QString &path);
