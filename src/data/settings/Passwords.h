#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Passwords are stored as salted one-way hashes (Argon2id). A stored value that is not such
// a hash is a plain password from an older database.
namespace Passwords {
// The hash to store; empty when the hash could not be computed (out of memory).
QString Hash(const QString &password);
bool IsHash(const QString &stored);
// Whether the typed password is the one stored (letter case counts). An empty stored value
// matches nothing.
bool Matches(const QString &typed, const QString &stored);
// Whether a stored password can be logged in with: not null and not empty.
bool IsUsable(const QVariant &stored);
// Takes as long as checking a password against a stored hash, and finds nothing: the login
// spends it on a name that does not exist, so the time does not tell which names do.
void SpendTimeOfOneCheck(const QString &typed);
// Overwrites the bytes of a password copy before they are freed.
void Wipe(QByteArray &bytes);
void Wipe(QString &text);
}  // namespace Passwords
