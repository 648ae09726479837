#pragma once

#include <QString>

// The offer to convert an Access database of an earlier installation, found where the
// database should be: the question, the code-page question of a Jet 3 file, the progress
// dialog, and the outcome. Returns true when the database at `path` has been converted and
// the login can go on; otherwise the program has been ended.
bool OfferAccessConversion(const QString &path);
