#include "Login.h"

#include "upkeep/DatabasePresence.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"


void EndSession()
{
    ClearLoginState();
    DatabasePresence::Release();
    ReleaseCurrentDb();
}
