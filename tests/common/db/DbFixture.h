/*
 * A Google Test fixture that gives each test a fresh temporary directory as the data source and
 * installs a recording notifier, so that messages from the SQL helpers can be shown when an
 * assertion fails. SetUp must run before any helper, because it fills notes. server describes a
 * login to the directory with a chosen database and user. connection turns that into a connection
 * string, with an optional attached database. create makes a database through the dialect and then
 * runs an optional script on it. scalar reads one value through QueryScalar.
 */
#pragma once

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A data folder in a temporary directory with a recording notifier.
class DbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        notes = std::make_shared<zendrik::RecordingNotifier>();
        // The notifier is installed globally, so ExecuteSQLScript's messages land in notes and
        // create can print them.
        zendrik::setNotifier(notes);
    }

    zendrik::ConnectionInfo server(
        const QString &database = {}, const QString &user = zendrik::kAdminLogin) const
    {
        zendrik::ConnectionInfo info;
        info.dataSource = dir.path();
        info.userId = user;
        info.database = database;
        return info;
    }
    QString connection(const QString &database, const QString &user = zendrik::kAdminLogin,
        const QString &attach = {}) const
    {
        zendrik::ConnectionInfo info = server(database, user);
        info.attach = attach;
        return zendrik::ComposeConnectionString(info);
    }
    void create(const QString &database, const QString &script = {})
    {
        QString error;
        ASSERT_TRUE(zendrik::DialectForEngine({})->createDatabase(server(), database, {}, &error))
            << error.toStdString();
        if (!script.isEmpty()) {
            // ExecuteSQLScript only returns a bool, so on failure every recorded notifier text is
            // printed to show why.
            ASSERT_TRUE(zendrik::ExecuteSQLScript(connection(database), script))
                << notes->texts().join('\n').toStdString();
        }
    }
    QVariant scalar(const QString &database, const QString &sql)
    {
        QVariant v;
        // The result of QueryScalar is not checked, so a caller sees only what v holds afterwards.
        zendrik::QueryScalar(connection(database), sql, v);
        return v;
    }

    QTemporaryDir dir;
    std::shared_ptr<zendrik::RecordingNotifier> notes;
};
