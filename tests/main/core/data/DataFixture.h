/*
 * Test fixture that extends ConfigDatabaseTest with helpers that set the server login in the
 * program ini, create more databases on the sandbox server, and insert group rows into
 * SetZendrikBase. Each helper uses ASSERT, so a failure records a fatal error and returns from the
 * helper, not from the calling test.
 */
#pragma once

#include "support/ConfigDatabaseFixture.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"

#include <QDir>

// The configuration database of ConfigDatabaseTest with groups added as bare rows, and
// further databases made on demand.
class DataTest : public ConfigDatabaseTest
{
protected:
    // The key is written under the SQLServerLogin section at program level; the data module only
    // sees the change once its configuration connection is reset.
    void login(const QString &key, const QString &value)
    {
        ASSERT_TRUE(
            zendrik::WriteConfigValue("SQLServerLogin", key, value, zendrik::IniWhere::Program));
    }
    // `script` runs in the new database with the administrative login.
    void createDatabase(const QString &name, const QString &script = {})
    {
        QString error;
        ASSERT_TRUE(
            zendrik::DialectForEngine(engine())->createDatabase(sandbox.server(), name, {}, &error))
            << error.toStdString();
        // An empty script skips execution; on failure the collected notes become the message.
        if (!script.isEmpty()) {
            ASSERT_TRUE(zendrik::ExecuteSQLScript(connectionTo(name), script))
                << notes->texts().join('\n').toStdString();
        }
    }
    void addGroup(const QString &id, const QString &description, bool inUse, bool isPublic,
        const QString &creator = {}, const QString &permitted = {})
    {
        zendrik::DbConnection &config = data->ADOConnection_Config();
        QString error;
        // The ninth column is filled with an empty literal. The main and assist database names are
        // derived from the id, so "G1" gives "G1Main" and "G1Assist", and the two flags are stored
        // as 1 or 0.
        ASSERT_TRUE(
            zendrik::ExecuteSQL(config, "insert into [SetZendrikBase] values (?,?,?,?,?,?,?,?,'')",
                { id, description, id + "Main", id + "Assist", inUse ? 1 : 0, isPublic ? 1 : 0,
                    creator, permitted },
                &error))
            << error.toStdString();
    }
};
