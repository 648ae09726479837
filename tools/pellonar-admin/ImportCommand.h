#pragma once

#include "AccessImport.h"

#include <QString>
#include <QTextStream>

// pellonar-admin import: an Access database of an earlier installation converted or checked.
namespace Admin {

class Invocation;

// What `pellonar-admin import` was asked to do.
struct ImportRequest {
    QString source;  // the Access file, never changed
    QString target;  // the new database (a file or an empty server database); empty with check
    QString codePage;  // overrides a Jet 3 header's code page
    bool check = false;  // only read and report
    bool acceptDamaged = false;
    bool acceptForeign = false;  // a file holding none of the system's tables
};

// Converts (or only checks) an Access file, prints the report to `out`, and returns the exit
// status: 0, or 1 when the file could not be read or converted, or is damaged and
// acceptDamaged was not given (the reason is written to `err`; nothing is written then).
int RunImport(const ImportRequest &request, QTextStream &out, QTextStream &err,
              const AccessImport::Progress &progress = {});

namespace Commands {
// A progress line on a terminal; --admin settled before anything is converted.
int import(const Invocation &call, QTextStream &out, QTextStream &err);
}  // namespace Commands

}  // namespace Admin
