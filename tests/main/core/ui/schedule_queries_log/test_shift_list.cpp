/*
 * Tests the shift-list check and the window that edits a group's shift list. ShiftListProblem is
 * called directly on rows built by row(), and each returned message is compared with an exact text
 * or, for "*", only with the common error prefix. The window tests run once per engine. fill()
 * inserts rows into the G1 shift table before the window is built, and type() edits cells through
 * the grid's model. Pressing Button_Close runs the check: the window stays open while the roster
 * fails, unless the user lacks edit rights or the table could not be read.
 */
#include "WindowFixture.h"

#include "core/groups/ShiftListCheck.h"
#include "core/ui/groups/ShiftScheduleEditor.h"

#include <QPushButton>
#include <QSqlTableModel>
#include <QTableView>

using namespace zendrik;

namespace
{

// Expected message for every timing fault in the cases below: a gap, an overlap, an end equal to
// its start, or a time that does not parse.
const QString kTimingError = QStringLiteral("值班表错误！\r结束时间必须大于开始时间！\r"
                                            "开始时间必须与上一行结束时间一致！");
// Asked after a failed check; the default answer keeps the window open.
const QString kLeaveOrFix
    = QStringLiteral("值班表未通过检查，不能这样保存。\r选“确定”放弃打开本窗口以来的"
                     "修改（包括导入），恢复原值班表并关闭；选“取消”返回修改。");

// Builds one roster row with a fixed shift name. Times parse with the yyyy-MM-dd hh:mm format, so
// a text such as "bad" yields an invalid QDateTime rather than failing here.
ShiftRow row(std::optional<int> order, const char *team, const char *start, const char *end)
{
    ShiftRow r;
    r.order = order;
    r.team = QString::fromUtf8(team);
    r.shift = QStringLiteral("班");
    r.startTime = QDateTime::fromString(QString::fromLatin1(start), "yyyy-MM-dd hh:mm");
    r.endTime = QDateTime::fromString(QString::fromLatin1(end), "yyyy-MM-dd hh:mm");
    return r;
}

} // namespace

TEST(ShiftListProblem, RefusesBrokenCyclesAndReservedOrUnusableTeamNames)
{
    struct Case {
        const char *what;
        QList<ShiftRow> rows;
        QString problem; // empty: accepted; "*": any message starting with the roster error
    };
    // The first case expects acceptance although row 2 is listed first, so continuity is judged by
    // order value, not by list position.
    const QList<Case> cases = {
        { "out of order but continuous",
            { row(2, "乙", "2024-01-01 20:00", "2024-01-02 08:00"),
                row(1, "甲", "2024-01-01 08:00", "2024-01-01 20:00") },
            {} },
        { "a gap of one minute",
            { row(1, "甲", "2024-01-01 08:00", "2024-01-01 20:00"),
                row(2, "乙", "2024-01-01 20:01", "2024-01-02 08:00") },
            kTimingError },
        { "an overlap of one minute",
            { row(1, "甲", "2024-01-01 08:00", "2024-01-01 20:00"),
                row(2, "乙", "2024-01-01 19:59", "2024-01-02 08:00") },
            kTimingError },
        { "end equal to start", { row(1, "甲", "2024-01-01 08:00", "2024-01-01 08:00") },
            kTimingError },
        { "a missing time", { row(1, "甲", "2024-01-01 08:00", "bad") }, kTimingError },
        { "reserved name", { row(1, "序号", "2024-01-01 08:00", "2024-01-01 20:00") },
            QStringLiteral("值班表错误！\r不得使用“序号”作为班组名称！") },
        { "reserved name in another case", { row(1, "id", "2024-01-01 08:00", "2024-01-01 20:00") },
            QStringLiteral("值班表错误！\r不得使用“id”作为班组名称！") },
        { "a quote in the name", { row(1, "甲'", "2024-01-01 08:00", "2024-01-01 20:00") },
            QStringLiteral("*") },
        { "a team named as another team's score column",
            { row(1, "甲", "2024-01-01 08:00", "2024-01-01 20:00"),
                row(2, "甲分数", "2024-01-01 20:00", "2024-01-02 08:00") },
            QStringLiteral("*") },
    };
    for (const Case &c : cases) {
        const QString problem = ShiftListProblem(c.rows);
        // "*" cases pin only the shared prefix, so the wording for a quote or a clash with a score
        // column can change without breaking this test.
        if (c.problem == QStringLiteral("*"))
            EXPECT_TRUE(problem.startsWith(QStringLiteral("值班表错误！\r"))) << c.what;
        else
            EXPECT_EQ(problem.toStdString(), c.problem.toStdString()) << c.what;
    }
}

class ShiftListWindowTest : public zendrik::testing::OnEachEngine<WindowTest>
{
protected:
    void fill(const QString &values)
    {
        // values is appended raw after Values, so callers pass one or more parenthesised tuples in
        // the table's column order.
        exec("G1", GroupColumnMainDatabase, "Insert Into [G1_ShiftList] Values " + values);
    }
    // Types a value into a cell of the grid as a user would.
    static void type(TForm_SetShiftList &w, int row, const QString &field, const QVariant &value)
    {
        auto *grid = w.DBGrid_ZBB;
        // The column is found by field name in the window's query, so the grid's column order need
        // not be known; an unknown name fails the test here.
        const int column = w.ADOQuery_ZBB->fieldIndex(field);
        ASSERT_GE(column, 0);
        // setData must report success; a refused edit fails the test at this point.
        ASSERT_TRUE(grid->model()->setData(grid->model()->index(row, column), value));
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, ShiftListWindowTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ShiftListWindowTest, ClosesOnlyOnAConsistentCycleAndKeepsWhatWasEntered)
{
    fill("(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
         "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    TForm_SetShiftList w(nullptr, *data);
    EXPECT_EQ(w.windowTitle().toStdString(), "设置值班表(一组)");
    EXPECT_EQ(rows(w.DBGrid_ZBB->model()),
        "1,甲,白班,2024-01-01 08:00:00,2024-01-01 20:00:00|"
        "2,乙,夜班,2024-01-01 20:00:00,2024-01-02 08:00:00");
    w.show();
    saveScreen(&w, "b6-shift-list");

    // A one-minute gap: told, the window stays, the typed value is stored.
    type(w, 1, "开始时间", "2024-01-01 20:01");
    // The timing error comes first, then the leave-or-fix question, whose default answer keeps the
    // window open.
    w.Button_Close->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(
        notes->texts().join("|").toStdString(), (kTimingError + "|" + kLeaveOrFix).toStdString());
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_ShiftList] Where [开始时间] = '2024-01-01 20:01:00'"),
        1);

    // A cycle whose numbering skips a team passes the row checks and fails the team list.
    notes->clear();
    // Restoring 20:00 makes the times continuous again; giving the second row order 3 then leaves
    // order 2 unused.
    type(w, 1, "开始时间", "2024-01-01 20:00:00");
    type(w, 1, "序号", 3);
    w.Button_Close->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(notes->texts().join("|").toStdString(),
        (kShiftListError + "|" + kLeaveOrFix).toStdString());

    notes->clear();
    // With orders 1 and 2 the roster passes, so the close goes through with result 1 and no notes.
    type(w, 1, "序号", 2);
    w.Button_Close->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
    EXPECT_TRUE(notes->texts().isEmpty());
}

TEST_P(ShiftListWindowTest, ReadOnlyBelowRights22AndStillChecked)
{
    fill("(1,'序号','白班','2024-01-01 08:00:00','2024-01-01 20:00:00')");
    // Rights 21 is one below the editing level named by the test, so the grid takes no edits and
    // the insert action is disabled.
    session.setRights(21);
    TForm_SetShiftList w(nullptr, *data);
    EXPECT_EQ(w.DBGrid_ZBB->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(w.Nav_Insert->isEnabled());
    w.show();
    // The check still runs on close and reports the reserved team name stored by fill().
    w.Button_Close->click();
    EXPECT_EQ(notes->texts().join("|").toStdString(), "值班表错误！\r不得使用“序号”作为班组名称！");
    // Who may not edit cannot put it right: the window lets them go.
    EXPECT_FALSE(w.isVisible());
}

TEST_P(ShiftListWindowTest, ATableThatCannotBeReadDoesNotHoldTheEditorOpen)
{
    // With the table dropped, loading fails when the window is shown, and the note names the
    // missing table.
    exec("G1", GroupColumnMainDatabase, "Drop Table [G1_ShiftList]");
    TForm_SetShiftList w(nullptr, *data);
    w.show();
    EXPECT_TRUE(notes->texts().join("|").startsWith("找不到数据表“G1_ShiftList”。"))
        << notes->texts().join("|").toStdString();
    // Nothing could be read, so the check does not hold the window open.
    w.Button_Close->click();
    EXPECT_FALSE(w.isVisible());
}
