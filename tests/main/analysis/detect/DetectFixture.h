#pragma once

#include "../../../common/ztaccess/SisServer.h"
#include "../statistics/StatisticsFixture.h"

#include "common/db/Dialect.h"
#include "common/seams/ProgressSink.h"
#include "common/ztaccess/Unit_ZTapi.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <ctime>
#include <optional>

// Values of a day in slots of 10 minutes for a steps signal: `on` in the given slots, else 0.
inline std::string DaySlots(std::initializer_list<std::pair<int, int>> onRanges)
{
    std::string values;
    for (int slot = 0; slot < 144; ++slot) {
        bool on = false;
        for (auto [from, to] : onRanges)
            on = on || (slot >= from && slot < to);
        values += (slot ? "," : "") + std::string(on ? "1" : "0");
    }
    return values;
}

// Asks to stop once the bar has been stepped `steps` times.
class StopAfterSteps : public zendrik::SilentProgress
{
public:
    explicit StopAfterSteps(int steps)
        : left(steps)
    {
    }
    void stepIt() override
    {
        SilentProgress::stepIt();
        stop = --left <= 0;
    }
    int left;
};

// A group G1 on a simulated server whose signals are laid out on UTC times of 2024-01-01:
// V is 5, 15, 5, -5, 5, 5 in steps of 10 minutes every hour (high from :10 to :20, low from
// :30 to :40); D switches from 15 straight to -5 at :20; C is 0 in the first half of every hour
// and 1 in the second; R runs 08:00-10:00, 14:00-15:00 and 15:10-16:00 every day; ON always.
// Team 乙 works until 00:15 and 甲 from 00:15 to 12:15.
class DetectTest : public StatisticsTest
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
        const std::string points
            = "point W3.U1.V type=4 signal=steps values=5,15,5,-5,5,5 period=600\n"
              "point W3.U1.D type=4 signal=steps values=5,15,-5,5,5,5 period=600\n"
              "point W3.U1.C type=4 signal=steps values=0,1 period=1800\n"
              "point W3.U1.R type=4 signal=steps period=600 values="
            + DaySlots({ { 48, 60 }, { 84, 90 }, { 91, 96 } })
            + "\npoint W3.U1.ON type=4 signal=constant value=1\n";
        server = StartSisServer(points);
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        session.setGroup("G1", "一组");
        data->SetServerClock([this] { return now; });
        notes->clear();
    }

    void prepare() override
    {
        makeGroup("G1", "一组");
        addTwoShifts("G1");
    }
    QString preparedStage() const override { return QStringLiteral("G1+two shifts"); }

    void addIndicator(int order, int cls, const QString &name, const QString &formula,
        std::optional<double> low, std::optional<double> high, const QString &condition = {},
        std::optional<double> conditionMin = {})
    {
        const QString purpose = cls == 0 ? "公用" : cls < 210 ? "超标台账" : "运行记录";
        exec("G1", 2,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称],[单位],"
            "[统计方法],[低超标值],[高超标值],[条件计算],[条件下限]) Values "
            "(?,?,?,?,?,?,?,?,?,?,?)",
            { order, purpose, cls, formula, name, "MW", cls == 0 ? "平均值" : "",
                low ? QVariant(*low) : QVariant(), high ? QVariant(*high) : QVariant(), condition,
                conditionMin ? QVariant(*conditionMin) : QVariant() });
    }

    // Rows of a main-database statement, each as its cells' text ("" for NULL, times "hh:mm",
    // reals to 6 digits).
    std::vector<QStringList> rows(const QString &sql)
    {
        zendrik::DbConnection c(data->BuildConnectionString("G1", 2, 0));
        QSqlQuery q = zendrik::NewQuery(c);
        EXPECT_TRUE(zendrik::ExecQuery(q, sql)) << sql.toStdString();
        std::vector<QStringList> out;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                const QDateTime t = zendrik::SqlDateTimeValue(v);
                cells << (v.isNull()                      ? QString()
                        : v.typeId() == QMetaType::Double ? QString::number(v.toDouble())
                        : t.isValid()                     ? t.toString("hh:mm")
                                                          : v.toString());
            }
            out.push_back(cells);
        }
        return out;
    }

    static QDateTime day(const char *time)
    {
        return at((std::string("2024-01-01 ") + time).c_str());
    }

    QDateTime now = QDateTime(QDate(2024, 1, 3), QTime(0, 0));
    std::unique_ptr<rtdbsim::Server> server;
    zendrik::SilentProgress progress;
};
