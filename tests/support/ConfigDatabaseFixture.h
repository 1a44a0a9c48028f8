#pragma once

#include "common/db/ConnectionString.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "support/ChildScenario.h"
#include "support/TestEngines.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A program folder of its own whose Config.ini names a configuration database made from the
// engine's shipped SQLCode.zdr, a data module on it, and a notifier that records what was said.
// SQLite unless the test runs OnEachEngine<its fixture>; with PostgreSQL the databases are
// schemas of a database of the test's own on the test server.
class ConfigDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zendrik::platform::setProgramFolder(dir.path());
        notes = std::make_shared<zendrik::RecordingNotifier>();
        zendrik::setNotifier(notes);
        if (const QString why = sandbox.setUp(engine(), dir.path(), true, preparedStage());
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(zendrik::programconfig::setSQLServerLogin(engine(), sandbox.serverName(),
            "Zendrik", zendrik::testing::kTestAdminPassword, zendrik::testing::kTestUserPassword,
            dir.path() + "/"));
        if (!sandbox.restored()) {
            ASSERT_EQ(zendrik::CreateConfigDatabase(ComposeConnectionString(sandbox.server()),
                          zendrik::testing::TemplateFileOf(engine()), dir.path(), "Zendrik")
                          .toStdString(),
                "")
                << notes->texts().join("\n").toStdString();
        }
        data = std::make_unique<zendrik::TDataModule_Data>(session);
        data->ResetConfigConnection();
        if (!sandbox.restored() && !preparedStage().isEmpty()) {
            prepare();
            if (HasFatalFailure())
                return;
            // Nothing may stay connected to what is kept.
            data.reset();
            sandbox.keep();
            data = std::make_unique<zendrik::TDataModule_Data>(session);
            data->ResetConfigConnection();
        }
        notes->clear();
    }
    void TearDown() override
    {
        data.reset();
        zendrik::setNotifier(nullptr);
        zendrik::platform::setProgramFolder({});
    }

    virtual QString engine() const { return zendrik::testing::kSQLite; }
    // What a fixture makes beyond the configuration database before every test, once per test
    // run: the tests after the first start from a copy. It only changes the databases, and
    // preparedStage() names it (empty: everything is made for each test).
    virtual void prepare() { }
    virtual QString preparedStage() const { return QStringLiteral("config"); }
    // The administrative login's connection to `database`, no other attached.
    QString connectionTo(const QString &database) const
    {
        return ComposeConnectionString(sandbox.server(database));
    }

    QTemporaryDir dir;
    zendrik::testing::EngineSandbox sandbox;
    zendrik::Session session;
    std::shared_ptr<zendrik::RecordingNotifier> notes;
    std::unique_ptr<zendrik::TDataModule_Data> data;
};

// Another workstation in a child process of a test (ZENDRIK_CHILD_SCENARIO): the program
// folder of the test that started it, whose Config.ini names the databases and the real-time
// server, and a data module of its own on the group.
struct ChildWorkstation {
    explicit ChildWorkstation(const std::string &programFolder, const QString &group = "G1",
        const QString &description = QStringLiteral("一组"))
    {
        zendrik::platform::setProgramFolder(QString::fromStdString(programFolder));
        zendrik::setNotifier(notes);
        session.setGroup(group, description);
        data = std::make_unique<zendrik::TDataModule_Data>(session);
        data->ResetConfigConnection();
    }

    zendrik::Session session;
    std::shared_ptr<zendrik::RecordingNotifier> notes
        = std::make_shared<zendrik::RecordingNotifier>();
    std::unique_ptr<zendrik::TDataModule_Data> data;
};
