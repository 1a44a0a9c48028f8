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

} // namespace zendrik
