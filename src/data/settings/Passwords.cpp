/*
 * Hashes and checks login passwords with libsodium. Matches is the way in for a login: it tells a
 * hash from a plain password by its prefix, and spends one hash check in either case. UTF-8 copies
 * of passwords made here are wiped as soon as libsodium has used them; the caller's own strings
 * are left to the caller.
 */
#include "settings/Passwords.h"

#include <sodium.h>

#include <cstring>

namespace {
bool sodiumReady()
{
    // sodium_init returns 1 when it was already initialised, so failure is just a negative result.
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
    QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                                     crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wiped before the result is tested, so a failed hash leaves no copy behind either.
    Wipe(bytes);
    if (rc != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool IsHash(const QString &stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

bool IsUsable(const QVariant &stored)
{
    return !stored.isNull() && !stored.toString().isEmpty();
}

namespace {
// The salt and cost limits are read from the hash itself, so hashes made with other limits still
// check. If libsodium cannot start, nothing matches.
bool verify(const QString &typed, const QString &hash)
{
    if (!sodiumReady())
        return false;
    const QByteArray hashBytes = hash.toLatin1();
    QByteArray bytes = typed.toUtf8();
    const bool matches = crypto_pwhash_str_verify(hashBytes.constData(), bytes.constData(),
                                                  static_cast<unsigned long long>(bytes.size()))
        == 0;
    Wipe(bytes);
    return matches;
}

// A hash of a password nobody knows, made once per run, to spend on names that do not exist.
const QString &dummyHash()
{
    static const QString hash = [] {
        unsigned char secret[32];
        if (sodiumReady())
            randombytes_buf(secret, sizeof secret);
        const QString made =
            Hash(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(secret), sizeof secret).toHex()));
        sodium_memzero(secret, sizeof secret);
        return made;
    }();
    return hash;
}
}  // namespace

bool Matches(const QString &typed, const QString &stored)
{
    if (!IsHash(stored)) {
        // A plain password compares at once; the hash spent anyway keeps the time the same
        // as for every other name.
        SpendTimeOfOneCheck(typed);
        return !stored.isEmpty() && typed == stored;
    }
    return verify(typed, stored);
}

void SpendTimeOfOneCheck(const QString &typed)
{
    verify(typed, dummyHash());
}

// Pass an array that shares its data with no other: data() on a shared one makes a copy first, and
// the zeros would go there.
void Wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
}

void Wipe(QString &text)
{
    if (!text.isEmpty())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

}  // namespace Passwords
