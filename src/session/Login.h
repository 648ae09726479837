#pragma once

#include "ActivityRecord.h"

#include <QString>

// Clears the logged-in user, gives up this workstation's presence at the database and releases
// the database session, which closes its connection.
void EndSession();
