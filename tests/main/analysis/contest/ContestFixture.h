/*
 * Base fixture for contest tests on group G1. It has three eight-hour shift teams, a fixed server
 * clock and the process time zone set to UTC. prepare builds the group and its roster for the
 * stage preparedStage names. SetUp selects the group and clears the recorded notes. addIndicator
 * inserts TargetSet rows, and contestRows reads G1_Contest back keyed by indicator name.
 */
#pragma once

#include "../../../common/ztaccess/SisServer.h"
#include "../statistics/StatisticsFixture.h"

#include "analysis/contest/ContestRowStore.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <ctime>
#include <map>
#include <optional>

// Group G1 with three shift teams of eight hours from midnight: 甲, 乙, 丙.
class ContestTest : public StatisticsTest
{
public:
    // A Contest row: column name -> value (NULL: empty optional).
    using Row = std::map<QString, std::optional<double>>;

protected:
    // Runs once before the suite. tzset makes the C library take up the new TZ, so local times
    // match the UTC-hour signals.
    static void SetUpTestSuite()
    {
        // The signals are laid out on UTC hours.
        qputenv("TZ", "UTC");
        tzset();
    }
    void SetUp() override
    {
        StatisticsTest::SetUp();
        // Stop when the base skipped or failed, since data may not be usable then.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The server clock sits a month after the tested day.
        data->SetServerClock([] { return at("2024-02-01 00:00:00"); });
        session.setGroup("G1", "一组");
        // Notes from setup are dropped so that tests count only their own.
        notes->clear();
    }

    void prepare() override
    {
        makeGroup("G1", "一组");
        exec("G1", zendrik::GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','一班','2024-01-01 00:00:00','2024-01-01 08:00:00'),"
            "(2,'乙','二班','2024-01-01 08:00:00','2024-01-01 16:00:00'),"
            "(3,'丙','三班','2024-01-01 16:00:00','2024-01-02 00:00:00')");
    }
    QString preparedStage() const override { return QStringLiteral("G1+three shifts"); }

    void addIndicator(int seq, const QString &name, int cls, const QString &formula,
        const QString &method = {}, bool selected = true)
    {
        // Class 0 gets usage 公用 and every other class gets 指标竞赛. The values bind in the listed
        // column order.
        exec("G1", zendrik::GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[主要参数],[用途],[统计过程],[指标计算],"
            "[指标名称],[统计方法]) Values (?,?,?,?,?,?,?)",
            { seq, selected, cls == 0 ? "公用" : "指标竞赛", cls, formula, name, method });
    }

    // Contest rows of the group by 指标名称.
    std::map<QString, Row> contestRows(QStringList *remarks = nullptr)
    {
        std::map<QString, Row> out;
        zendrik::DbConnection c(
            data->BuildConnectionString("G1", zendrik::GroupColumnMainDatabase, 0));
        QSqlQuery q = zendrik::NewQuery(c);
        EXPECT_TRUE(zendrik::ExecQuery(q, "Select * From [G1_Contest] Order By [ID]"));
        while (q.next()) {
            Row row;
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i) {
                const QVariant v = r.value(i);
                bool ok = false;
                const double d = v.toDouble(&ok);
                // NULL and text that is not a number, such as 指标名称, become nullopt. A value of
                // 1.25 stays 1.25.
                row[r.fieldName(i)] = v.isNull() || !ok ? std::nullopt : std::optional(d);
            }
            const QString name = r.value("指标名称").toString();
            // Two rows with one name fail the test, and the later row replaces the earlier one.
            EXPECT_EQ(out.count(name), 0u) << "two rows of " << name.toStdString();
            out[name] = row;
            if (remarks)
                *remarks << r.value("备注").toString();
        }
        return out;
    }

    // The tested period is the single day of 2024-01-01.
    const QDateTime start = at("2024-01-01 00:00:00");
    const QDateTime end = at("2024-01-02 00:00:00");
    zendrik::SilentProgress progress;
};
