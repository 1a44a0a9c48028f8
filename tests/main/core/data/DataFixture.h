#pragma once

#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"
#include "core/Session.h"
#include "core/Unit_Data.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A program folder with its Config.ini, a data folder holding the configuration database
// "Cfg" with a SetZendrikBase table, and a data module over them.
class DataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("prog"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        zendrik::platform::setProgramFolder(dir.filePath("prog"));
        notes = std::make_shared<zendrik::RecordingNotifier>();
        zendrik::setNotifier(notes);
        login("ServerName", dataFolder());
        login("SetDataBase", "Cfg");
        login("SQLAdminPW", zendrik::EncodeText("admin-pw"));
        login("SQLPassWord", zendrik::EncodeText("user-pw"));
        createDatabase("Cfg",
            "CREATE TABLE [SetZendrikBase] ("
            "[数据组] nvarchar(10) COLLATE NOCASE PRIMARY KEY, "
            "[描述] nvarchar(16) COLLATE NOCASE UNIQUE, "
            "[主数据库] nvarchar(32), [辅助数据库] nvarchar(32), [应用] bit, "
            "[公用] bit, [创建者] nvarchar(12), [权限] nvarchar(4000), "
            "[备注] nvarchar(255))");
        data = std::make_unique<zendrik::TDataModule_Data>(session);
        data->ResetConfigConnection();
    }
    void TearDown() override
    {
        data.reset();
        zendrik::platform::setProgramFolder({});
    }

    QString dataFolder() const { return dir.filePath("data"); }
    void login(const QString &key, const QString &value)
    {
        ASSERT_TRUE(
            zendrik::WriteConfigValue("SQLServerLogin", key, value, zendrik::IniWhere::Program));
    }
    void createDatabase(const QString &name, const QString &script = {})
    {
        zendrik::ConnectionInfo server;
        server.dataSource = dataFolder();
        QString error;
        ASSERT_TRUE(zendrik::DialectForEngine({})->createDatabase(server, name, {}, &error))
            << error.toStdString();
        if (!script.isEmpty()) {
            server.database = name;
            ASSERT_TRUE(zendrik::ExecuteSQLScript(zendrik::ComposeConnectionString(server), script))
                << notes->texts().join('\n').toStdString();
        }
    }
    void addGroup(const QString &id, const QString &description, bool inUse, bool isPublic,
        const QString &creator = {}, const QString &permitted = {})
    {
        zendrik::DbConnection &config = data->ADOConnection_Config();
        QString error;
        ASSERT_TRUE(
            zendrik::ExecuteSQL(config, "insert into [SetZendrikBase] values (?,?,?,?,?,?,?,?,'')",
                { id, description, id + "Main", id + "Assist", inUse ? 1 : 0, isPublic ? 1 : 0,
                    creator, permitted },
                &error))
            << error.toStdString();
    }

    QTemporaryDir dir;
    std::shared_ptr<zendrik::RecordingNotifier> notes;
    zendrik::Session session;
    std::unique_ptr<zendrik::TDataModule_Data> data;
};
