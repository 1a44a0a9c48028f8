#pragma once

#include "support/ConfigDatabaseFixture.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "core/groups/GroupTables.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

// A program folder whose data folder holds the configuration database made from the stored
// templates, and groups made on demand with their two databases.
class StatisticsTest : public ConfigDatabaseTest
{
protected:
    void makeGroup(const QString &id, const QString &description)
    {
        for (const QString &db : { id + "Main", id + "Assist" }) {
            ASSERT_TRUE(zendrik::RunDatabaseCode(*data, "CreateDataBase", db, {}));
            ASSERT_TRUE(zendrik::RunDatabaseCode(*data, "SetDataBase", db, {}));
        }
        QString error;
        ASSERT_TRUE(zendrik::ExecuteSQL(data->ADOConnection_Config(),
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库]) "
            "Values (?,?,?,?)",
            { id, description, id + "Main", id + "Assist" }, &error))
            << error.toStdString();
        ASSERT_TRUE(zendrik::CreateGroupTables(*data, id, id + "Main", id + "Assist"))
            << notes->texts().join("\n").toStdString();
    }
    void addColumns(const QString &group, int kind, const QStringList &names)
    {
        ASSERT_TRUE(zendrik::AddMissingRealColumns(*data, group, kind, names))
            << notes->texts().join("\n").toStdString();
    }
    // Runs a statement with the program's own login on a database of the group.
    void exec(
        const QString &group, int column, const QString &sql, const zendrik::SqlParams &params = {})
    {
        zendrik::DbConnection c(data->BuildConnectionString(group, column, 0));
        QString error;
        ASSERT_TRUE(zendrik::ExecuteSQL(c, sql, params, &error))
            << sql.toStdString() << ": " << error.toStdString();
    }
    // Team 甲 on duty from 00:15 to 12:15 and 乙 for the rest of every day.
    void addTwoShifts(const QString &group)
    {
        exec(group, 2,
            "Insert Into [" + group
                + "_ShiftList] Values "
                  "(1,'甲','白班','2024-01-01 00:15:00','2024-01-01 12:15:00'),"
                  "(2,'乙','夜班','2024-01-01 12:15:00','2024-01-02 00:15:00')");
    }
    int count(const QString &group, int column, const QString &sql)
    {
        return zendrik::QueryRecordCount(data->BuildConnectionString(group, column, 0), sql);
    }

    static QDateTime at(const char *text)
    {
        return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd hh:mm:ss");
    }
};

// A group G1 ("一组") with its tables, the current group, on UTC times.
class UtcGroupTest : public StatisticsTest
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session.setGroup("G1", "一组");
    }
    void prepare() override { makeGroup("G1", "一组"); }
    QString preparedStage() const override { return QStringLiteral("G1"); }
};

// G1 with 甲 on the day shift from 08:00 and 乙 on the night shift from 20:00, the server clock
// at 2024-02-01: what the report generation tests start from.
class ReportGroupTest : public UtcGroupTest
{
protected:
    void SetUp() override
    {
        UtcGroupTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        data->SetServerClock([] { return at("2024-02-01 00:00:00"); });
        exec("G1", zendrik::GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
            "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    }
};

// G1 with the server clock fixed at `now`, a per-user folder of its own and a user who may
// edit: what the tests of group windows start from.
class GroupWindowTest : public UtcGroupTest
{
protected:
    void SetUp() override
    {
        UtcGroupTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        session.setUserName("tester");
        session.setRights(24);
        data->SetServerClock([this] { return now; });
    }

    QDateTime now;
};
