#pragma once

#include <QString>
#include <array>

namespace zendrik::setup
{

// Status texts of the data-source page. "未知" is shown as nothing.
inline const QString kUnknown = QStringLiteral("未知");
inline const QString kOk = QStringLiteral("ok");
inline const QString kError = QStringLiteral("错误");
inline const QString kNoAccount = QStringLiteral("无账户");
inline const QString kNoRight = QStringLiteral("无权限");
inline const QString kNoFile = QStringLiteral("无文件");
inline const QString kNotLinked = QStringLiteral("未链接");
inline const QString kTesting = QStringLiteral("测试中... ");

// Settings of the real-time database server (section DataSource).
struct SisSettings {
    QString server;
    int port = 8200;
    int timeout = 30;
    QString user;
    QString password; // plain
};

// Settings of the database engine (section SQLServerLogin). With SQLite the server is the
// folder that holds the database files and new databases are made in dataBaseDir, which must
// be that folder; the engine has no logins, so their passwords are kept but never asked for.
// With PostgreSQL the server is "host[:port]/database", the logins are roles of that server
// and dataBaseDir is not used.
struct SqlSettings {
    QString serverName;
    QString adminPassword;
    QString dataBaseDir;
    QString setDataBase = QStringLiteral("Zendrik");
    QString userPassword;
    QString engine = QStringLiteral("SQLite");
    QString sharedGroup; // empty: Config.ini and the database files are their owner's alone
};

SisSettings LoadSisSettings();
SqlSettings LoadSqlSettings();
bool SaveSisSettings(const SisSettings &settings);
// A shared group that cannot be used is refused with the reason in `error`; one that can is
// given Config.ini and the database files already in the data folders.
bool SaveSqlSettings(const SqlSettings &settings, QString *error = nullptr);
// Writes one password at once, scrambled: the administrative one or the restricted login's.
bool SaveLoginPassword(bool admin, const QString &password);

struct SisStatus {
    QString server = kUnknown;
    QString login = kUnknown;
};
// Opens and closes a connection to the server. When that fails within half the time-out, the
// server still counts as right when it takes a connection at its address and port, so that a
// refused login tells the login apart from the server.
SisStatus TestSis(const SisSettings &settings);

struct SqlStatus {
    // Instance, admin login, admin password, database folder, configuration database,
    // restricted login with its database user, restricted password.
    std::array<QString, 7> labels { kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
        kUnknown };
    // Why the first label that is not "ok" is wrong, in words for the user: what was typed
    // cannot be used (`problem`, to be shown) or what the server said (`why`).
    QString problem;
    QString why;
    bool allOk() const;
};
// Runs the checks in order and stops at the first that is not "ok". The data folder and the
// database name are written back trimmed, the database folder with its trailing separator.
SqlStatus TestSql(SqlSettings &settings, bool linked);

// Why the database file of the settings, which exists, cannot be opened; empty when there is
// no such file or nothing is found wrong with it.
QString DatabaseFileProblem(const SqlSettings &settings);

// Connection text for the engine of the page: server (data folder), database, login, password.
QString SetupConnectionString(const QString &server, const QString &database, const QString &login,
    const QString &password, const QString &engine = QStringLiteral("SQLite"));

} // namespace zendrik::setup
