#pragma once

#include <QString>

namespace zendrik
{

// Program passwords are stored as salted PBKDF2-SHA256 hashes:
// "$pbkdf2-sha256$<iterations>$<salt>$<key>" with salt and key in base64. Not scrambled, because
// the scrambled form decodes without any secret: whoever reads the table would read every
// password, and a fast hash would give them up to guessing.

QString HashPassword(const QString &password);
bool IsPasswordHash(const QString &stored);
// Whether `password` is the one behind `stored`: a hash, or a value scrambled the older way.
bool PasswordMatches(const QString &stored, const QString &password);

// What a remembered login keeps instead of the password, because a password kept in the user's
// settings, scrambled or not, is read back by anyone who reads the file: a random token of 256
// bits, kept in the user's settings. The database keeps only TokenDigest of it, so that nothing
// read there makes one. Empty when no random bytes could be had.
QString NewLoginToken();
// True for a token and for a value an earlier version kept in its place (which no longer logs in).
bool IsLoginToken(const QString &value);
// Hex SHA-256 of `token` bound to `machine`; empty for a value that is no token of this kind.
QString TokenDigest(const QString &token, const QByteArray &machine);
// Ties a remembered login to the password it was made under: hex SHA-256 of the stored hash.
QString PasswordStamp(const QString &storedHash);
bool SameDigest(const QString &a, const QString &b);

} // namespace zendrik
