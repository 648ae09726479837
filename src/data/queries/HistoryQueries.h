#pragma once

#include <QString>

// The queries of the history of changes (tblHistory), in the Access dialect, newest first. A
// "?" is a value the caller binds.
namespace HistoryQueries {

// Every record, with the columns the history window shows, in its order.
QString listing();
// Every record of one company's changes (binds: the company's key).
QString ofCompany();

}  // namespace HistoryQueries
