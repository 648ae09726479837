#pragma once

// Clears the logged-in user, gives up this workstation's presence at the database and releases
// the database session, which closes its connection.
void EndSession();

#include <functional>

// Work that belongs to the session and ends with it (the daily backup): `end` runs at the next
// EndSession(), once.
void EndWithTheSession(std::function<void()> end);
