#pragma once

#include "common/db/ConnectionString.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "core/Session.h"
#include "core/Unit_Data.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A program folder of its own whose data folder holds a configuration database made from
// sql/sqlite/SQLCode.zdr, a data module on it, and a notifier that records what was said.
class ConfigDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zendrik::platform::setProgramFolder(dir.path());
        notes = std::make_shared<zendrik::RecordingNotifier>();
        zendrik::setNotifier(notes);
        ASSERT_TRUE(zendrik::programconfig::setSQLServerLogin(
            "SQLite", dir.path(), "Zendrik", "", "", dir.path() + "/"));
        zendrik::ConnectionInfo server;
        server.dataSource = dir.path();
        server.userId = zendrik::kAdminLogin;
        ASSERT_EQ(
            zendrik::CreateConfigDatabase(zendrik::ComposeConnectionString(server),
                QStringLiteral(ZENDRIK_SOURCE_DIR "/sql/sqlite/SQLCode.zdr"), dir.path(), "Zendrik")
                .toStdString(),
            "");
        data = std::make_unique<zendrik::TDataModule_Data>(session);
        data->ResetConfigConnection();
        notes->clear();
    }
    void TearDown() override
    {
        data.reset();
        zendrik::setNotifier(nullptr);
        zendrik::platform::setProgramFolder({});
    }

    QTemporaryDir dir;
    zendrik::Session session;
    std::shared_ptr<zendrik::RecordingNotifier> notes;
    std::unique_ptr<zendrik::TDataModule_Data> data;
};
