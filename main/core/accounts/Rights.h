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

// Whether two user names are one account: ASCII letters compared without regard to case,
// nothing else folded. Every test of a creator or a permitted user goes through it.
bool SameUserName(const QString &a, const QString &b);
// "{" + name + "}", as creators and permitted users are stored.
QString BracedName(const QString &name);
// The name without its first and last character (the braces of a stored creator).
QString UnbracedName(const QString &stored);
// Whether the stored creator is exactly `user` in braces (the case of its letters aside).
bool IsCreator(const QString &creator, const QString &user);
// Whether `names` (a run of braced names, the permitted users) holds `name`; whole names only.
bool HasBracedName(const QString &names, const QString &name);
// Whether `names` ("name|name|...", the recorders of a ledger row) holds `name`; whole names
// only, and nobody logged in is in no list.
bool HasListedName(const QString &names, const QString &name);

// `rights` rounded down to tens, + 1 for a public group, + 2 when `user` is among the permitted
// users, + 4 when `user` is the creator. Nobody logged in gets no user bits.
int GroupRightsValue(int rights, const GroupRightsRow &group, const QString &user);

// The group's row read from SetZendrikBase; all empty when it cannot be read.
GroupRightsRow ReadGroupRights(TDataModule_Data &data, const QString &groupId);

} // namespace zendrik
