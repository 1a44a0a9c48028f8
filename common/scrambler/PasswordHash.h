#pragma once

#include <QString>

namespace zendrik
{

// Program passwords are stored as salted PBKDF2-SHA256 hashes:
// "$pbkdf2-sha256$<iterations>$<salt>$<key>" with salt and key in base64.

QString HashPassword(const QString &password);
bool IsPasswordHash(const QString &stored);
// Whether `password` is the one behind `stored`: a hash, or a value scrambled the older way.
bool PasswordMatches(const QString &stored, const QString &password);

// What a remembered login keeps instead of the password: an HMAC keyed by the stored hash over
// the login name and the machine, so that it is useless on another machine, for another name
// or once the password changes. Empty when `storedHash` is no hash.
QString LoginToken(const QString &storedHash, const QString &loginName, const QByteArray &machine);
bool IsLoginToken(const QString &value);
bool LoginTokenMatches(const QString &storedHash, const QString &loginName,
    const QByteArray &machine, const QString &token);

} // namespace zendrik
