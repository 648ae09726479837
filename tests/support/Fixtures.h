#pragma once

#include "DataFixture.h"
#include "ScriptedPlatform.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A temporary program folder with a scripted platform whose executable lives in it.
class ProgramFixture
{
public:
    ProgramFixture();
    ~ProgramFixture();

    QString folder() const;  // ends in "/"
    QString path(const QString &name) const;
    ScriptedPlatform &platform() { return *m_platform; }

    // A new database made as DataFixture makes it (a file, or one on the test cluster, which
    // the settings file then names).
    QString createDatabase(const QString &name = QStringLiteral("Data.mdb"));
    // A new demo database with `companies` sample companies.
    QString createDemo(const QString &name, int companies);

    // Marks a user as logged in without the login window (for tests of other windows); on the
    // server the session connects as the test cluster's user.
    void logInAs(const QString &name, int level);

    static bool serverEngine() { return DataFixture::serverEngine(); }

private:
    QString pointSettingsAt(const QString &location);
    DataFixture m_databases;
    ScriptedPlatform *m_platform;
};

class QWidget;
// Types text into the widget with the focus: Latin letters key by key, Chinese as the input
// method commits it.
void enterText(QWidget *box, const QString &text);

class QGroupBox;
class QLabel;
// The row of the frame's top line, as drawn, in the column `x` (frame coordinates) where
// nothing stands above the line; -1 when no line is drawn there.
int frameLineRow(QGroupBox *frame, int x);
// True when the label's text is drawn whole: no box in front of it overlaps its ink.
bool labelUncovered(QLabel *label);
