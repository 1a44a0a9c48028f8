#include "core/accounts/Rights.h"

#include "common/text/TextRoutines.h"
#include "core/Lookups.h"

#include <QStringList>
#include <algorithm>

namespace zendrik
{

bool SameUserName(const QString &a, const QString &b)
{
    // Letter case is ignored as the login and the database ignore it: an account is one name
    // whatever its case, and the group list already shows a group to its creator and permitted
    // users by a case-blind test, so an exact test anywhere would list a user's own group or
    // shortcut to him and refuse him its rights.
    return AsciiUpper(a) == AsciiUpper(b);
}

QString BracedName(const QString &name)
{
    return u'{' + name + u'}';
}

QString UnbracedName(const QString &stored)
{
    return stored.size() < 2 ? QString() : stored.mid(1, stored.size() - 2);
}

bool IsCreator(const QString &creator, const QString &user)
{
    // Exact but for case: "{op} " is not "{op}".
    return creator.startsWith(u'{') && creator.endsWith(u'}')
        && SameUserName(UnbracedName(creator), user);
}

bool HasBracedName(const QString &names, const QString &name)
{
    // Whole braced pieces only, so that a name holding braces cannot match across two names.
    for (qsizetype at = names.indexOf(u'{'); at >= 0; at = names.indexOf(u'{', at + 1)) {
        const qsizetype close = names.indexOf(u'}', at + 1);
        if (close < 0)
            break;
        if (SameUserName(names.mid(at + 1, close - at - 1), name))
            return true;
    }
    return false;
}

bool HasListedName(const QString &names, const QString &name)
{
    if (name.isEmpty())
        return false;
    const QStringList listed = names.split(u'|');
    return std::any_of(listed.cbegin(), listed.cend(),
        [&name](const QString &one) { return SameUserName(one, name); });
}

int GroupRightsValue(int rights, const GroupRightsRow &group, const QString &user)
{
    const int tens = rights >= 0 ? rights / 10 : -((-rights + 9) / 10);
    int value = tens * 10;
    if (!group.isPublic.trimmed().isEmpty() && TextToBool(group.isPublic.trimmed()))
        value += 1;
    if (user.isEmpty())
        return value;
    if (HasBracedName(group.permitted, user))
        value += 2;
    if (IsCreator(group.creator, user))
        value += 4;
    return value;
}

GroupRightsRow ReadGroupRights(TDataModule_Data &data, const QString &groupId)
{
    if (groupId.isEmpty())
        return {};
    return { GetGroupInfo(data, groupId, GroupColumnPublic),
        GetGroupInfo(data, groupId, GroupColumnCreator),
        GetGroupInfo(data, groupId, GroupColumnPermitted) };
}

} // namespace zendrik
