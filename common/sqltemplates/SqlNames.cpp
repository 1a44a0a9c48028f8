/*
 * Checks names that users give to databases, columns, teams, folders and group ids before they go
 * into SQL. Each check returns a message naming the problem, or an empty string when the name
 * passes. SqlNameProblem is the common base: it rejects an empty name, control characters and the
 * bracket and quote characters, then applies the configured engine's byte limit. The other checks
 * add their own rules, and the column and team checks also compare against a kind's fixed columns
 * and the names already taken, using SameColumnName. ShowNameProblem reports a non-empty message
 * through the notifier and tells the caller to stop.
 */
#include "common/sqltemplates/SqlNames.h"

#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"

#include <algorithm>

namespace zendrik
{

namespace
{

// Values below 0x20 and 0x7f catch ASCII control characters, and the separators and the control
// category catch the Unicode ones. A name therefore cannot break a line of a statement or message.
bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString quoted(const QString &name)
{
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// The kind's fixed columns are checked before the taken names, so a name that clashes with both
// reports the fixed column.
QString collision(const QString &name, int kind, const QStringList &taken)
{
    for (const QString &column : GroupTableFixedColumns(kind)) {
        if (SameColumnName(name, column))
            return QStringLiteral("名称%1与数据表%2的固定字段重名！")
                .arg(quoted(name), QuoteName(GroupTableKindWord(kind)));
    }
    for (const QString &column : taken) {
        if (SameColumnName(name, column))
            return QStringLiteral("名称%1与已有字段%2重名！").arg(quoted(name), quoted(column));
    }
    return {};
}

// The configured engine's limit: a longer name would be cut by the server and could then meet
// another name, so it is refused before any table is touched.
QString lengthProblem(const QString &name)
{
    const Dialect *dialect = DialectForEngine(programconfig::engine());
    // Without a dialect, or with a non-positive limit, no length check is made. Bytes are counted
    // in UTF-8: with a 10-byte limit, four Chinese characters make 12 bytes and fail.
    const int limit = dialect ? dialect->identifierByteLimit() : 0;
    if (limit <= 0 || name.toUtf8().size() <= limit)
        return {};
    return QStringLiteral("名称%1太长：数据库%2的名称最多%3字节（汉字每字3字节），请缩短名称！")
        .arg(quoted(name), dialect->engineName())
        .arg(limit);
}

} // namespace

bool SameColumnName(const QString &a, const QString &b)
{
    // Names of different lengths never match. Only A to Z are folded, so "Team" equals "team", but
    // other letters must match exactly.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = QChar(x.unicode() + 32);
        if (y >= u'A' && y <= u'Z')
            y = QChar(y.unicode() + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool ContainsColumnName(const QStringList &columns, const QString &name)
{
    return std::any_of(columns.cbegin(), columns.cend(),
        [&](const QString &column) { return SameColumnName(column, name); });
}

QString SqlNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("名称不能为空！");
    if (hasControl(name))
        return QStringLiteral("名称%1不能包含控制字符或换行！").arg(quoted(name));
    for (const QChar c : name) {
        if (c == u'[' || c == u']' || c == u'\'' || c == u'"')
            return QStringLiteral("名称%1不能包含字符 [ ] ' \" ！").arg(quoted(name));
    }
    return lengthProblem(name);
}

QString DatabaseNameProblem(const QString &name)
{
    QString problem = SqlNameProblem(name);
    if (problem.isEmpty() && (name.contains(u'/') || name.contains(u'\\')))
        problem = QStringLiteral("数据库名称%1不能包含 / 或 \\ ！").arg(quoted(name));
    return problem;
}

QString FolderProblem(const QString &folder)
{
    if (hasControl(folder))
        return QStringLiteral("文件夹%1不能包含控制字符或换行！").arg(quoted(folder));
    if (folder.contains(u']') || folder.contains(u'\''))
        return QStringLiteral("文件夹%1不能包含字符 ] ' ！").arg(quoted(folder));
    return {};
}

QString GroupIdProblem(const QString &group)
{
    bool ok = !group.isEmpty();
    for (const QChar c : group) {
        // Any character outside ASCII digits and letters clears ok, and an empty id fails from the
        // start.
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            ok = false;
    }
    return ok ? QString() : QStringLiteral("数据组：只能使用数字及大、小写字母！");
}

QString ColumnNameProblem(const QString &name, int kind, const QStringList &taken)
{
    const QString problem = SqlNameProblem(name);
    return problem.isEmpty() ? collision(name, kind, taken) : problem;
}

QString TeamNameProblem(const QString &team, const QStringList &otherTeams)
{
    // Taken holds every other team and its score column (other + 分数), since Contest carries both.
    // A team equal to this one is skipped, so an existing team does not clash with its own entry.
    QStringList taken;
    for (const QString &other : otherTeams) {
        if (SameColumnName(other, team))
            continue; // the team itself
        taken << other << other + kTeamScoreSuffix;
    }
    QString problem = ColumnNameProblem(team, KindContest, taken);
    // The team's score column must also be free and short enough: team "甲" gives "甲分数", which must
    // clear the fixed columns, the taken names and the byte limit.
    if (problem.isEmpty())
        problem = collision(team + kTeamScoreSuffix, KindContest, taken);
    if (problem.isEmpty())
        problem = lengthProblem(team + kTeamScoreSuffix);
    return problem;
}

bool ShowNameProblem(const QString &problem)
{
    if (problem.isEmpty())
        return false;
    notifier().error(problem);
    return true;
}

} // namespace zendrik
