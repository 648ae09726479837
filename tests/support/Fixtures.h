#pragma once

#include "Platform.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A temporary program folder with a scripted platform whose executable lives in it.
class ProgramFixture
{
public:
    ProgramFixture();
    ~ProgramFixture();

    QString folder() const;               // ends in "/"
    QString path(const QString &name) const;
    ScriptedPlatform &platform() { return *m_platform; }

    // A new database file made as `pellonar-admin create` makes it.
    QString createDatabase(const QString &name = QStringLiteral("Data.mdb"));
    // A new demo database with `companies` sample companies.
    QString createDemo(const QString &name, int companies);

    // Marks a user as logged in without the login window (for tests of other windows).
    void logInAs(const QString &name, int level);

private:
    QTemporaryDir m_dir;
    ScriptedPlatform *m_platform;
};

class QWidget;
// Types text into the widget with the focus: Latin letters key by key, Chinese as the input
// method commits it.
void enterText(QWidget *box, const QString &text);

// Bytes of a file, to prove nothing was written to it.
QByteArray fileBytes(const QString &path);
// Writes a file with these bytes; false when it cannot be written.
bool writeBytes(const QString &path, const QByteArray &bytes);

// Turns a database made by createDatabase back into a file of the first schema version, as
// the first installations wrote it (no version number, no unique user names).
void makeVersion1File(const QString &path);
