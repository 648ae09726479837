/*
 * Defines the program-wide globals for the login, the chosen company and the list source, starting
 * out logged out.
 */
#include "SharedState.h"

bool IsLoggedIn = false;
QString CurrentUserName;
int CurrentUserLevel = 0;
qint16 CurrentDepartment = 0;
qint64 SelectedCompanyID = 0;
QString ListDataSource;
QString ListCaption;
QString AttachmentPath;

bool MayChangeData()
{
    return CurrentUserLevel != 3;
}

void ClearLoginState()
{
    IsLoggedIn = false;
    CurrentUserName.clear();
    CurrentUserLevel = 0;
}
