/*
 * Ends the session: login state first, then presence, the connection last.
 */
#include "Login.h"

#include "DatabasePresence.h"
#include "SharedState.h"
#include "clsCurrentDb.h"

void EndSession()
{
    ClearLoginState();
    DatabasePresence::Release();
    ReleaseCurrentDb();
}
