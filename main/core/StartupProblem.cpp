/*
 * Turns startup failures into one-line messages. The configuration file is checked for presence,
 * then readability, then the two required settings, and only after that is the connection state
 * consulted. SQLite errors get the operating system's text for the last system error appended. The
 * readability test uses raw POSIX calls, so the system's own errno reaches the message.
 */
#include "core/StartupProblem.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/ini/Config.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace zendrik
{

namespace
{

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The system's reason a file cannot be read; empty when it can.
QString unreadable(const QString &path)
{
    // Opening the file and reading one byte yields a real errno for the message. An empty file
    // reads 0 bytes and still counts as readable.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemText(errno);
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    // errno is saved before close(), which could overwrite it.
    const int code = errno;
    ::close(fd);
    return got < 0 ? systemText(code) : QString();
}

} // namespace

QString DatabaseErrorText(const QSqlDatabase &db, const QSqlError &error)
{
    QString text = error.text().simplified();
    if (db.isValid() && db.driver()) {
        const QVariant handle = db.driver()->handle();
        // Only a driver whose handle is a sqlite3 pointer adds system text; other drivers keep
        // just their own error text.
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            sqlite3 *s = *static_cast<sqlite3 *const *>(handle.constData());
            const int code = s ? sqlite3_system_errno(s) : 0;
            // Zero means SQLite recorded no system error for the last failure.
            if (code > 0)
                text += QStringLiteral("（%1）").arg(systemText(code));
        }
    }
    return text;
}

QString ConfigurationProblem(const DbConnection &config)
{
    const QString path = GetIniFileName(IniWhere::Program);
    const QString file = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        return QStringLiteral("配置文件 %1 不存在").arg(file);
    if (const QString why = unreadable(path); !why.isEmpty())
        return QStringLiteral("配置文件 %1 无法读取：%2").arg(file, why);
    const auto setting = [](const char *key) {
        return ReadConfigValue(QString::fromLatin1(ini::SQLServerLogin), QString::fromLatin1(key),
            QString(), IniWhere::Program)
            .trimmed();
    };
    for (const char *key : { ini::ServerName, ini::SetDataBase }) {
        if (setting(key).isEmpty())
            return QStringLiteral(
                "配置文件 %1 中没有 [SQLServerLogin] %2 的设置（文件不完整或已损坏）")
                .arg(file, QString::fromLatin1(key));
    }
    // An open connection means nothing was found wrong, because the file and both settings have
    // already passed their checks.
    if (config.isOpen())
        return {};
    ConnectionInfo info;
    ParseConnectionString(config.connectionString(), info);
    return QStringLiteral("无法连接系统配置数据库 %1（服务器 %2）：%3")
        .arg(info.database, info.dataSource, config.lastError().simplified());
}

} // namespace zendrik
