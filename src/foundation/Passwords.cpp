/*
 * Makes Argon2id password hashes with libsodium and checks typed passwords against stored values.
 * The prefix of the stored value decides between hash verification and a plain, case-sensitive
 * comparison.
 */
#include "Passwords.h"

#include <sodium.h>

#include <cstring>

namespace {
bool sodiumReady()
{
    // The static runs the initialisation once per process; sodium_init gives 1 when the library
    // was already initialised, hence the test for zero or more.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
const char kPrefix[] = "$argon2id$";
}  // namespace

namespace Passwords {

QString Hash(const QString &password)
{
    if (!sodiumReady())
        return QString();
    const QByteArray bytes = password.toUtf8();
    // The resulting text carries its own salt and cost settings, so Matches needs nothing else to
    // verify it.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool IsHash(const QString &stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

bool Matches(const QString &typed, const QString &stored)
{
    if (!IsHash(stored))
        return typed == stored;
    if (!sodiumReady())
        return false;
    const QByteArray hash = stored.toLatin1();
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

}  // namespace Passwords
