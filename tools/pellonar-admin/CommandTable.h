#pragma once

#include "CommandLine.h"

#include <QList>

namespace Admin {

// The commands of pellonar-admin, in the order the help lists them: a new command is one row
// naming its arguments, its options and the function that runs it.
QList<Command> CommandTable();

}  // namespace Admin
