#include "ProgramWindows.h"

#include "WindowRegistry.h"
#include "frmSubMain.h"

void RegisterProgramWindows()
{
    RegisterWindowFactory(QStringLiteral("frmSubMain"), [] { return new frmSubMain; });
}
