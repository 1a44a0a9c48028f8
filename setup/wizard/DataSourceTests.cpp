/*
 * Loads, saves and tests the settings of the real-time data source and of the database engine for
 * the wizard's data-source page. Loading reads the program-folder configuration and decodes the
 * scrambled passwords. Saving goes through programconfig and, for a folder-based engine, also
 * gives the database files already in the folders to the shared group. TestSis probes the
 * real-time server with its client library and falls back to a plain TCP connect to tell a refused
 * login from a missing server. TestSql runs a chain of checks that fills the SqlStatus labels in
 * order, returns at the first failure and writes trimmed values back into the caller's settings.
 */
#include "setup/wizard/DataSourceTests.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/scrambler/Scrambler.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/Encoding.h"

#include "common/db/PostgresDialect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <ztapi2.h>

namespace zendrik::setup
{

namespace
{

IniFile programIni()
{
    return ConfigIniFile(IniWhere::Program);
}

// A time-out of zero or less answers false at once, without any socket. Otherwise the answer is
// true only when a TCP connection completes within timeoutMs. The socket closes when it leaves
// scope.
bool takesConnections(const QString &host, int port, int timeoutMs)
{
    if (timeoutMs <= 0)
        return false;
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    return socket.waitForConnected(timeoutMs);
}

// Opens one connection with the given database and login on the server and engine of the settings,
// and drops it on return. When error is given, it receives the connection's last error text even
// on success, so callers clear it after a success.
bool loginOpens(const SqlSettings &s, const QString &database, const QString &login,
    const QString &password, QString *error = nullptr)
{
    DbConnection connection(
        SetupConnectionString(s.serverName, database, login, password, s.engine));
    const bool opened = connection.open();
    if (error)
        *error = connection.lastError();
    return opened;
}

QString shown(const QString &path)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path));
}

// The shared FolderProblem rules run first, then the checks for empty, relative, absent, not a
// folder, and not writable or not enterable. The message of the first check that fails is
// returned, and the result is empty when all pass. what names the folder inside the message.
QString folderProblem(const QString &folder, const QString &what)
{
    if (const QString problem = FolderProblem(folder); !problem.isEmpty())
        return problem;
    if (folder.isEmpty())
        return QStringLiteral("请输入%1（绝对路径，如 /var/lib/zendrik）！").arg(what);
    if (!QDir::isAbsolutePath(folder))
        return QStringLiteral("%1%2不是绝对路径，请输入以 / 开头的完整路径！")
            .arg(what, shown(folder));
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("%1%2不存在，请先建立该文件夹！").arg(what, shown(folder));
    if (!info.isDir())
        return QStringLiteral("%1%2不是文件夹，请输入文件夹的路径！").arg(what, shown(folder));
    if (!info.isWritable() || !info.isExecutable())
        return QStringLiteral("%1%2不可写，请检查文件夹的所有者和权限！").arg(what, shown(folder));
    return {};
}

// The server as the engine wants it written; empty when it is.
QString serverProblem(const Dialect &dialect, const QString &server)
{
    // A folder-based engine takes the data folder as its server, so it gets the folder checks. Any
    // other engine must parse as host:port/database.
    if (dialect.keepsDatabasesInFolder())
        return folderProblem(server, QStringLiteral("数据文件夹"));
    PostgresDialect::Server parsed;
    if (!PostgresDialect::parseDataSource(server, parsed))
        return QStringLiteral("服务器请按“主机:端口/数据库”输入，如 192.168.1.10:5432/zendrik！");
    // A host is an address, a host name, or the folder of the server's local socket.
    static const QRegularExpression hostName(
        QStringLiteral(R"(^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)"
                       R"((\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$)"));
    if (QHostAddress(parsed.host).isNull() && !hostName.match(parsed.host).hasMatch()
        && !QDir::isAbsolutePath(parsed.host))
        return QStringLiteral("服务器主机“%1”不是主机名或IP地址，请输入IP地址（如 "
                              "192.168.1.10）或主机名！")
            .arg(parsed.host);
    return {};
}

} // namespace

SisSettings LoadSisSettings()
{
    const IniFile ini = programIni();
    SisSettings s;
    s.server = ini.readString(ini::DataSource, ini::Server, QString());
    s.port = ini.readInt(ini::DataSource, ini::Port, ini::DefaultPort);
    s.timeout = ini.readInt(ini::DataSource, ini::Timeout, ini::DefaultTimeout);
    s.user = ini.readString(ini::DataSource, ini::SISUserName, QString());
    // Passwords are stored scrambled and decoded here, so the settings always hold plain text.
    s.password = DecodeText(ini.readString(ini::DataSource, ini::SISPassWord, QString()));
    return s;
}

SqlSettings LoadSqlSettings()
{
    const IniFile ini = programIni();
    SqlSettings s;
    // The engine and the shared group come from programconfig, not from this section.
    s.engine = programconfig::engine();
    s.serverName = ini.readString(ini::SQLServerLogin, ini::ServerName, QString());
    s.adminPassword = DecodeText(ini.readString(ini::SQLServerLogin, ini::SQLAdminPW, QString()));
    s.dataBaseDir = ini.readString(ini::SQLServerLogin, ini::DataBaseDir, QString());
    // An absent database name falls back to the same value as the SqlSettings default.
    s.setDataBase
        = ini.readString(ini::SQLServerLogin, ini::SetDataBase, QStringLiteral("Zendrik"));
    s.userPassword = DecodeText(ini.readString(ini::SQLServerLogin, ini::SQLPassWord, QString()));
    s.sharedGroup = programconfig::sharedGroup();
    return s;
}

bool SaveSisSettings(const SisSettings &s)
{
    return programconfig::setDataSource(s.server, s.port, s.timeout, s.user, s.password);
}

bool SaveSqlSettings(const SqlSettings &s, QString *error)
{
    // The login settings are written before the shared group. If either write fails, the function
    // returns false; a failing group also leaves its reason in error.
    if (!programconfig::setSQLServerLogin(
            s.engine, s.serverName, s.setDataBase, s.adminPassword, s.userPassword, s.dataBaseDir)
        || !programconfig::setSharedGroup(s.sharedGroup, error))
        return false;
    const Dialect *dialect = DialectForEngine(s.engine);
    // An unknown engine, or one that does not keep its databases in a folder, has no database
    // files to share.
    if (!dialect || !dialect->keepsDatabasesInFolder())
        return true;
    // The folders are the administrator's to share; the database files in them are ours.
    const platform::FileSharing sharing = programconfig::fileSharing();
    bool ok = true;
    // Both the server folder and the database folder are scanned, and an empty one is skipped.
    // Only the .sqlite files and their -wal and -shm companions are changed, never the folders
    // themselves.
    for (const QString &folder : { s.serverName.trimmed(), s.dataBaseDir.trimmed() }) {
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        for (const QString &name :
            dir.entryList({ QStringLiteral("*.sqlite"), QStringLiteral("*.sqlite-wal"),
                              QStringLiteral("*.sqlite-shm") },
                QDir::Files))
            ok = platform::ApplyFileSharing(dir.filePath(name), false, sharing) && ok;
    }
    if (!ok && error)
        *error = QStringLiteral(
            "数据文件夹中有数据库文件无法设为共享组“%1”可读写，请检查文件的所有者和权限。")
                     .arg(s.sharedGroup.trimmed());
    return ok;
}

bool SaveLoginPassword(bool admin, const QString &password)
{
    // Picks the admin key or the restricted-login key of the same section and writes it through
    // the secret-value writer, scrambled by EncodeText.
    return WriteSecretConfigValue(QString::fromLatin1(ini::SQLServerLogin),
        QString::fromLatin1(admin ? ini::SQLAdminPW : ini::SQLPassWord), EncodeText(password),
        IniWhere::Program);
}

SisStatus TestSis(const SisSettings &s)
{
    SisStatus status;
    // An empty server fails at once and leaves the login status unknown.
    if (s.server.isEmpty()) {
        status.server = kError;
        return status;
    }
    // The server compares names and passwords in its own code page, as the main program sends them.
    const QByteArray host = ToGbk(s.server);
    const QByteArray user = ToGbk(s.user);
    const QByteArray password = ToGbk(s.password);
    QElapsedTimer clock;
    clock.start();
    // A returned handle means both the server and the login worked. It is closed at once because
    // only the test matters.
    zt2_connection *handle = zt2_init(512, host.constData(), s.port, s.timeout, user.constData(),
        password.constData(), nullptr, 0);
    if (handle) {
        status.server = kOk;
        status.login = kOk;
        zt2_close(handle);
        return status;
    }
    // A failure that took half the time-out or more found no server. A quicker one may be a
    // refused login or a refused connection: only a server that takes connections is right.
    // The client refuses ports below 1024 before it connects.
    const qint64 half = qint64(s.timeout) * 500;
    // The probe gets only what remains of the half. Ports outside 1024 to 65535 skip it and count
    // as unreachable. The login is marked wrong only when the server answers; otherwise it stays
    // unknown.
    const bool reachable = clock.elapsed() < half && s.port >= 1024 && s.port <= 65535
        && takesConnections(s.server, s.port, int(half - clock.elapsed()));
    status.server = reachable ? kOk : kError;
    if (reachable)
        status.login = kError;
    return status;
}

bool SqlStatus::allOk() const
{
    // All seven labels must read ok. A label left unknown by an early return in TestSql counts as
    // not ok.
    for (const QString &l : labels) {
        if (l != kOk)
            return false;
    }
    return true;
}

QString SetupConnectionString(const QString &server, const QString &database, const QString &login,
    const QString &password, const QString &engine)
{
    ConnectionInfo info;
    info.engine = engine;
    info.dataSource = server;
    info.database = database;
    info.userId = login;
    info.password = password;
    return ComposeConnectionString(info);
}

SqlStatus TestSql(SqlSettings &s, bool linked)
{
    SqlStatus st;
    auto &l = st.labels;
    // The server name is trimmed in the caller's settings too, so that what is saved matches what
    // was tested.
    s.serverName = s.serverName.trimmed();
    const QString server = s.serverName;
    const Dialect *dialect = DialectForEngine(s.engine);
    // Both a missing dialect and a badly written server end up in problem. serverNameValid is
    // asked only after those checks pass, because dialect may be null.
    st.problem = !dialect
        ? QStringLiteral("数据库类型“%1”不可用，请选择 SQLite 或 PostgreSQL！").arg(s.engine)
        : serverProblem(*dialect, server);
    if (st.problem.isEmpty() && !dialect->serverNameValid(server))
        st.problem = QStringLiteral("服务器“%1”不可用，请检查输入！").arg(server);
    if (!st.problem.isEmpty()) {
        l[0] = kError;
        return st;
    }
    // master is the admin connection to the engine's server database. The SQL routines below take
    // its text form, while the dialect queries take its parsed form.
    const QString master
        = SetupConnectionString(server, kServerDatabase, kAdminLogin, s.adminPassword, s.engine);
    ConnectionInfo masterInfo;
    ParseConnectionString(master, masterInfo);
    // Three outcomes are possible here. If the admin login opens, instance, login and password are
    // all ok. If the server does not answer, only the instance is wrong and the login labels stay
    // unknown. If the server answers but refuses the login, the password is wrong and the login
    // label follows linked.
    if (loginOpens(s, kServerDatabase, kAdminLogin, s.adminPassword, &st.why)) {
        l[0] = l[1] = l[2] = kOk;
        st.why.clear();
    } else if (!dialect->serverAnswers(masterInfo)) {
        l[0] = kError; // not reached: nothing is known of the logins
        return st;
    } else {
        l[0] = kOk;
        l[1] = linked ? kOk : kError; // the engine knows no logins: the admin login always exists
        l[2] = kError;
        return st;
    }

    // A non-empty database folder gets a trailing slash so that folder, name and .sqlite join into
    // a path: /data/zdb and db give /data/zdb/db.sqlite.
    s.dataBaseDir = s.dataBaseDir.trimmed();
    if (!s.dataBaseDir.isEmpty() && !s.dataBaseDir.endsWith(u'/'))
        s.dataBaseDir += u'/';
    // For a folder-based engine, the folder must pass the folder checks and also the dialect's
    // test against the server, which wants the data folder itself. Other engines get only the
    // shared FolderProblem check.
    if (dialect->keepsDatabasesInFolder()) {
        st.problem = folderProblem(s.dataBaseDir, QStringLiteral("数据库文件夹"));
        if (st.problem.isEmpty() && !dialect->databaseFolderValid(masterInfo, s.dataBaseDir))
            st.problem = QStringLiteral("新数据库只能建在数据文件夹中：数据库文件夹请输入%1！")
                             .arg(shown(server + u'/'));
    } else if (!FolderProblem(s.dataBaseDir).isEmpty()) {
        st.problem = FolderProblem(s.dataBaseDir);
    }
    l[3] = st.problem.isEmpty() ? kOk : kError;
    if (l[3] != kOk)
        return st;

    // The name is saved as tested, so that the main program opens the database tested here.
    s.setDataBase = s.setDataBase.trimmed();
    const QString name = s.setDataBase;
    st.problem = DatabaseNameProblem(name);
    if (!st.problem.isEmpty()) {
        l[4] = kError;
        return st;
    }
    // Label 4 tells three cases apart: the database is online on the server, a file of that name
    // lies in the database folder without being attached, or neither exists.
    if (DatabaseIsOnline(master, name))
        l[4] = kOk;
    else if (ServerFileExists(master, s.dataBaseDir + name + QStringLiteral(".sqlite"), 0))
        l[4] = kNotLinked;
    else
        l[4] = kNoFile;
    if (l[4] != kOk)
        return st;

    // A server set up by an earlier version lacks some of its limits on the restricted logins:
    // "配置权限" installs them.
    l[5] = DatabaseUserExists(master, name, kRestrictedLogin)
            && dialect->loginMakerInstalled(masterInfo)
        ? kOk
        : kNoRight;
    if (l[5] != kOk)
        return st;
    // As the last check, the restricted login must open the tested database with its own password.
    // On failure, why keeps the server's error.
    l[6] = loginOpens(s, name, kRestrictedLogin, s.userPassword, &st.why) ? kOk : kError;
    if (l[6] == kOk)
        st.why.clear();
    return st;
}

QString DatabaseFileProblem(const SqlSettings &s)
{
    const Dialect *dialect = DialectForEngine(s.engine);
    // An unknown engine, or one that does not keep its databases in files, has no database file to
    // inspect.
    if (!dialect || !dialect->keepsDatabasesInFolder())
        return {};
    const QString path
        = s.dataBaseDir.trimmed() + s.setDataBase.trimmed() + QStringLiteral(".sqlite");
    const QFileInfo info(path);
    // With no file present there is nothing to check.
    if (!info.exists())
        return {};
    if (!info.isFile())
        return QStringLiteral("%1不是文件，请移走它或改用其他数据库名称！").arg(shown(path));
    QFile file(path);
    if (!info.isReadable() || !info.isWritable() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("没有读写数据库文件%1的权限，请检查文件的所有者和权限！")
            .arg(shown(path));
    // An empty file passes. A non-empty file must start with the 16-byte SQLite header, which is
    // the 15 characters plus a terminating zero byte.
    if (file.size() > 0 && file.read(16) != QByteArray("SQLite format 3", 16))
        return QStringLiteral("文件%1不是数据库文件，请移走它或改用其他数据库名称！")
            .arg(shown(path));
    QString error;
    // Finally the file is really opened through the engine with the admin login, so a damaged file
    // reports the engine's own error.
    if (!loginOpens(s, s.setDataBase.trimmed(), kAdminLogin, s.adminPassword, &error))
        return QStringLiteral("无法打开数据库文件%1：%2").arg(shown(path), error);
    return {};
}

} // namespace zendrik::setup
