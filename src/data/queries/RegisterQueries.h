#pragma once

#include <QString>

// The queries of the registers: appeals (申诉、争议表), experts (专家表) and the sign-off book
// of notices (安全标志办理通知签批表), in the Access dialect.
namespace RegisterQueries {

// The appeals table's name, as the history records it.
QString appealTable();

// Every row of a register.
QString appeals();
QString experts();
QString signOffs();

}  // namespace RegisterQueries
