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
    // A level other than the three known ones has the rights of the most limited.
    return CurrentUserLevel == 1 || CurrentUserLevel == 2;
}

int LevelFromStored(const QVariant &stored)
{
    bool isNumber = false;
    const int level = stored.toInt(&isNumber);
    return isNumber && level >= 1 && level <= 3 ? level : 3;
}

void ClearLoginState()
{
    IsLoggedIn = false;
    CurrentUserName.clear();
    CurrentUserLevel = 0;
}
