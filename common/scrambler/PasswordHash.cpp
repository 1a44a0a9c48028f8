/*
 * Hashes program passwords with salted PBKDF2-SHA256 through OpenSSL and makes and compares
 * remembered-login tokens. HashPassword and PasswordMatches share the
 * "$pbkdf2-sha256$iterations$salt$key" layout; a stored value without that prefix is taken as
 * older scrambled text and checked through DecodeText. NewLoginToken draws a random token,
 * TokenDigest and PasswordStamp turn a token or a stored hash into hex SHA-256 text, and
 * SameDigest compares two such texts in constant time.
 */
#include "common/scrambler/PasswordHash.h"

#include "common/scrambler/Scrambler.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace zendrik
{

namespace
{

const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");
const QString kTokenPrefix = QStringLiteral("$login-token$");
// Tokens of an earlier version, derived from the stored hash: recognised, never accepted.
const QString kFormerTokenPrefix = QStringLiteral("$login-hmac-sha256$");
// 32 random bytes give 43 characters of unpadded base64url after the prefix.
constexpr int kTokenBytes = 32;
constexpr int kIterations = 200000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// A stored count beyond this is no hash of ours and would stall the login.
constexpr int kMaxIterations = 10000000;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray text = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    // Any result other than 1 gives an empty key, which every caller treats as failure.
    if (PKCS5_PBKDF2_HMAC(text.constData(), int(text.size()),
            reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
            EVP_sha256(), int(key.size()), reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return {};
    return key;
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

QString HashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return {};
    const QByteArray key = derive(password, salt, kIterations);
    if (key.isEmpty())
        return {};
    // E.g. "$pbkdf2-sha256$200000$" followed by 24 base64 characters of salt, "$", and 44
    // characters of key.
    return kPrefix + QString::number(kIterations) + u'$' + QString::fromLatin1(salt.toBase64())
        + u'$' + QString::fromLatin1(key.toBase64());
}

bool IsPasswordHash(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

bool PasswordMatches(const QString &stored, const QString &password)
{
    if (!IsPasswordHash(stored))
        return DecodeText(stored) == password;
    const QStringList parts = stored.mid(kPrefix.size()).split(u'$');
    // Exactly three parts must follow the prefix; an extra or missing "$" rejects the value.
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[2].toLatin1());
    // The count is bounded before deriving, so a stored value cannot make derive run a huge number
    // of rounds.
    if (!ok || iterations < 1 || iterations > kMaxIterations || salt.isEmpty()
        || expected.size() != kKeyBytes)
        return false;
    const QByteArray key = derive(password, salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return key.size() == expected.size()
        && CRYPTO_memcmp(key.constData(), expected.constData(), size_t(key.size())) == 0;
}

QString NewLoginToken()
{
    QByteArray bytes(kTokenBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        return {};
    return kTokenPrefix
        + QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool IsLoginToken(const QString &value)
{
    // The former prefix is recognised so callers can tell such a value is a token, yet TokenDigest
    // gives it no digest.
    return value.startsWith(kTokenPrefix) || value.startsWith(kFormerTokenPrefix);
}

QString TokenDigest(const QString &token, const QByteArray &machine)
{
    // A bare prefix or a token of the former kind gives an empty digest.
    if (!token.startsWith(kTokenPrefix) || token.size() <= kTokenPrefix.size())
        return {};
    // Token and machine are separated by a byte neither holds, so no pair reads as another.
    return sha256Hex(token.toUtf8() + '\0' + machine);
}

QString PasswordStamp(const QString &storedHash)
{
    return sha256Hex(storedHash.toUtf8());
}

bool SameDigest(const QString &a, const QString &b)
{
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    // An empty first text never matches, so two empty digests, such as two failed TokenDigest
    // results, are never the same.
    return !x.isEmpty() && x.size() == y.size()
        && CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

} // namespace zendrik
