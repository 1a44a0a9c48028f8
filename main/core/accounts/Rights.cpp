#include "core/accounts/Rights.h"

#include "common/text/TextRoutines.h"
#include "core/Lookups.h"

namespace zendrik
{

int GroupRightsValue(int rights, const GroupRightsRow &group, const QString &user)
{
    const int tens = rights >= 0 ? rights / 10 : -((-rights + 9) / 10);
    int value = tens * 10;
    if (!group.isPublic.trimmed().isEmpty() && TextToBool(group.isPublic.trimmed()))
        value += 1;
    if (user.isEmpty())
        return value;
    // Letter case is ignored as the login and the database ignore it: an account is one name
    // whatever its case, and the group list already shows a group to its creator and permitted
    // users by a case-blind test, so an exact test here would list a user's own group to him
    // and refuse him its rights. Still whole names: "{op} " is not "{op}".
    const QString braced = AsciiUpper(u'{' + user + u'}');
    if (AsciiUpper(group.permitted).contains(braced))
        value += 2;
    if (AsciiUpper(group.creator) == braced)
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
