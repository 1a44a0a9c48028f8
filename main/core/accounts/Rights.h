#pragma once

#include <QString>

namespace zendrik
{

class TDataModule_Data;

// What a group row says about one user.
struct GroupRightsRow {
    QString isPublic; // 公用, as text; empty reads as false
    QString creator; // 创建者, "{name}"
    QString permitted; // 权限, a run of "{name}"
};

// The level of a program account or Windows identity login.
constexpr int UserLevelOfClass(int userClass)
{
    return userClass * 10;
}
// Levels at and above this come only from a server login; below it the configuration
// connection goes back to the program's own login.
inline constexpr int kServerLoginLevel = 70;

// `rights` rounded down to tens, + 1 for a public group, + 2 when "{user}" occurs in the
// permitted users, + 4 when the creator is "{user}" (names compared without regard to the case
// of ASCII letters). Nobody logged in gets no user bits.
int GroupRightsValue(int rights, const GroupRightsRow &group, const QString &user);

// The group's row read from SetZendrikBase; all empty when it cannot be read.
GroupRightsRow ReadGroupRights(TDataModule_Data &data, const QString &groupId);

} // namespace zendrik
