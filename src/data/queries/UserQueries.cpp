/*
 * Returns fixed query texts over tblUser. Names and keys enter as bound values, while level 1, the
 * super administrator, is written into the two queries that filter on it.
 */
#include "queries/UserQueries.h"

namespace UserQueries {

QString all()
{
    return QStringLiteral("Select * from tblUser");
}

QString named()
{
    return QStringLiteral("Select * from tblUser Where UserName = ?");
}

QString idNamed()
{
    return QStringLiteral("Select ID From tblUser Where UserName = ?");
}

QString superAdministrators()
{
    return QStringLiteral("Select * from tblUser Where UserLevel=1");
}

QString levelOf()
{
    return QStringLiteral("Select UserLevel From tblUser Where ID = ?");
}

QString otherSuperAdministrators()
{
    return QStringLiteral("Select Count(*) As Others From tblUser Where UserLevel = 1 And ID <> ?");
}

}  // namespace UserQueries
