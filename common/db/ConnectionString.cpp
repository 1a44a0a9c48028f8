/*
 * Converts a ConnectionInfo to a "Key=value;…" string and back, and builds such a string from
 * explicit arguments or from the ConnectionStringSources callbacks. ComposeConnectionString writes
 * each field through pair(), which quotes risky values. ParseConnectionString walks the text one
 * pair at a time, undoubles quotes, and hands each key to field() to find its member.
 * BuildConnectionString fills every empty argument from the sources and ends in
 * ComposeConnectionString. When the result comes out empty, it can leave the reason for this
 * thread through SetEmptyConnectionReason.
 */
#include "common/db/ConnectionString.h"

#include "common/db/DbMessages.h"

#include <QStringList>

namespace zendrik
{

namespace
{

const QString kEngineKey = QStringLiteral("Engine");
const QString kDataSourceKey = QStringLiteral("Data Source");
const QString kUserIdKey = QStringLiteral("User ID");
const QString kPasswordKey = QStringLiteral("Password");
const QString kCatalogKey = QStringLiteral("Initial Catalog");
const QString kAttachKey = QStringLiteral("Attach");

// An empty value stays bare. For example, "a;b" and " x" need quotes, and "abc" does not.
bool needsQuotes(const QString &value)
{
    if (value.isEmpty())
        return false;
    if (value.front().isSpace() || value.back().isSpace())
        return true;
    for (QChar c : value) {
        if (c == u';' || c == u'=' || c == u'"' || c == u'\'')
            return true;
    }
    return false;
}

QString pair(const QString &key, const QString &value)
{
    if (!needsQuotes(value))
        return key + u'=' + value;
    QString quoted = value;
    // A value He"llo is written as Data Source="He""llo", and the parser undoes this.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return key + QStringLiteral("=\"") + quoted + u'"';
}

// Matches the key after trimming and without regard to case, so " user id " gives &info.userId. An
// unknown key gives null, and the parser then drops that pair.
QString *field(ConnectionInfo &info, const QString &key)
{
    const QString k = key.trimmed();
    auto is = [&k](const QString &name) { return k.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(kEngineKey))
        return &info.engine;
    if (is(kDataSourceKey))
        return &info.dataSource;
    if (is(kUserIdKey))
        return &info.userId;
    if (is(kPasswordKey))
        return &info.password;
    if (is(kCatalogKey))
        return &info.database;
    if (is(kAttachKey))
        return &info.attach;
    return nullptr;
}

} // namespace

bool ConnectionInfo::isRestricted() const
{
    return userId.compare(kRestrictedLogin, Qt::CaseInsensitive) == 0;
}

QString ComposeConnectionString(const ConnectionInfo &info)
{
    // These five keys are written even when their values are empty, for example "Password=".
    // Attach is added only when it is set.
    QStringList parts { pair(kEngineKey, info.engine), pair(kDataSourceKey, info.dataSource),
        pair(kUserIdKey, info.userId), pair(kPasswordKey, info.password),
        pair(kCatalogKey, info.database) };
    if (!info.attach.isEmpty())
        parts << pair(kAttachKey, info.attach);
    return parts.join(u';');
}

bool ParseConnectionString(const QString &text, ConnectionInfo &info, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The engine starts empty so that a missing Engine key can be defaulted at the end. The
    // caller's info is written only on success, so a failure leaves it as it was.
    ConnectionInfo result;
    result.engine.clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        // A ';' that comes before any '=' ends a segment with no pair in it. Blank segments such
        // as ";;" are skipped, but "abc;" fails.
        if (semi >= 0 && (eq < 0 || semi < eq)) {
            if (!text.mid(i, semi - i).trimmed().isEmpty())
                return fail(QStringLiteral("connection string: no '=' in \"%1\"")
                                .arg(text.mid(i, semi - i)));
            i = semi + 1;
            continue;
        }
        if (eq < 0) {
            if (!text.mid(i).trimmed().isEmpty())
                return fail(QStringLiteral("connection string: no '=' in \"%1\"").arg(text.mid(i)));
            break;
        }
        const QString key = text.mid(i, eq - i);
        i = eq + 1;
        // Blanks after '=' are skipped so that an opening quote is still recognised after them.
        while (i < n && text[i].isSpace() && text[i] != u';')
            ++i;
        QString value;
        if (i < n && text[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == u'"') {
                    // A doubled quote inside the quotes stands for one quote, so "a""b" reads as
                    // a"b.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += text[i++];
            }
            if (!closed)
                return fail(QStringLiteral("connection string: unterminated quote after %1")
                                .arg(key.trimmed()));
            // Only blanks may follow the closing quote before the next ';'.
            while (i < n && text[i] != u';') {
                if (!text[i].isSpace())
                    return fail(QStringLiteral("connection string: text after the quoted %1")
                                    .arg(key.trimmed()));
                ++i;
            }
        } else {
            // semi was found from the start of the segment, and it lies past eq here. An unquoted
            // value therefore runs to that ';' and cannot hold one.
            const qsizetype end = semi < 0 ? n : semi;
            value = text.mid(i, end - i).trimmed();
            i = end;
        }
        if (i < n && text[i] == u';')
            ++i;
        // A key that appears twice keeps its last value.
        if (QString *f = field(result, key))
            *f = value;
    }
    if (result.engine.isEmpty())
        result.engine = kDefaultEngine;
    info = result;
    return true;
}

QString BuildConnectionString(const ConnectionStringSources &sources, const QString &group,
    int column, int level, bool noPassword, const QString &server, const QString &userId,
    const QString &password, const QString &database)
{
    auto setting = [&sources](const char *key) {
        return sources.loginSetting ? sources.loginSetting(QString::fromLatin1(key)) : QString();
    };
    // A level below -1 means the session's rights are used. Then level 0 or above picks the admin
    // login and SQLAdminPW, and -1 picks the restricted login and SQLPassWord.
    if (level < -1)
        level = sources.rights ? sources.rights() : 0;
    // The reason is cleared first, so an empty result never reports a reason left over from an
    // earlier call on this thread.
    SetEmptyConnectionReason({});

    ConnectionInfo info;
    info.dataSource = server.isEmpty() ? setting("ServerName") : server;
    // A missing server returns empty without setting a reason.
    if (info.dataSource.isEmpty())
        return {};
    info.userId = userId.isEmpty() ? (level >= 0 ? kAdminLogin : kRestrictedLogin) : userId;
    info.password = password;
    if (info.password.isEmpty() && !noPassword) {
        const QString stored = setting(level >= 0 ? "SQLAdminPW" : "SQLPassWord");
        info.password = sources.decode ? sources.decode(stored) : stored;
    }

    info.database = database;
    if (info.database.isEmpty()) {
        if (column == 0) {
            info.database = setting("SetDataBase");
        } else {
            const QString g
                = group.isEmpty() && sources.currentGroup ? sources.currentGroup() : group;
            if (!g.isEmpty() && sources.groupInfo) {
                info.database = sources.groupInfo(g, column);
                // Only the first reason is kept; a reason set earlier in this call is not
                // overwritten.
                if (info.database.isEmpty() && EmptyConnectionReason().isEmpty())
                    SetEmptyConnectionReason(GroupGoneText(g));
                // A group's connection sees both of its databases.
                if (column == 2 || column == 3) {
                    const QString other = sources.groupInfo(g, column == 2 ? 3 : 2);
                    // If the two names differ only in case, as "A" and "a" do, nothing is
                    // attached.
                    if (other.compare(info.database, Qt::CaseInsensitive) != 0)
                        info.attach = other;
                }
            }
        }
    }
    if (info.database.isEmpty())
        return {};

    // The engine always comes from the settings and never from the arguments.
    const QString engine = setting("Engine");
    info.engine = engine.isEmpty() ? kDefaultEngine : engine;
    return ComposeConnectionString(info);
}

} // namespace zendrik
