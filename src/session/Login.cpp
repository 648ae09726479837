#include "Login.h"

#include "SharedState.h"
#include "clsCurrentDb.h"

void EndSession()
{
    ClearLoginState();
    ReleaseCurrentDb();
}
