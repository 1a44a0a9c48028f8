#include "common/scrambler/PasswordHash.h"

#include "common/scrambler/Scrambler.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace zendrik
{

namespace
{

const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");
const QString kTokenPrefix = QStringLiteral("$login-hmac-sha256$");
constexpr int kIterations = 200000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// A stored count beyond this is no hash of ours and would stall the login.
constexpr int kMaxIterations = 10000000;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray text = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(text.constData(), int(text.size()),
            reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
            EVP_sha256(), int(key.size()), reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return {};
    return key;
}

QByteArray loginMac(const QString &storedHash, const QString &loginName, const QByteArray &machine)
{
    const QByteArray key = storedHash.toUtf8();
    // Name and machine are separated by a byte neither holds, so no pair reads as another.
    const QByteArray message = loginName.toUtf8() + '\0' + machine;
    QByteArray mac(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.constData(), int(key.size()),
            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
            reinterpret_cast<unsigned char *>(mac.data()), &size)
        == nullptr)
        return {};
    mac.truncate(int(size));
    return mac;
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
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[2].toLatin1());
    if (!ok || iterations < 1 || iterations > kMaxIterations || salt.isEmpty()
        || expected.size() != kKeyBytes)
        return false;
    const QByteArray key = derive(password, salt, iterations);
    return key.size() == expected.size()
        && CRYPTO_memcmp(key.constData(), expected.constData(), size_t(key.size())) == 0;
}

QString LoginToken(const QString &storedHash, const QString &loginName, const QByteArray &machine)
{
    if (!IsPasswordHash(storedHash))
        return {};
    const QByteArray mac = loginMac(storedHash, loginName, machine);
    return mac.isEmpty() ? QString() : kTokenPrefix + QString::fromLatin1(mac.toBase64());
}

bool IsLoginToken(const QString &value)
{
    return value.startsWith(kTokenPrefix);
}

bool LoginTokenMatches(const QString &storedHash, const QString &loginName,
    const QByteArray &machine, const QString &token)
{
    if (!IsPasswordHash(storedHash) || !IsLoginToken(token))
        return false;
    const QByteArray expected = loginMac(storedHash, loginName, machine);
    const QByteArray given = QByteArray::fromBase64(token.mid(kTokenPrefix.size()).toLatin1());
    return !expected.isEmpty() && given.size() == expected.size()
        && CRYPTO_memcmp(given.constData(), expected.constData(), size_t(given.size())) == 0;
}

} // namespace zendrik
