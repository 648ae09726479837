#include "ProgramWindows.h"

#include "WindowRegistry.h"
#include "frmCompanyReg.h"
#include "frmEdit.h"
#include "frmSubMain.h"
#include "uctlGrid.h"

void RegisterProgramWindows()
{
    RegisterWindowFactory(QStringLiteral("frmSubMain"), [] { return new frmSubMain; });
    RegisterWindowFactory(QStringLiteral("frmCompanyReg"), [] { return new frmCompanyReg; });
    uctlGrid::SetCompanyEditorOpener([] { frmEdit::ShowEditor(); });
}
