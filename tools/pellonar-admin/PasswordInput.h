#pragma once

#include <QString>
#include <QTextStream>

#include <optional>

namespace Admin {

// The new password of reset-password. On a terminal it is asked twice without echo (the
// prompts go to `err`); otherwise it is the first line of standard input, without its line
// break. Nothing when none was given or the two entries differ (the reason is on `err`).
std::optional<QString> ReadNewPassword(QTextStream &err);

}  // namespace Admin
