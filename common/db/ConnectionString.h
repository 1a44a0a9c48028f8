#pragma once

#include <QString>
#include <functional>

namespace zendrik
{

// The program's two fixed logins. With SQLite the first opens read-write, the second
// read-only behind an authorizer.
inline const QString kAdminLogin = QStringLiteral("ZendrikAdmin");
inline const QString kRestrictedLogin = QStringLiteral("ZendrikUser");
inline const QString kDefaultEngine = QStringLiteral("SQLite");
// The catalogue that stands for "no database": a connection to the server itself.
inline const QString kServerDatabase = QStringLiteral("master");

// One parsed connection string:
// "Engine=SQLite;Data Source=<folder>;User ID=..;Password=..;Initial Catalog=<db>[;Attach=<db>]".
// `attach` names a second database the connection sees beside `database` (a group's main and
// assist files); empty for none.
struct ConnectionInfo {
    QString engine = kDefaultEngine;
    QString dataSource;
    QString userId;
    QString password;
    QString database;
    QString attach;

    bool isRestricted() const;
    bool operator==(const ConnectionInfo &) const = default;
};

// Values holding ';', '=', a quote or outer blanks are written in double quotes with inner
// double quotes doubled, so a value can never add or change a key.
QString ComposeConnectionString(const ConnectionInfo &info);
// Keys are found regardless of case; unknown keys are ignored. False (with a reason) for an
// unterminated quote or a pair without '='.
bool ParseConnectionString(const QString &text, ConnectionInfo &info, QString *error = nullptr);

// Where BuildConnectionString takes what its arguments leave empty. The data module fills these
// from the program-folder Config.ini, the scrambler, the session and the group table.
struct ConnectionStringSources {
    // Raw value of a key of section SQLServerLogin ("" when missing).
    std::function<QString(const QString &key)> loginSetting;
    // Unscrambles a stored password.
    std::function<QString(const QString &scrambled)> decode;
    // Rights value of the session: the level used when the given level is below -1.
    std::function<int()> rights;
    // Current group id, used when the group argument is empty.
    std::function<QString()> currentGroup;
    // One column of a group's SetZendrikBase row ("" when none).
    std::function<QString(const QString &group, int column)> groupInfo;
};

// Column 0: the configuration database; 2: the group's main database; 3: its assist database.
// A group connection (2 or 3 looked up from the group row) also attaches the group's other
// database. Empty when no server (data folder) or no database is known.
QString BuildConnectionString(const ConnectionStringSources &sources, const QString &group,
    int column, int level, bool noPassword = false, const QString &server = {},
    const QString &userId = {}, const QString &password = {}, const QString &database = {});

} // namespace zendrik
