#pragma once

#include <QString>

// The queries of the users (tblUser), in the Access dialect. A "?" is a value the caller
// binds, in the order the comment names. A name matches in any letter case, as the column's
// collation compares.
namespace UserQueries {

// Every user.
QString all();
// The user of a name (binds: the name).
QString named();
// The key of the user of a name (binds: the name).
QString idNamed();
// The super administrators (UserLevel 1).
QString superAdministrators();
// The level of one user (binds: the user's key).
QString levelOf();
// How many super administrators there are besides one user, as the column Others (binds:
// that user's key).
QString otherSuperAdministrators();

}  // namespace UserQueries
