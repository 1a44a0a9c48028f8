#include "common/db/ConnectionString.h"
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"
#include "setup/Unit_DataSourcePW.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

class DataSourcePWTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::setProgramFolder(dir.path());
        setNotifier(recorder);
    }
    void TearDown() override
    {
        platform::setProgramFolder(QString());
        setNotifier(nullptr);
    }
    static void keep(const char *key, const QString &password)
    {
        ASSERT_TRUE(WriteConfigValue(ini::SQLServerLogin, QString::fromLatin1(key),
            EncodeText(password), IniWhere::Program));
    }
    static QString kept(const char *key)
    {
        return DecodeText(
            ReadConfigValue(ini::SQLServerLogin, QString::fromLatin1(key), {}, IniWhere::Program));
    }
    // Fills the password rows and presses OK; true when the dialog closed with OK.
    bool enter(
        TForm_DataSourcePW &form, const QString &oldPw, const QString &newPw, const QString &rePw)
    {
        recorder->clear();
        form.Edit_OldPW->setText(oldPw);
        form.Edit_NewPW->setText(newPw);
        form.Edit_RePW->setText(rePw);
        form.Button_EnterClick();
        return form.result() == QDialog::Accepted;
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingNotifier> recorder = std::make_shared<RecordingNotifier>();
    ConfigIniLogins logins;
};

} // namespace

TEST_F(DataSourcePWTest, CreatesAMissingLoginAfterItsChecks)
{
    TForm_DataSourcePW unnamed(nullptr, {}, {}, {}, logins);
    EXPECT_FALSE(unnamed.changeMode());
    EXPECT_EQ(unnamed.windowTitle(), QStringLiteral("创建登录名"));
    EXPECT_FALSE(unnamed.Edit_UserName->isReadOnly());
    EXPECT_FALSE(enter(unnamed, {}, "pw", "pw"));
    EXPECT_EQ(recorder->texts(), (QStringList { "登录名不能为空！", "创建登录名错误！" }));

    TForm_DataSourcePW form(nullptr, kRestrictedLogin, "Zendrik", dir.path(), logins);
    EXPECT_FALSE(form.changeMode());
    EXPECT_TRUE(form.Edit_UserName->isReadOnly());
    EXPECT_FALSE(enter(form, {}, "pw", "pW"));
    EXPECT_EQ(recorder->texts(), QStringList { "密码验证错误！" });
    EXPECT_FALSE(logins.loginExists(kRestrictedLogin));

    EXPECT_TRUE(enter(form, {}, "新pw", "新pw"));
    EXPECT_EQ(recorder->texts(), QStringList { "登录名创建成功！" });
    EXPECT_EQ(form.newPassword(), QStringLiteral("新pw"));
    EXPECT_EQ(kept(ini::SQLPassWord), QStringLiteral("新pw"));
    EXPECT_FALSE(logins.loginExists(kAdminLogin));
}

TEST_F(DataSourcePWTest, ChangesAPasswordOnlyWithTheOldOne)
{
    keep(ini::SQLAdminPW, "old");
    TForm_DataSourcePW form(nullptr, kAdminLogin, {}, dir.path(), logins);
    ASSERT_TRUE(form.changeMode());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("更改密码"));

    EXPECT_FALSE(enter(form, "old", "new", "neW"));
    EXPECT_EQ(recorder->texts(), QStringList { "密码验证错误！" });
    EXPECT_FALSE(enter(form, "wrong", "new", "new"));
    EXPECT_EQ(recorder->texts(), QStringList { "原登录名或密码错误！" });
    EXPECT_EQ(kept(ini::SQLAdminPW), QStringLiteral("old"));

    // An empty new password with an empty confirmation is a password like any other.
    EXPECT_TRUE(enter(form, "old", {}, {}));
    EXPECT_EQ(recorder->texts(), QStringList { "修改密码成功！" });
    EXPECT_TRUE(logins.loginExists(kAdminLogin));
    EXPECT_TRUE(logins.loginTest(dir.path(), {}, kAdminLogin, {}));
    EXPECT_FALSE(logins.loginTest(dir.path(), {}, kAdminLogin, "old"));
}
