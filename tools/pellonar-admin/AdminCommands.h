#pragma once

// The database work of pellonar-admin, one header per family of commands; the tests and the
// benchmarks include them all through this one.
#include "BackupCommands.h"
#include "CheckCommands.h"
#include "CreateCommands.h"
#include "DemoDatabase.h"
#include "ImportCommand.h"
#include "SqlCommand.h"
#include "StatsCommand.h"
#include "UserCommands.h"
