/*
 * Tests chart line records stored in ChartAttributes, the parsing of row trend number lists, the
 * words for chart kinds, and ChartTimeBar. ChartTimeBar derives whichever of start, end and
 * duration is not ticked as given from the other two.
 */
#include "analysis/chart/ChartLines.h"
#include "analysis/chart/ChartTimeBar.h"

#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

QDateTime At(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd hh:mm:ss");
}

TEST(ChartAttributes, RecordsComeBackAsWrittenAndTheLastWriteOfAKeyHolds)
{
    ChartAttributes a;
    TChartLineSet line;
    line.LineKind = LineKindColumn;
    line.LineGroup = "锅炉/汽机";
    // The name holds '}', which also closes keys in text(), and it must still come back unchanged.
    line.LineName = "负荷}1";
    line.LineIndicator = "H";
    line.LineUnit = "MW";
    line.LowBound = -2.5;
    line.HighBound = 1e-5;
    line.LineColor = 0x0000FF;
    line.LineRemark = "100% 备注";
    a.write("0Y", line);
    EXPECT_EQ(a.record("0Y"), line);
    EXPECT_EQ(a.read("0Y", "PN"), "负荷}1");

    TChartLineSet time;
    time.LineKind = 24;
    time.LineIndicator = "开始时间";
    // Time bounds are stored as ChartTimeValue numbers, while read gives them back as date text.
    time.LowBound = ChartTimeValue(At("2024-01-01 00:00:00"));
    time.HighBound = ChartTimeValue(At("2024-01-03 12:30:00"));
    a.write("DT", time);
    EXPECT_EQ(a.read("DT", "HighLimit"), "2024-01-03 12:30:00");
    EXPECT_EQ(a.record("DT"), time);

    line.LineName = "第二";
    a.write("0Y", line);
    EXPECT_EQ(a.read("0Y", "PN"), "第二");
    // Writing a key again replaces its record, so the key appears once in text().
    EXPECT_EQ(a.text().count("{0Y}"), 1);
    a.remove("0Y");
    EXPECT_FALSE(a.contains("0Y"));
    EXPECT_EQ(a.read("0Y", "PN"), "");
    // A removed key reads as an empty record of kind LineKindEmpty.
    EXPECT_EQ(a.record("0Y").LineKind, LineKindEmpty);
}

TEST(ChartLines, RowTrendListsKeepTheirNumbersInOrderAndSkipOthers)
{
    // Non-numbers and empty brackets are skipped, and the unclosed "[3" is dropped, leaving 12
    // then 1.
    EXPECT_EQ(RowTrendNumbers("[12][x][1][][3"), (QList<int> { 12, 1 }));
    EXPECT_EQ(ChartKindOfWord("行趋势"), 1);
    EXPECT_EQ(ChartKindWord(LineKindCorrelationX), "相关图");
}

// The two given boxes decide the third.
TEST(ChartTimeBar, TheBoxNotGivenFollowsTheOtherTwo)
{
    ChartTimeBar bar;
    bar.start = At("2024-01-01 00:00:00");
    bar.end = At("2024-01-03 00:00:00");
    // Start and end given: the duration is 2, and two whole days select the Days unit.
    bar.apply();
    EXPECT_EQ(bar.unit, ChartTimeBar::Days);
    EXPECT_DOUBLE_EQ(bar.duration, 2);

    // Start and duration given: the end follows, in hours.
    bar.duration = 36;
    bar.unit = ChartTimeBar::Hours;
    // Ticking the duration makes the end the computed box: 2024-01-01 00:00 plus 36 h is
    // 2024-01-02 12:00.
    bar.apply(ChartTimeBar::Long);
    EXPECT_FALSE(bar.given(ChartTimeBar::End));
    EXPECT_EQ(bar.end, At("2024-01-02 12:00:00"));

    // Half a day after moving the end shows as 12 hours.
    bar.duration = 0.5;
    bar.unit = ChartTimeBar::Days;
    bar.apply(ChartTimeBar::Long);
    bar.end = At("2024-01-01 12:00:00");
    // The end moved, so the start is computed: 12:00 minus 0.5 day is 00:00.
    bar.apply(ChartTimeBar::End);
    EXPECT_FALSE(bar.given(ChartTimeBar::Start));
    EXPECT_EQ(bar.start, At("2024-01-01 00:00:00"));
    // Ticking the start leaves the duration to compute: 12 hours, so the unit switches to Hours.
    bar.apply(ChartTimeBar::Start);
    EXPECT_FALSE(bar.given(ChartTimeBar::Long));
    EXPECT_EQ(bar.unit, ChartTimeBar::Hours);
    EXPECT_EQ(ChartDurationText(bar.duration), "12");

    // Unticking a box makes it the one computed.
    bar.apply(ChartTimeBar::End, true);
    EXPECT_FALSE(bar.given(ChartTimeBar::End));
    EXPECT_TRUE(bar.given(ChartTimeBar::Start) && bar.given(ChartTimeBar::Long));
}

} // namespace
