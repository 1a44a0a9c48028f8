#include "common/db/SqliteDialect.h"

#include "common/db/Connection.h"
#include "common/db/SqlRoutines.h"
#include "common/db/UserStatements.h"
#include "common/ini/Config.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>
#include <unordered_map>

namespace zendrik
{

namespace
{

const QString kSuffix = QStringLiteral(".sqlite");

// The database file and the journals SQLite keeps beside it.
QStringList databaseFiles(const QString &path)
{
    return { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
        path + QStringLiteral("-journal") };
}

// Journals of `path` left without it (the file deleted by hand) are renamed aside: a database
// made under the name would read them as its own, or SQLite would delete them unseen.
bool setAsideJournals(const QString &path, QList<QPair<QString, QString>> &moved, QString *error)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return true;
    const QString stamp = QStringLiteral(".stray-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (const QString &journal : databaseFiles(path).mid(1)) {
        QFile file(journal);
        if (!file.exists())
            continue;
        QString target = journal + stamp;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = journal + stamp + u'-' + QString::number(n);
        if (!file.rename(target))
            return FailWith(error,
                QStringLiteral("数据库文件%1不存在，但其旁遗留的日志文件%2无法改名移开：%3。"
                               "请手动删除或改名该文件后重试。")
                    .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(journal),
                        file.errorString()));
        moved.append({ journal, target });
    }
    return true;
}

// Made empty and owner-only (or the shared group's) before SQLite opens it: SQLite gives its
// journal files the database's mode, and a file it made itself would have the process's.
bool makeDatabaseFile(const QString &path, const QString &database, QString *error)
{
    // Every database the program makes goes through here, whoever set strays aside before.
    QList<QPair<QString, QString>> moved;
    if (!setAsideJournals(path, moved, error))
        return false;
    TellStrayJournalsSetAside(database, moved);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return FailWith(error,
            QStringLiteral("无法建立数据库文件%1：%2，请检查数据目录是否存在、是否可写。")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    sqlite3 *handle = nullptr;
    int rc = sqlite3_open_v2(
        name.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const QString why = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : "out of memory");
    sqlite3_close(handle);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        return FailWith(error, why);
    }
    // Shared with the workstation's group when the setup tool named one; SQLite gives the
    // journal files the same mode.
    const platform::FileSharing sharing = programconfig::fileSharing();
    if (sharing.shared() && !platform::ApplyFileSharing(path, false, sharing))
        return FailWith(error,
            QStringLiteral("数据库“%1”无法共享给组“%2”：%3，请检查该组和文件夹的权限。")
                .arg(database, programconfig::sharedGroup(),
                    QString::fromLocal8Bit(strerror(errno))));
    return true;
}

// How long a connection waits for a file that another connection writes (SQLITE_BUSY), and
// whether a wait ran out: the work then ends, naming the wait, instead of meeting it again in
// each of its next steps. SQLite's own busy timeout says neither.
struct BusyWait {
    std::atomic<int> boundMs { 0 };
    std::atomic<bool> ranOut { false };
    std::chrono::steady_clock::time_point since;
};

std::mutex busyWaitsMutex;
// By handle; an entry lives as long as its handle may (a closed handle's address, reused by a
// new connection, gets a new entry).
std::unordered_map<sqlite3 *, std::unique_ptr<BusyWait>> &busyWaits()
{
    static std::unordered_map<sqlite3 *, std::unique_ptr<BusyWait>> waits;
    return waits;
}

int busyHandler(void *arg, int count)
{
    auto *wait = static_cast<BusyWait *>(arg);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        wait->since = now;
    if (now - wait->since >= std::chrono::milliseconds(wait->boundMs.load())) {
        wait->ranOut = true;
        return 0;
    }
    sqlite3_sleep(count < 20 ? 5 : 50);
    return 1;
}

BusyWait *busyWaitOf(sqlite3 *handle)
{
    const std::lock_guard<std::mutex> hold(busyWaitsMutex);
    const auto it = busyWaits().find(handle);
    return it == busyWaits().end() ? nullptr : it->second.get();
}

void startBusyWaits(sqlite3 *handle, int ms)
{
    auto wait = std::make_unique<BusyWait>();
    wait->boundMs = ms;
    BusyWait *arg = wait.get();
    {
        const std::lock_guard<std::mutex> hold(busyWaitsMutex);
        busyWaits()[handle] = std::move(wait);
    }
    sqlite3_busy_handler(handle, busyHandler, arg);
}

} // namespace

bool SqliteDialect::setLockWait(QSqlDatabase &db, int ms) const
{
    BusyWait *wait = busyWaitOf(SqliteHandle(db));
    if (wait)
        wait->boundMs = ms;
    return wait != nullptr;
}

bool SqliteDialect::lockWaitRanOut(const QSqlDatabase &db) const
{
    BusyWait *wait = busyWaitOf(SqliteHandle(db));
    return wait && wait->ranOut.exchange(false);
}

bool SqliteDialect::existingFile(
    const QString &folder, const QString &database, QString &path, QString *error)
{
    path = databasePath(folder, database);
    if (folder.isEmpty())
        return FailWith(error, QStringLiteral("未设置数据目录，请在系统配置中设置！"));
    if (path.isEmpty())
        return FailWith(
            error, QStringLiteral("数据库名称“%1”不可用，请改用其他名称！").arg(database));
    if (!QFileInfo(path).isFile())
        return FailWith(error,
            QStringLiteral("数据库“%1”不存在（%2），请先创建数据库！")
                .arg(database, QDir::toNativeSeparators(path)));
    return true;
}

QString SqliteDialect::databasePath(const QString &folder, const QString &database)
{
    if (folder.isEmpty() || database.trimmed().isEmpty() || database.startsWith(u'.'))
        return {};
    for (QChar c : database) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return {};
    }
    return QDir(folder).absoluteFilePath(database + kSuffix);
}

bool SqliteDialect::open(QSqlDatabase &db, const ConnectionInfo &info, QString *error) const
{
    // No database (or the server's "master"): a connection to the server itself, with an empty
    // database in memory, from which scripts create and USE database files.
    if (info.database.isEmpty()
        || info.database.compare(kServerDatabase, Qt::CaseInsensitive) == 0) {
        if (info.isRestricted())
            return FailWith(error, QStringLiteral("%1 needs a database").arg(info.userId));
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open())
            return true;
        return FailWith(error, db.lastError().text());
    }
    QString path;
    if (!existingFile(info.dataSource, info.database, path, error))
        return false;
    QString attachPath;
    if (!info.attach.isEmpty() && !existingFile(info.dataSource, info.attach, attachPath, error))
        return false;

    const bool restricted = info.isRestricted();
    db.setDatabaseName(restricted ? RestrictedSqliteFileName(path) : path);
    db.setConnectOptions(
        restricted ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI") : QString());
    if (!db.open())
        return FailWith(error, db.lastError().text());
    if (sqlite3 *handle = SqliteHandle(db))
        startBusyWaits(handle, LockWaitMs());

    bool ok = restricted || ExecOrFail(db, QStringLiteral("PRAGMA journal_mode=WAL"), error);
    if (ok && !attachPath.isEmpty()) {
        QSqlQuery q(db);
        ok = q.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + quoteIdentifier(info.attach));
        if (ok) {
            q.addBindValue(attachPath);
            ok = q.exec();
        }
        if (!ok)
            FailWith(error, q.lastError().text());
        else if (!restricted)
            ok = ExecOrFail(db,
                QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(quoteIdentifier(info.attach)),
                error);
    }
    // Without the native handle the connection still opens read-only, which refuses writes
    // to the files but not ATTACH of other files.
    if (ok && restricted) {
        if (sqlite3 *handle = SqliteHandle(db))
            RestrictSqliteConnection(handle, programconfig::statementTimeLimit());
    }
    if (!ok) {
        // "disk I/O error" alone does not say that the disk is full.
        if (sqlite3 *handle = SqliteHandle(db); handle && error && sqlite3_system_errno(handle) > 0)
            *error += QStringLiteral("（%1）").arg(
                QString::fromLocal8Bit(strerror(sqlite3_system_errno(handle))));
        db.close();
    }
    return ok;
}

bool SqliteDialect::serverNameValid(const QString &server) const
{
    return QDir::isAbsolutePath(server) && QFileInfo(server).isDir();
}

// Databases are opened in the server's folder only, so new ones must be made there.
bool SqliteDialect::databaseFolderValid(const ConnectionInfo &server, const QString &folder) const
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QFileInfo(folder).isDir() && !canonical.isEmpty()
        && canonical == QFileInfo(server.dataSource).canonicalFilePath();
}

bool SqliteDialect::databaseIsOnline(const ConnectionInfo &server, const QString &database) const
{
    const QString path = databasePath(server.dataSource, database);
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() == 0)
        return true;
    return f.read(16) == QByteArray("SQLite format 3", 16);
}

// SQLite has no users of its own; the program's two logins exist in every database.
bool SqliteDialect::databaseUserExists(
    const ConnectionInfo &server, const QString &database, const QString &user) const
{
    return databaseIsOnline(server, database)
        && (user.compare(kAdminLogin, Qt::CaseInsensitive) == 0
            || user.compare(kRestrictedLogin, Qt::CaseInsensitive) == 0);
}

bool SqliteDialect::createDatabase(const ConnectionInfo &server, const QString &database,
    const QString &folder, QString *error) const
{
    const QString dir = folder.isEmpty() ? server.dataSource : folder;
    const QString path = databasePath(dir, database);
    if (path.isEmpty())
        return FailWith(
            error, QStringLiteral("数据库名称“%1”不可用，请改用其他名称！").arg(database));
    if (!QFileInfo(dir).isDir())
        return FailWith(error, QStringLiteral("数据目录%1不存在，请先建立该目录！").arg(dir));
    if (QFileInfo::exists(path))
        return FailWith(error, QStringLiteral("数据库“%1”已存在。").arg(database));
    return makeDatabaseFile(path, database, error);
}

bool SqliteDialect::databaseTracesExist(
    const ConnectionInfo &server, const QString &database, const QString &folder) const
{
    const QString path = databasePath(folder.isEmpty() ? server.dataSource : folder, database);
    if (path.isEmpty())
        return false;
    for (const QString &file : databaseFiles(path)) {
        if (QFileInfo::exists(file))
            return true;
    }
    return false;
}

bool SqliteDialect::setAsideStrayJournals(const ConnectionInfo &server, const QString &database,
    const QString &folder, QList<QPair<QString, QString>> &moved, QString *error) const
{
    return setAsideJournals(
        databasePath(folder.isEmpty() ? server.dataSource : folder, database), moved, error);
}

bool SqliteDialect::dropUnfinishedDatabase(const ConnectionInfo &server, const QString &database,
    const QString &folder, QString *error) const
{
    const QString path = databasePath(folder.isEmpty() ? server.dataSource : folder, database);
    if (path.isEmpty())
        return true;
    // The main file last: while it is there, the name stays taken.
    QStringList files = databaseFiles(path);
    std::reverse(files.begin(), files.end());
    for (const QString &file : std::as_const(files)) {
        QFile f(file);
        if (f.exists() && !f.remove())
            return FailWith(error,
                QStringLiteral("无法删除%1：%2")
                    .arg(QDir::toNativeSeparators(file), f.errorString()));
    }
    return true;
}

QString SqliteDialect::databaseFileName(const ConnectionInfo &server, const QString &database) const
{
    const QString path = databasePath(server.dataSource, database);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

bool SqliteDialect::serverFileExists(const ConnectionInfo &, const QString &path, int column) const
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    return column == 0 ? fi.isFile() : column == 1 ? fi.isDir() : false;
}

// A script's ATTACH of a file that is not there makes the database: the file is made here first.
bool SqliteDialect::beforeScriptStatement(
    const ConnectionInfo &, const QString &statement, QString *error) const
{
    static const QRegularExpression attach(
        QStringLiteral(R"re(^\s*ATTACH\s+(?:DATABASE\s+)?'((?:[^']|'')+)'\s+AS\s)re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = attach.match(statement);
    if (!m.hasMatch())
        return true;
    const QString path = m.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
    const QFileInfo file(path);
    // What SQLite would not make a file of, or could not, is left to its own refusal.
    if (path.startsWith(u':') || path.startsWith(QLatin1String("file:")) || !file.isAbsolute()
        || file.exists() || !file.dir().exists())
        return true;
    return makeDatabaseFile(path, file.completeBaseName(), error);
}

bool SqliteDialect::useDatabase(
    QSqlDatabase &db, const ConnectionInfo &info, const QString &database, QString *error) const
{
    if (info.isRestricted())
        return FailWith(error, QStringLiteral("USE is not permitted to %1").arg(info.userId));
    ConnectionInfo next = info;
    next.database = database;
    next.attach.clear();
    db.close();
    return open(db, next, error);
}

QString SqliteDialect::quoteIdentifier(const QString &name) const
{
    if (!name.contains(u']'))
        return u'[' + name + u']';
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Unqualified: a connection finds a table in its own file and in the attached one, and the
// schema alias of the opened file is "main", not its database name.
QString SqliteDialect::qualifiedTable(const QString &, const QString &table) const
{
    return quoteIdentifier(table);
}

QString SqliteDialect::dateLiteral(const QDateTime &time) const
{
    return u'\'' + SqlDateTimeText(time) + u'\'';
}

QString SqliteDialect::serverNow() const
{
    return QStringLiteral("select datetime('now','localtime')");
}

QString SqliteDialect::booleanType() const
{
    return QStringLiteral("BOOLEAN");
}

QString SqliteDialect::identityColumn() const
{
    return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
}

QString SqliteDialect::listTables() const
{
    return QStringLiteral("select name from sqlite_master where type = 'table' and name not like "
                          "'sqlite\\_%' escape '\\' order by name");
}

QString SqliteDialect::wholeMonthCondition(
    const QString &startColumn, const QString &endColumn) const
{
    const QString s = quoteIdentifier(startColumn);
    const QString e = quoteIdentifier(endColumn);
    return QStringLiteral("(strftime('%d', %1, '+12 hours') = '01' and strftime('%d', %2, "
                          "'+12 hours') = '01' and julianday(%2) - julianday(%1) > 25)")
        .arg(s, e);
}

QString SqliteDialect::wallSeconds(const QString &column) const
{
    return QStringLiteral("Cast(strftime('%s', %1) As Integer)").arg(quoteIdentifier(column));
}

bool SqliteDialect::checkIntegrity(QSqlDatabase &db, QString *error) const
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    QStringList findings;
    while (q.next())
        findings << q.value(0).toString();
    if (findings == QStringList { QStringLiteral("ok") })
        return true;
    if (error)
        *error = findings.mid(0, 10).join(u'\n');
    return false;
}

bool SqliteDialect::shrink(QSqlDatabase &db, QString *error) const
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("VACUUM")))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// Every database file of the data folder, by the name it is opened with.
QStringList SqliteDialect::databaseNames(QSqlDatabase &, const ConnectionInfo &server) const
{
    QStringList names;
    if (server.dataSource.isEmpty())
        return names;
    const QFileInfoList files = QDir(server.dataSource)
                                    .entryInfoList({ u'*' + kSuffix }, QDir::Files | QDir::Readable,
                                        QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &f : files)
        names << f.fileName().chopped(kSuffix.size());
    return names;
}

bool SqliteDialect::inTransaction(const QSqlDatabase &db) const
{
    sqlite3 *handle = SqliteHandle(db);
    return handle && sqlite3_get_autocommit(handle) == 0;
}

} // namespace zendrik
