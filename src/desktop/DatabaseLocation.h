#pragma once

#include <QString>

// Finds the database: Data.mdb beside the program, else the stored DataBaseFilePath, else
// asks the user until an existing file is named (and stores it). Sets AttachmentPath and
// creates the attachment folder when missing. An empty answer ends the program at once; in
// that case (reached only where ending the program returns, as in tests) the result is empty.
QString LocateDatabase();

// The text pre-filled at the database prompt when nothing better is known.
extern const char *const kDefaultDatabaseCandidate;

// Connects the data layer to the desktop: the settings read the executable's path from the
// platform and tell their notices in a message box, and the session finds its database with
// LocateDatabase. Called at the start of a run (PrepareApplication) and whenever the tests
// install the scripted platform; the hooks ask platform() each time, so they serve whichever
// platform is installed later.
void ConnectDataLayerToDesktop();
