/*
 * Reads and writes two Config.ini files, the program-wide one in the program folder and the
 * per-user one in the user folder, and each function builds a fresh IniFile from the path it
 * needs. programconfig holds the data source, server login, shared group, maintenance flag and
 * outside programs; userconfig holds window layout, group and menu choices, remembered logins and
 * per-group values. Writes that carry secrets first pass KeepConfigIniPrivate, so a file that
 * stays more open than its sharing allows is never given them. Passwords are stored through
 * EncodeText and read back through DecodeText, and the statement time limit is clamped to the
 * bounds in UserStatements.h.
 */
#include "common/ini/Config.h"

#include "common/db/UserStatements.h"
#include "common/ini/IniDamage.h"
#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>
#include <sys/stat.h>

namespace zendrik
{

// The user path is empty when there is no user folder; KeepConfigIniPrivate then answers false and
// SetAsideDamagedFile does nothing.
QString GetIniFileName(IniWhere where)
{
    if (where == IniWhere::Program)
        return platform::programFile(QStringLiteral("Config.ini"));
    const QString folder = platform::userFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Config.ini");
}

IniFile ConfigIniFile(IniWhere where)
{
    return IniFile(GetIniFileName(where), IniFile::OwnerOnly);
}

QString ReadConfigValue(
    const QString &section, const QString &ident, const QString &def, IniWhere where)
{
    return ConfigIniFile(where).readString(section, ident, def);
}

bool WriteConfigValue(
    const QString &section, const QString &ident, const QString &value, IniWhere where)
{
    return ConfigIniFile(where).writeString(section, ident, value);
}

// True when secrets may be written to the file. If sharing cannot be applied, it still passes when
// no permission bit lies outside sharing.fileMode: with a fileMode of 0600, a file at 0640 leaves
// 0040 and fails, while one at 0600 passes.
bool KeepConfigIniPrivate(IniWhere where)
{
    const QString path = GetIniFileName(where);
    if (path.isEmpty())
        return false;
    // A folder in its place, or nothing yet: the write itself fails or makes it owner-only.
    if (!QFileInfo(path).isFile())
        return true;
    // Only the program file follows the shared group; the user file is held to a
    // default-constructed FileSharing.
    const platform::FileSharing sharing
        = where == IniWhere::Program ? programconfig::fileSharing() : platform::FileSharing {};
    if (platform::ApplyFileSharing(path, false, sharing))
        return true;
    // Not ours to change, but no more open than it should be.
    struct stat st {
    };
    // A file that cannot be stat'ed counts as not private.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0
        && (st.st_mode & 0777 & ~sharing.fileMode) == 0;
}

bool WriteSecretConfigValue(
    const QString &section, const QString &ident, const QString &value, IniWhere where)
{
    return KeepConfigIniPrivate(where) && WriteConfigValue(section, ident, value, where);
}

namespace
{

IniFile programIni()
{
    return ConfigIniFile(IniWhere::Program);
}

IniFile userIni()
{
    return ConfigIniFile(IniWhere::User);
}

QString readProgram(const char *section, const char *key, const QString &def = QString())
{
    return programIni().readString(section, key, def);
}

IniEntries readEntries(IniWhere where)
{
    IniFile file = ConfigIniFile(where);
    IniEntries out;
    for (const QString &key : file.keys(ini::OutProgram))
        out.append({ key, file.readString(ini::OutProgram, key, QString()) });
    return out;
}

// Erasing the whole section first means an entry left out of `entries` is gone afterwards; if the
// erase fails, nothing is written.
bool writeEntries(IniWhere where, const IniEntries &entries)
{
    IniFile file = ConfigIniFile(where);
    if (!file.eraseSection(ini::OutProgram))
        return false;
    // An entry the file cannot hold must not cost the ones after it.
    bool ok = true;
    // The write sits left of `&& ok`, so it still runs after an earlier write has failed.
    for (const auto &[key, value] : entries)
        ok = file.writeString(ini::OutProgram, key, value) && ok;
    return ok;
}

} // namespace

namespace programconfig
{

QString server()
{
    return readProgram(ini::DataSource, ini::Server, ini::BuiltInHost);
}

int port()
{
    return programIni().readInt(ini::DataSource, ini::Port, ini::DefaultPort);
}

int timeout()
{
    return programIni().readInt(ini::DataSource, ini::Timeout, ini::DefaultTimeout);
}

QString sisUserName()
{
    return readProgram(ini::DataSource, ini::SISUserName);
}

QString sisPassword()
{
    return DecodeText(readProgram(ini::DataSource, ini::SISPassWord));
}

// Writes stop at the first failure, so keys before it stay written and those after it keep their
// old values.
bool setDataSource(
    const QString &server, int port, int timeout, const QString &user, const QString &password)
{
    IniFile file = programIni();
    return KeepConfigIniPrivate(IniWhere::Program)
        && file.writeString(ini::DataSource, ini::Server, server)
        && file.writeInt(ini::DataSource, ini::Port, port)
        && file.writeInt(ini::DataSource, ini::Timeout, timeout)
        && file.writeString(ini::DataSource, ini::SISUserName, user)
        && file.writeString(ini::DataSource, ini::SISPassWord, EncodeText(password));
}

QString engine()
{
    return readProgram(ini::SQLServerLogin, ini::Engine, ini::DefaultEngine);
}

QString serverName(const QString &def)
{
    return readProgram(ini::SQLServerLogin, ini::ServerName, def);
}

QString setDataBase()
{
    return readProgram(ini::SQLServerLogin, ini::SetDataBase);
}

QString sqlAdminPassword()
{
    return DecodeText(readProgram(ini::SQLServerLogin, ini::SQLAdminPW));
}

QString sqlUserPassword()
{
    return DecodeText(readProgram(ini::SQLServerLogin, ini::SQLPassWord));
}

QString dataBaseDir()
{
    return readProgram(ini::SQLServerLogin, ini::DataBaseDir);
}

// Reads StatementTimeLimit and clamps it. Traced: "30" gives 30; "0" is below and gives 1;
// "99999999999999999999" matches the pattern but does not fit, has no '-', so it is above and
// gives 86400; with a leading '-' it is below and gives 1; "abc" gives 60 with a warning; empty or
// absent gives 60 silently.
int statementTimeLimit()
{
    const QString text = readProgram(ini::SQLServerLogin, ini::StatementTimeLimit).trimmed();
    // The pattern is needed because toLongLong's `fits` flag alone cannot tell an overlong number
    // from text that is no number.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    bool fits = false;
    const qint64 read = text.toLongLong(&fits);
    const bool number = whole.match(text).hasMatch();
    // When the number does not fit in 64 bits, only its sign tells which bound it passed.
    const bool below = number && (fits ? read < kMinStatementTimeLimit : text.startsWith(u'-'));
    const bool above = number && !below && (!fits || read > kMaxStatementTimeLimit);
    // A value that is no number is as wrong as one out of range and is said alike; only a key
    // left out or empty takes the default without a word.
    const bool garbled = !number && !text.isEmpty();
    const int seconds = garbled ? kDefaultStatementTimeLimit
        : below                 ? kMinStatementTimeLimit
                                : kMaxStatementTimeLimit;
    // A value outside the bounds is said once, not at every statement, until it changes.
    static std::mutex mutex;
    static QString told;
    {
        std::lock_guard lock(mutex);
        // A good value clears `told`, so a bad value put back later is warned about again.
        if (!below && !above && !garbled) {
            told.clear();
            return number ? int(read) : kDefaultStatementTimeLimit;
        }
        if (told == text)
            return seconds;
        told = text;
    }
    // The warning is given outside the lock, so a slow notifier does not hold up other threads
    // reading the limit.
    notifier().warning(
        QStringLiteral("程序目录 Config.ini 的 [SQLServerLogin] 节中 StatementTimeLimit=%1 不是 %2 "
                       "至 %3 秒（一天）之间的整数，查询的时间限制按 %4 秒执行。请在 Config.ini 中"
                       "把 StatementTimeLimit 改为此范围内的秒数。")
            .arg(text)
            .arg(kMinStatementTimeLimit)
            .arg(kMaxStatementTimeLimit)
            .arg(seconds));
    return seconds;
}

// Like setDataSource: privacy first, then each key in order, stopping at the first failed write.
bool setSQLServerLogin(const QString &engine, const QString &serverName, const QString &setDataBase,
    const QString &adminPassword, const QString &userPassword, const QString &dataBaseDir)
{
    IniFile file = programIni();
    return KeepConfigIniPrivate(IniWhere::Program)
        && file.writeString(ini::SQLServerLogin, ini::Engine, engine)
        && file.writeString(ini::SQLServerLogin, ini::ServerName, serverName)
        && file.writeString(ini::SQLServerLogin, ini::SetDataBase, setDataBase)
        && file.writeString(ini::SQLServerLogin, ini::SQLAdminPW, EncodeText(adminPassword))
        && file.writeString(ini::SQLServerLogin, ini::SQLPassWord, EncodeText(userPassword))
        && file.writeString(ini::SQLServerLogin, ini::DataBaseDir, dataBaseDir);
}

QString sharedGroup()
{
    return readProgram(ini::SQLServerLogin, ini::SharedGroup).trimmed();
}

// FileSharingFor checks the group first, and any reason it gives refuses the change with nothing
// written. `error` is always set, so it is cleared on success. The trimmed group is stored, and
// sharing is then reapplied to the program file.
bool setSharedGroup(const QString &group, QString *error)
{
    QString why;
    const platform::FileSharing sharing = platform::FileSharingFor(group, &why);
    if (error)
        *error = why;
    if (!why.isEmpty())
        return false;
    return programIni().writeString(ini::SQLServerLogin, ini::SharedGroup, group.trimmed())
        && platform::ApplyFileSharing(GetIniFileName(IniWhere::Program), false, sharing);
}

platform::FileSharing fileSharing()
{
    return platform::FileSharingFor(sharedGroup());
}

bool maintain()
{
    return programIni().readBool(ini::Maintain, ini::Maintain, false);
}

IniEntries outPrograms()
{
    return readEntries(IniWhere::Program);
}

bool setOutPrograms(const IniEntries &entries)
{
    return writeEntries(IniWhere::Program, entries);
}

} // namespace programconfig

namespace userconfig
{

// Moves a damaged user Config.ini aside so the program can start on defaults. The new name is the
// path plus ".damaged-" and a timestamp, with "-2", "-3" and so on appended while that name is
// taken. Returns the new name; it is empty when the file is undamaged, when there is no user
// folder, or when the rename failed, which is reported as an error.
QString SetAsideDamagedFile()
{
    const QString path = GetIniFileName(IniWhere::User);
    const QString damage = path.isEmpty() ? QString() : IniFileDamage(path);
    if (damage.isEmpty())
        return {};
    const QString stamped = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = stamped;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stamped + u'-' + QString::number(n);
    QFile file(path);
    if (!file.rename(target)) {
        notifier().error(QStringLiteral("个人设置文件 %1 已损坏（%2），但无法改名移开：%3。"
                                        "请手动删除或改名该文件后再启动程序。")
                             .arg(path, damage, file.errorString()));
        return {};
    }
    notifier().warning(QStringLiteral("个人设置文件 %1 已损坏（%2），已改名为 %3 保留，"
                                      "程序使用默认设置启动。窗口位置、数据组和菜单的选择等"
                                      "个人设置请重新设定；原文件可打开查看或删除。")
                           .arg(path, damage, target));
    return target;
}

int mainFormLeft(int def)
{
    return userIni().readInt(ini::ProgramSet, ini::MainFormLeft, def);
}

int mainFormTop(int def)
{
    return userIni().readInt(ini::ProgramSet, ini::MainFormTop, def);
}

int mainFormWidth(int def)
{
    return userIni().readInt(ini::ProgramSet, ini::MainFormWidth, def);
}

int mainFormHeight(int def)
{
    return userIni().readInt(ini::ProgramSet, ini::MainFormHeight, def);
}

// With no entry, the main window state is 0, while the MDI state in mdiFormState is 1.
int mainFormState()
{
    return userIni().readInt(ini::ProgramSet, ini::MainFormState, 0);
}

QString selectGroup()
{
    return userIni().readString(ini::ProgramSet, ini::SelectGroup, QString());
}

// Writes stop at the first failure, so a layout may be saved only in part.
bool saveMainForm(int state, int left, int top, int width, int height, const QString &selectGroup)
{
    IniFile file = userIni();
    return file.writeInt(ini::ProgramSet, ini::MainFormState, state)
        && file.writeInt(ini::ProgramSet, ini::MainFormLeft, left)
        && file.writeInt(ini::ProgramSet, ini::MainFormTop, top)
        && file.writeInt(ini::ProgramSet, ini::MainFormWidth, width)
        && file.writeInt(ini::ProgramSet, ini::MainFormHeight, height)
        && file.writeString(ini::ProgramSet, ini::SelectGroup, selectGroup);
}

int mdiFormState()
{
    return userIni().readInt(ini::ProgramSet, ini::MDIFormState, 1);
}

bool setMdiFormState(int state)
{
    return userIni().writeInt(ini::ProgramSet, ini::MDIFormState, state);
}

// A group or menu item with no entry counts as in use.
bool useGroup(const QString &description)
{
    return userIni().readBool(ini::UseGroup, description, true);
}

bool setUseGroup(const QString &description, bool use)
{
    return userIni().writeBool(ini::UseGroup, description, use);
}

// Description "A" and item "B" give "{A}.B"; the braces keep the description apart from the item.
QString useMenuKey(const QString &description, const QString &menuItem)
{
    return u'{' + description + QStringLiteral("}.") + menuItem;
}

bool useMenu(const QString &description, const QString &menuItem)
{
    return userIni().readBool(ini::UseMenu, useMenuKey(description, menuItem), true);
}

bool setUseMenu(const QString &description, const QString &menuItem, bool use)
{
    return userIni().writeBool(ini::UseMenu, useMenuKey(description, menuItem), use);
}

QStringList rememberedLogins()
{
    return userIni().keys(ini::User);
}

QString rememberedLogin(const QString &name)
{
    return userIni().readString(ini::User, name, QString());
}

bool forgetLogin(const QString &name)
{
    return userIni().deleteKey(ini::User, name);
}

// The token is written only after the file is kept private and the old key is deleted; if either
// step fails, nothing new is written.
bool rememberLogin(const QString &name, const QString &token)
{
    IniFile file = userIni();
    return KeepConfigIniPrivate(IniWhere::User) && file.deleteKey(ini::User, name)
        && file.writeString(ini::User, name, token);
}

IniEntries outPrograms()
{
    return readEntries(IniWhere::User);
}

bool setOutPrograms(const IniEntries &entries)
{
    return writeEntries(IniWhere::User, entries);
}

QString groupValue(const QString &section, const QString &key, const QString &def)
{
    return userIni().readString(section, key, def);
}

bool setGroupValue(const QString &section, const QString &key, const QString &value)
{
    return userIni().writeString(section, key, value);
}

// Group id "G1" gives the key "G1TimeShow".
QString contestTimeShowKey(const QString &groupId)
{
    return groupId + QStringLiteral("TimeShow");
}

} // namespace userconfig

} // namespace zendrik
