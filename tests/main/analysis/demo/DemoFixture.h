#pragma once

#include "../../../common/ztaccess/SisServer.h"
#include "../statistics/StatisticsFixture.h"

#include "DemoGroup.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "support/TestEngines.h"

#include <QFile>
#include <cmath>

// The demo group "Demo" as zendrik-makedemo makes it, served by the demo plant's point file,
// with the server clock fixed at `now`, on the engine that is the test's parameter.
class DemoGroupTest : public zendrik::testing::OnEachEngine<GroupWindowTest>
{
protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        now = at("2024-03-10 10:30:00");
        session.setGroup("Demo", "演示数据组");
        session.setRights(80);
        session.setUnattended(true);
        QFile points(QStringLiteral(ZENDRIK_SOURCE_DIR "/rtdb-sim/demo-points.txt"));
        ASSERT_TRUE(points.open(QIODevice::ReadOnly));
        server = StartSisServer(points.readAll().toStdString());
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
    }
    void prepare() override
    {
        GroupWindowTest::prepare();
        makeGroup("Demo", "演示数据组");
        QString error;
        ASSERT_TRUE(zendrik::demo::MakeDemoDefinitions(*data, "Demo", error))
            << error.toStdString();
    }
    QString preparedStage() const override { return QStringLiteral("G1+Demo"); }
    // Rows of one of the group's tables.
    int rows(int kind, const QString &where = {})
    {
        return count("Demo", zendrik::GroupTableInAssistDatabase(kind) ? 3 : 2,
            " Select 1 From " + zendrik::GroupTableName("Demo", kind)
                + (where.isEmpty() ? QString() : " Where " + where));
    }

    // A number from one of the group's tables, rounded to three places.
    double number(int kind, const QString &value, const QString &where)
    {
        QVariant v;
        EXPECT_TRUE(zendrik::QueryScalar(data->BuildConnectionString("Demo",
                                             zendrik::GroupTableInAssistDatabase(kind) ? 3 : 2, 0),
            " Select " + value + " From " + zendrik::GroupTableName("Demo", kind) + " Where "
                + where,
            v))
            << value.toStdString() << " Where " << where.toStdString();
        return std::round(v.toDouble() * 1000) / 1000;
    }

    std::unique_ptr<rtdbsim::Server> server;
};
