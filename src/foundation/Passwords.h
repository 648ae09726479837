#pragma once

#include <QString>

// Passwords are stored as salted one-way hashes (Argon2id). A stored value that is not such
// a hash is a plain password from an older database.
namespace Passwords {
// The hash to store; empty when the hash could not be computed (out of memory).
QString Hash(const QString &password);
bool IsHash(const QString &stored);
// Whether the typed password is the one stored (letter case counts).
bool Matches(const QString &typed, const QString &stored);
}
