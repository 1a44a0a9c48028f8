#include "core/ImportMapping.h"

#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

QStringList sources(const QList<MappingRow> &rows)
{
    QStringList s;
    for (const MappingRow &r : rows)
        s << (r.target + "=" + r.source);
    return s;
}

} // namespace

TEST(ImportMappingTest, TitleRowFoundBelowTwoLinesOfTitle)
{
    const QStringList fields { "ID", "班组", "班次", "开始时间", "结束时间" };
    SheetCells sheet;
    sheet.set(1, 1, "2024年班次表");
    sheet.set(2, 1, "ID");
    sheet.set(2, 3, "说明");
    sheet.set(3, 1, "id");
    sheet.set(3, 2, "班组");
    sheet.set(3, 3, "开始时间");
    sheet.set(4, 1, "ID");
    sheet.set(4, 2, "班组");
    sheet.set(4, 3, "班次");
    sheet.set(4, 4, "开始时间");
    EXPECT_EQ(PickTitleRow(sheet, fields), 3) << "the search ends at the row with half the fields";
    EXPECT_EQ(PickTitleRow(SheetCells(), fields), 1);
}

TEST(ImportMappingTest, ColumnsMatchAcrossOrderAndCaseAndUnmatchedGoBelow)
{
    QList<MappingRow> rows
        = MappingFor({ "ID", "Team", "Start", "End" }, { " end", "备注", "START ", "team" });
    AutoMatch(rows);
    EXPECT_EQ(
        sources(rows), (QStringList { "ID=", "Team=team", "Start=START", "End=end", "=备注" }));

    InsertSource(rows, 1);
    EXPECT_EQ(sources(rows),
        (QStringList { "ID=", "Team=", "Start=team", "End=START", "=end", "=备注" }));
    DeleteSource(rows, 1);
    EXPECT_EQ(
        sources(rows), (QStringList { "ID=", "Team=team", "Start=START", "End=end", "=备注" }));
    EXPECT_EQ(MoveSource(rows, 4, -1), 3);
    EXPECT_EQ(
        sources(rows), (QStringList { "ID=", "Team=team", "Start=START", "End=备注", "=end" }));
    EXPECT_EQ(MoveSource(rows, 0, -1), 0);
    DeleteSource(rows, 4);
    EXPECT_EQ(rows.size(), 4) << "an empty row at the end disappears";
}

TEST(ImportMappingTest, SheetCopyStopsAfterFiveEmptyRowsOrColumns)
{
    SheetCells sheet;
    sheet.set(1, 1, "a");
    sheet.set(7, 1, "five empty rows above");
    sheet.set(14, 1, "six empty rows above");
    sheet.set(7, 7, "five empty columns left");
    sheet.set(7, 14, "six empty columns left");
    const SheetCells shown = VisibleSheetCells(sheet);
    EXPECT_EQ(shown.text(7, 1), "five empty rows above");
    EXPECT_EQ(shown.text(7, 7), "five empty columns left");
    EXPECT_EQ(shown.text(14, 1), "");
    EXPECT_EQ(shown.text(7, 14), "");
    EXPECT_EQ(shown.rowCount(), 7);
}

TEST(ImportMappingTest, SimilarNamesComeFirst)
{
    const QStringList ordered
        = SimilarityOrder({ "Other", "G2_ShiftList", "G1_Target", "G1_ShiftList" }, "G1_ShiftList");
    EXPECT_EQ(ordered.first(), "G1_ShiftList");
    EXPECT_EQ(ordered.at(1), "G2_ShiftList");
    EXPECT_EQ(SimilarItem(ordered, "G1_ShiftList", true), 1);
    EXPECT_EQ(SimilarItem(ordered, "G1_ShiftList", false), 0);
    EXPECT_EQ(SimilarItem({}, "x", true), -1);
}
