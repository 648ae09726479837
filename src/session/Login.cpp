/*
 * Collects work that must stop with the session and runs it at the end, while the login state and
 * the database connection still exist.
 */
#include "Login.h"

#include "upkeep/DatabasePresence.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"

#include <vector>

namespace {
std::vector<std::function<void()>> &sessionEnds()
{
    static std::vector<std::function<void()>> ends;
    return ends;
}
}  // namespace

void EndWithTheSession(std::function<void()> end)
{
    sessionEnds().push_back(std::move(end));
}

void EndSession()
{
    std::vector<std::function<void()>> ends;
    // Taken out first, so each entry runs once and work added meanwhile waits for the next end.
    ends.swap(sessionEnds());
    for (const auto &end : ends)
        end();
    ClearLoginState();
    DatabasePresence::Release();
    ReleaseCurrentDb();
}
