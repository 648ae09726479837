#pragma once

#include <QString>

// The user's manual: HTML pages shipped with the program, one per window (named by the
// window, frmAppeal.html), and index.html, the table of contents.
namespace Manual {

// The folder of the manual: "manual" beside the program (a build, or an installation in one
// folder), else share/pellonar/manual beside its bin folder (the Debian package's
// /usr/share/pellonar/manual). Empty when neither holds index.html.
QString Folder();

// The page of the window named `windowName`, or the contents when it has none of its own.
// Empty when the manual is not there.
QString PageFor(const QString &windowName);

// Opens that page in the desktop's browser; tells the user when the manual is missing or no
// browser opens it.
void Open(const QString &windowName);

}  // namespace Manual
