/*
 * Ties window names to functions that create the windows, and hands the grid, the statistics
 * window and the list printer the functions they are to call. No window is made during
 * registration; a factory makes a new one when it is called.
 */
#include "ProgramWindows.h"

#include "WindowRegistry.h"
#include "frmAbout.h"
#include "frmAppeal.h"
#include "frmCompanyReg.h"
#include "frmProReg.h"
#include "frm_tzpq.h"
#include "frmUser.h"
#include "frmEdit.h"
#include "frmHistory.h"
#include "frmStats.h"
#include "frmSubMain.h"
#include "uctlGrid.h"
#include "CertificationStates.h"
#include "ListPrinter.h"

void RegisterProgramWindows()
{
    // The name is the key callers pass to FindWindowFactory, so both sides have to spell it alike.
    RegisterWindowFactory(QStringLiteral("frmSubMain"), [] { return new frmSubMain; });
    RegisterWindowFactory(QStringLiteral("frmCompanyReg"), [] { return new frmCompanyReg; });
    RegisterWindowFactory(QStringLiteral("frmAppeal"), [] { return new frmAppeal; });
    RegisterWindowFactory(QStringLiteral("frmProReg"), [] { return new frmProReg; });
    RegisterWindowFactory(QStringLiteral("frm_tzpq"), [] { return new frm_tzpq; });
    RegisterWindowFactory(QStringLiteral("frmUser"), [] { return new frmUser; });
    RegisterWindowFactory(QStringLiteral("frmAbout"), [] { return new frmAbout; });
    RegisterWindowFactory(QStringLiteral("frmHistory"), [] { return new frmHistory; });
    RegisterWindowFactory(QStringLiteral("frmStats"), [] { return new frmStats; });
    // ShowEditor's pointer becomes a yes or no here: true means that it returned an editor.
    uctlGrid::SetCompanyEditorOpener([] { return frmEdit::ShowEditor() != nullptr; });
    frmStats::SetCompanyEditorOpener([] { return frmEdit::ShowEditor() != nullptr; });
    // Printed lists give the review's states in words.
    ListPrinter::SetCellWords(&Certification::StateColumnInWords);
}
