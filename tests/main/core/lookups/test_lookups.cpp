/*
 * Tests group and shift-roster lookups. Group lookups and visibility run on each engine through
 * DataTest, with five groups whose names carry LIKE wildcards and brackets. ShiftRoster and
 * RoundServerTime are checked on plain values. Shift lookups read the same twoDayCycle rows from a
 * group's shift list through StatisticsTest. Both engine fixtures return early from SetUp when the
 * engine is skipped.
 */
#include "../../analysis/statistics/StatisticsFixture.h"
#include "../data/DataFixture.h"

#include "common/db/DbMessages.h"
#include "core/Lookups.h"

using namespace zendrik;

class GroupLookups : public zendrik::testing::OnEachEngine<DataTest>
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        if (IsSkipped())
            return;
        // The descriptions begin "a-" to "e-", so sorting by description gives G2, G1, G3, G4, G5.
        // G2 differs from G1 only in the first flag and is left out of every visible list. Creator
        // and permitted names carry %, _ and brackets to show that they are matched literally.
        addGroup("G1", "b-公用", true, true);
        addGroup("G2", "a-已停用", false, true);
        addGroup("G3", "c-私有", true, false, "{a%b}");
        addGroup("G4", "d-授权", true, false, "{other}", "{z}{x_y}{[q]}");
        addGroup("G5", "e-他人", true, false, "{aXb}", "{xzy}{qq}");
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, GroupLookups, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(GroupLookups, GroupInfoLooksUpByDescriptionOrIdWithASecondTry)
{
    EXPECT_EQ(GetGroupInfo(*data, "b-公用", 0), "G1");
    EXPECT_EQ(GetGroupInfo(*data, "G4", 0), "G4"); // column 0 by id, on the second try
    EXPECT_EQ(GetGroupInfo(*data, "g3", 2), "G3Main");
    EXPECT_EQ(GetGroupInfo(*data, "c-私有", 3), "G3Assist"); // by description, second try
    EXPECT_EQ(GetGroupInfo(*data, "G3", 6), "{a%b}");
    EXPECT_EQ(GetGroupInfo(*data, "G2", 4), "0");
    EXPECT_EQ(GetGroupInfo(*data, "Nope", 1), "");
    EXPECT_EQ(GetGroupInfo(*data, "G1", 9), "");
    EXPECT_EQ(GetGroupInfo(*data, "' or 1=1 --", 0), "");

    EXPECT_EQ(GetGroupInfo(*data, {}, 1), "");
    session.setGroup("G5", "e-他人");
    EXPECT_EQ(GetGroupInfo(*data, {}, 1), "e-他人");
}

TEST_P(GroupLookups, GroupListFollowsTheVisibilityRuleWithNamesTakenLiterally)
{
    struct Case {
        const char *user;
        QStringList visible;
    };
    const Case cases[] = {
        { "", { "b-公用" } },
        { "a%b", { "b-公用", "c-私有" } },
        { "x_y", { "b-公用", "d-授权" } },
        { "[q]", { "b-公用", "d-授权" } },
        { "q", { "b-公用" } },
        { "%", { "b-公用" } },
        { "Z", { "b-公用", "d-授权" } },
    };
    for (const Case &c : cases) {
        session.setUserName(c.user);
        EXPECT_EQ(FillGroupList(*data, GroupColumnDescription, false), c.visible) << c.user;
    }
    EXPECT_EQ(
        FillGroupList(*data, GroupColumnId, true), QStringList({ "G2", "G1", "G3", "G4", "G5" }));
}

namespace
{

QDateTime dayAt(int day, int h, int m = 0, int s = 0, int ms = 0)
{
    // Day 0 is 2024-01-01; negative days count backwards from it.
    return QDateTime(QDate(2024, 1, 1).addDays(day), QTime(h, m, s, ms));
}

ShiftRow row(
    std::optional<int> order, const char *team, const char *shift, QDateTime start, QDateTime end)
{
    return { order, QString::fromUtf8(team), QString::fromUtf8(shift), start, end };
}

// Two days, four teams, three shifts a day.
QList<ShiftRow> twoDayCycle()
{
    // The cycle spans 48 hours from dayAt(0, 0). The last two rows carry no order number.
    return { row(1, "A", "夜班", dayAt(0, 0), dayAt(0, 8)),
        row(2, "B", "白班", dayAt(0, 8), dayAt(0, 16)),
        row(3, "C", "中班", dayAt(0, 16), dayAt(1, 0)),
        row(4, "D", "夜班", dayAt(1, 0), dayAt(1, 8)),
        row({}, "A", "白班", dayAt(1, 8), dayAt(1, 16)),
        row({}, "B", "中班", dayAt(1, 16), dayAt(2, 0)) };
}

} // namespace

TEST(ShiftRoster, ShiftAtMapsAnyTimeIntoTheCycle)
{
    const ShiftRoster roster(twoDayCycle());
    struct Case {
        QDateTime time;
        const char *team;
        QDateTime start;
        QDateTime end;
    };
    const Case cases[] = {
        { dayAt(0, 10), "B", dayAt(0, 8), dayAt(0, 16) },
        { dayAt(0, 7, 59, 59, 700), "B", dayAt(0, 8),
            dayAt(0, 16) }, // within half a second: the later
        { dayAt(0, 7, 59, 59, 400), "A", dayAt(0, 0), dayAt(0, 8) },
        { dayAt(1, 23, 59, 59, 700), "B", dayAt(1, 16),
            dayAt(2, 0) }, // before the wrap: still the last
        { dayAt(2, 0), "A", dayAt(2, 0), dayAt(2, 8) },
        { dayAt(2, 0, 0, 0, 400), "A", dayAt(2, 0), dayAt(2, 8) },
        { dayAt(-1, 20), "B", dayAt(-1, 16), dayAt(0, 0) }, // before the first row
        { dayAt(-7, 9), "A", dayAt(-7, 8), dayAt(-7, 16) },
        { dayAt(365, 17, 30), "B", dayAt(365, 16), dayAt(366, 0) },
    };
    for (const Case &c : cases) {
        ShiftAt result;
        ASSERT_TRUE(roster.shiftAt(c.time, result)) << c.time.toString().toStdString();
        EXPECT_EQ(result.team, c.team) << c.time.toString().toStdString();
        EXPECT_EQ(result.startTime, c.start) << c.time.toString().toStdString();
        EXPECT_EQ(result.endTime, c.end) << c.time.toString().toStdString();
    }
}

TEST(ShiftRoster, CyclesWithoutLengthAreRefused)
{
    const QList<QList<ShiftRow>> rosters = {
        {},
        { row(1, "A", "白班", dayAt(0, 8), dayAt(0, 8)) },
        { row(1, "A", "白班", dayAt(0, 8), dayAt(0, 16)),
            row(2, "B", "夜班", dayAt(0, 16), dayAt(0, 8)) },
        { row(1, "A", "白班", dayAt(0, 8), dayAt(0, 16)),
            row(2, "B", "夜班", dayAt(0, 16), dayAt(0, 2)) },
    };
    for (const auto &rows : rosters) {
        const ShiftRoster roster(rows);
        ShiftAt result;
        EXPECT_FALSE(roster.isValid());
        EXPECT_FALSE(roster.shiftAt(dayAt(0, 9), result));
    }
}

TEST(ShiftRoster, TeamsNeedOneNumberedRowPerTeamEndingAtTheTeamCount)
{
    using Orders = QList<std::optional<int>>;
    auto renumbered = [](const Orders &orders) {
        QList<ShiftRow> rows = twoDayCycle();
        for (int i = 0; i < orders.size(); ++i)
            rows[i].order = orders[i];
        return rows;
    };
    struct Accepted {
        Orders orders;
        QStringList teams;
    };
    const Accepted accepted[] = {
        { { 1, 2, 3, 4 }, { "A", "B", "C", "D" } },
        { { 4, 3, 2, 1 }, { "D", "C", "B", "A" } },
        { { 0, 1, 2, 4 }, { "A", "B", "C", "D" } },
        { { 1, 3, 3, 4 }, { "A", "B", "C", "D" } },
        { { {}, 2, 3, 4, 1 }, { "A", "B", "C", "D" } },
    };
    for (const Accepted &c : accepted)
        EXPECT_EQ(ShiftRoster(renumbered(c.orders)).teams(), c.teams)
            << c.teams.join(',').toStdString();

    QList<ShiftRow> duplicate = twoDayCycle();
    // Renaming D to "a" numbers team A twice and leaves D out.
    duplicate[3].team = "a"; // D becomes a second A (team names ignore case)
    QList<ShiftRow> repeated = twoDayCycle();
    repeated[3].order.reset();
    repeated[4].order = 4; // A numbered twice, D never
    QList<ShiftRow> extraTeam = twoDayCycle();
    extraTeam[5].team = "E";

    const QList<QList<ShiftRow>> refused
        = { renumbered({ 1, 2, 3, 5 }), renumbered({ 0, 1, 2, 3 }), renumbered({ 1, 2, 3, 4, 5 }),
              renumbered({ {}, {}, {}, {} }), duplicate, repeated, extraTeam, {} };
    for (const auto &rows : refused)
        EXPECT_TRUE(ShiftRoster(rows).teams().isEmpty());
}

TEST(ServerTime, RoundsDownToTheLastFiveMinutesLessFive)
{
    struct Case {
        QDateTime time;
        QDateTime rounded;
    };
    const Case cases[] = {
        { dayAt(0, 10, 7, 30), dayAt(0, 10, 0) },
        { dayAt(0, 10, 9, 59, 999), dayAt(0, 10, 0) },
        { dayAt(0, 10, 5, 0), dayAt(0, 10, 0) },
        { dayAt(0, 10, 4, 59), dayAt(0, 9, 55) },
        { dayAt(0, 0, 3, 0), dayAt(-1, 23, 55) },
        { dayAt(0, 0, 0, 0), dayAt(-1, 23, 55) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundServerTime(c.time), c.rounded) << c.time.toString().toStdString();
}

class ShiftLookups : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        makeGroup("G1", "一号机");
        // Rows without an order are bound as a null QVariant. Times are bound as SqlDateTimeText,
        // the same form setOrder matches on.
        for (const ShiftRow &r : twoDayCycle())
            exec("G1", 2, "insert into [G1_ShiftList] values(?,?,?,?,?)",
                { r.order ? QVariant(*r.order) : QVariant(), r.team, r.shift,
                    SqlDateTimeText(r.startTime), SqlDateTimeText(r.endTime) });
        // Setting the session group lets lookups called with an empty group use G1.
        session.setGroup("G1", "一号机");
    }
    void setOrder(int start, const QVariant &order)
    {
        // Rewrites the order of the row starting at hour start of day 0; hour 8 is B's row.
        DbConnection c(data->BuildConnectionString("G1", 2, 0));
        ASSERT_TRUE(ExecuteSQL(c, "update [G1_ShiftList] set [序号]=? where [开始时间]=?",
            { order, SqlDateTimeText(dayAt(0, start)) }));
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, ShiftLookups, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ShiftLookups, TeamsAndShiftsComeFromTheGroupsShiftList)
{
    QStringList teams;
    EXPECT_EQ(GetShiftTeams(*data, teams), 4);
    EXPECT_EQ(teams, QStringList({ "A", "B", "C", "D" }));
    EXPECT_EQ(GetTeamAt(*data, "G1", dayAt(31, 12)), "A");
    ShiftAt result;
    ASSERT_TRUE(GetShiftAt(*data, {}, dayAt(-2, 17), result));
    EXPECT_EQ(result.shift, "中班");
    EXPECT_EQ(result.startTime, dayAt(-2, 16));
    EXPECT_TRUE(notes->entries.empty());

    EXPECT_EQ(GetTeamAt(*data, "Nope", dayAt(0, 1)), "");
}

TEST_P(ShiftLookups, AnInconsistentRosterIsReported)
{
    // Giving B the number 5 with four teams breaks the rule, so the count is -1. The stale list is
    // cleared, and exactly one kShiftListError note is shown.
    setOrder(8, 5);
    QStringList teams { "stale" };
    EXPECT_EQ(GetShiftTeams(*data, teams, "G1"), -1);
    EXPECT_TRUE(teams.isEmpty());
    EXPECT_EQ(notes->texts(), QStringList({ kShiftListError }));

    // A group that is not there has no roster to be wrong.
    notes->clear();
    EXPECT_EQ(GetShiftTeams(*data, teams, "Nope"), -1);
    // A missing group is reported with the text built from RosterUnreadableText and GroupGoneText,
    // not as a roster error.
    EXPECT_EQ(notes->texts(), QStringList({ RosterUnreadableText("Nope", GroupGoneText("Nope")) }));
}
