/*
 * Exercises the indicator definitions editor against a real database on each engine. The areas
 * covered are checks on rows typed or posted, refused rows that stay current, rights, fields
 * filled from a point server, indicator-group columns, copies from another group, the score table
 * summary, keys, filters and value limits. The fixture types through the grid's own editors, as a
 * user would. It reads rows back over a connection of its own, so assertions see what reached the
 * table rather than the model's cache. Dialogs the editor opens are answered through its
 * execDialog hook, and messages are collected by notes.
 */
#include "../report/ReportWindowFixture.h"

#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "analysis/ui/settings/IndicatorDefinitionsDialogs.h"
#include "analysis/ui/settings/ScoreTableDialog.h"
#include "common/db/Dialect.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/TitledGridModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTextCursor>

using namespace zendrik;

namespace
{

class SetTargetTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
protected:
    // The window is shown so that focus, the current index and editor widgets behave as they do on
    // screen. The returned pointer destroys it when the test ends.
    std::unique_ptr<TForm_SetTarget> window()
    {
        auto w = std::make_unique<TForm_SetTarget>(nullptr, "G1");
        w->show();
        return w;
    }
    // Types into a cell as a user would: the cell's editor takes the text, then the cell is left.
    static void type(TForm_SetTarget &w, int row, const QString &field, const QString &text)
    {
        // goToCell makes the cell current. edit then opens the delegate's editor there, and
        // indexWidget finds that editor again.
        w.goToCell(row, field);
        QTableView *grid = w.DBGrid_ZBset;
        const QModelIndex cell = grid->currentIndex();
        grid->edit(cell);
        QWidget *editor = grid->indexWidget(cell);
        // An ASSERT inside a void helper returns from the helper only, so the calling test carries
        // on.
        ASSERT_TRUE(editor) << field.toStdString();
        // Columns with a pick list edit through the combo box's edit text; the others edit through
        // a line edit.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setEditText(text);
        else
            qobject_cast<QLineEdit *>(editor)->setText(text);
        // These are the slots the view calls itself when an editor finishes. Invoking them by name
        // writes the text to the model and leaves the cell at once, without waiting for a focus or
        // key event.
        QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget *, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    // A new row typed field by field; the last row of the grid.
    static int newRow(TForm_SetTarget &w, const QList<QPair<QString, QString>> &cells)
    {
        // InsertRow appends the empty row, so it is the last one in the model.
        w.InsertRow();
        const int row = w.GridModel_Setup->rowCount() - 1;
        for (const auto &[field, text] : cells)
            type(w, row, field, text);
        return row;
    }
    // "序号:用途:统计过程:指标计算:指标名称:单位" of every stored row, by 序号.
    QStringList stored()
    {
        QStringList rows;
        // A connection of its own reads only what was stored, not the model's pending edits.
        zendrik::DbConnection c(data->BuildConnectionString("G1", 2, 0));
        QSqlQuery q = zendrik::NewQuery(c);
        EXPECT_TRUE(zendrik::ExecQuery(q,
            "Select [序号],[用途],[统计过程],[指标计算],[指标名称],[单位],[分数计算] "
            "From [G1_TargetSet] Order By [序号]"));
        while (q.next()) {
            QStringList fields;
            // Seven values are joined: the six named above plus 分数计算. An empty or NULL field shows
            // as nothing between colons, e.g. "2:指标竞赛:102::L::正比".
            for (int i = 0; i < 7; ++i)
                fields << q.value(i).toString();
            rows << fields.join(':');
        }
        return rows;
    }
    QStringList columns()
    {
        QStringList names;
        EXPECT_TRUE(GetTableFieldNames(*data, "G1", KindTargetSet, names));
        // The table's first 23 fields are the fixed columns. What follows are the group columns
        // added through BitBtn_ZJZ, which is why a first group column sits at index 23.
        return names.mid(23);
    }
    QString cell(TForm_SetTarget &w, int row, const QString &field)
    {
        // The column is looked up by field name, so added group columns do not shift it. EditRole
        // gives the model's value rather than its display text.
        return w.GridModel_Setup->index(row, w.GridModel_Setup->columnOfField(field))
            .data(Qt::EditRole)
            .toString();
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, SetTargetTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(SetTargetTest, RefusedRowStaysInEditUntilItIsRight)
{
    // A stored row, 序号 5, which must stay as it is while the new row is refused.
    addIndicator(5, "X", 2, "[A.B.C]");
    auto w = window();
    EXPECT_EQ(w->windowTitle().toStdString(), "统计功能设置{一组}");
    // 用途 and 指标名称 are typed with spaces around them. They are stored trimmed, as the later
    // stored() shows. Process 1 is outside 公用's only value, 0.
    const int row = newRow(*w,
        { { "序号", "1" }, { "用途", " 公用 " }, { "统计过程", "1" }, { "指标名称", " 负荷 " } });
    EXPECT_FALSE(w->Post());
    EXPECT_EQ(notes->texts().join("|").toStdString(),
        "统计过程错误，请按下列取值：\r公用：0\r数据报表：1～99\r指标竞赛：101～199\r超标台账：201"
        "～"
        "209\r运行记录：211～219\r定制查询：221～229");
    EXPECT_EQ(stored(), QStringList { "5:数据报表:2:[A.B.C]:X::" });
    // Moving to another row is refused the same way: the row stays current.
    notes->clear();
    // Inserting first has to leave the refused row: one message, the cursor stays, and no third
    // row is added (2 means X plus the new row).
    w->InsertRow();
    EXPECT_EQ(notes->texts().size(), 1u);
    EXPECT_EQ(w->DBGrid_ZBset->currentIndex().row(), row);
    EXPECT_EQ(w->GridModel_Setup->rowCount(), 2);

    // Once right, leaving the row stores it and the row gone to becomes current.
    type(*w, row, "统计过程", "0");
    // Row 0 is X, loaded when the window opened. Going there posts the corrected row, while the
    // grid keeps X at index 0.
    w->goToCell(0, "单位");
    EXPECT_EQ(stored(), QStringList({ "1:公用:0::负荷::", "5:数据报表:2:[A.B.C]:X::" }));
    EXPECT_EQ(w->currentValue("指标名称").toString().toStdString(), "X");
    // The status bar's second part shows the hint of the current column.
    EXPECT_EQ(w->StatusBar_SJCD[1]->text().toStdString(), "单位：统计数据单位");
    // Closing with a refused row keeps the window open and the row.
    type(*w, row, "指标名称", "备注");
    notes->clear();
    // Closing tries to post the current row. Since 备注 is refused, close is turned down and nothing
    // more is stored.
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(notes->texts(), QStringList { "不得使用系统保留字作为指标名称！" });
    EXPECT_EQ(stored(), QStringList({ "1:公用:0::负荷::", "5:数据报表:2:[A.B.C]:X::" }));
    saveScreen(w.get(), "b2-set-target");
}

TEST_P(SetTargetTest, RowTheDatabaseRefusesStaysCurrentWithItsEdits)
{
    addIndicator(5, "X", 2, "[A.B.C]");
    auto w = window();
    // 序号 5 is taken: the database refuses the row, which must not be left behind unseen.
    const int row = newRow(
        *w, { { "序号", "5" }, { "用途", "公用" }, { "统计过程", "0" }, { "指标名称", "负荷" } });
    // Leaving the row posts it. One message is shown, the row stays current, and the typed name is
    // still in the cell.
    w->goToCell(0, "单位");
    EXPECT_EQ(notes->texts().size(), 1u);
    EXPECT_EQ(w->DBGrid_ZBset->currentIndex().row(), row);
    EXPECT_EQ(cell(*w, row, "指标名称").toStdString(), "负荷");
    type(*w, row, "序号", "6");
    // Another base indicator named the same but for letter case is refused before storing.
    type(*w, row, "指标名称", "x");
    // Every stored row is set to process 0, so X counts as a base indicator alongside the new row
    // for the letter-case check. Process 2 is put back before the name is corrected.
    exec("G1", GroupColumnMainDatabase, "Update [G1_TargetSet] Set [统计过程] = 0");
    notes->clear();
    w->goToCell(0, "单位");
    EXPECT_EQ(notes->texts().size(), 1u);
    EXPECT_EQ(w->DBGrid_ZBset->currentIndex().row(), row);
    exec("G1", GroupColumnMainDatabase, "Update [G1_TargetSet] Set [统计过程] = 2");
    type(*w, row, "指标名称", "负荷");
    w->goToCell(0, "单位");
    // With a free 序号 and a name no other row holds, the row stores as 6. Any messages are printed
    // if it does not.
    EXPECT_EQ(stored(), QStringList({ "5:数据报表:2:[A.B.C]:X::", "6:公用:0::负荷::" }))
        << notes->texts().join("|").toStdString();
}

TEST_P(SetTargetTest, RowsAreReadOnlyBelowTheEditingRights)
{
    addIndicator(1, "P", 0, "[W3.U1.A]");
    // Rights level 21 is below what editing needs, as the test name says.
    session.setRights(21);
    auto w = window();
    EXPECT_TRUE(w->isReadOnly());
    const QModelIndex name
        = w->GridModel_Setup->index(0, w->GridModel_Setup->columnOfField("指标名称"));
    EXPECT_FALSE(name.flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(w->Nav_Insert->isEnabled());
    // Both are called directly, past the disabled controls. Neither adds a row nor shows a
    // message.
    w->InsertRow();
    w->BitBtn_FZClick();
    EXPECT_EQ(w->GridModel_Setup->rowCount(), 1);
    EXPECT_TRUE(notes->texts().isEmpty());
}

TEST_P(SetTargetTest, LeavingTheFormulaOfASinglePointFillsNameUnitAndLimits)
{
    // Point A's description, unit, limits and range come back in 指标名称, 单位, 低超标值, 高超标值, 取值下限 and
    // 取值上限, matched by the checks below. Point B has only a description, which goes into 条件名称.
    auto server = StartSisServer("point W3.U1.A type=4 ED=\"1号负荷\" EU=MW LL=10 HL=90 BV=0 "
                                 "TV=100 signal=constant value=5\n"
                                 "point W3.U1.B type=4 ED=出力 signal=constant value=1\n");
    ASSERT_TRUE(server);
    // The editor's point lookups go to this server's port.
    PointDataSourceAt(server->port());
    auto w = window();
    const int row = newRow(*w,
        { { "序号", "1" }, { "用途", "数据报表" }, { "统计过程", "2" }, { "指标计算", "W3.U1.A" },
            { "条件计算", "W3.U1.B" } });
    // Moving from 条件计算 to 序号 within the same row leaves the last typed formula cell.
    w->goToCell(row, "序号");
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("|").toStdString();
    EXPECT_EQ(cell(*w, row, "指标名称").toStdString(), "1号负荷");
    EXPECT_EQ(cell(*w, row, "单位").toStdString(), "MW");
    EXPECT_EQ(cell(*w, row, "条件名称").toStdString(), "出力");
    for (const auto &[field, value] : { std::pair { "低超标值", 10 }, { "高超标值", 90 },
             { "取值下限", 0 }, { "取值上限", 100 } })
        EXPECT_EQ(cell(*w, row, field).toDouble(), value) << field;
    // The filled row passes the checks and posts.
    EXPECT_TRUE(w->Post());

    // A formula is no point: each attribute fails once and leaves its field empty.
    const int second = newRow(*w,
        { { "序号", "2" }, { "用途", "数据报表" }, { "统计过程", "6" }, { "单位", "t" },
            { "指标计算", "[W3.U1.A]*2" } });
    w->goToCell(second, "序号");
    EXPECT_EQ(notes->texts(), QStringList({ "获取测点对象错误！", "获取测点对象错误！" }));
    // The typed unit t is emptied too, not kept.
    EXPECT_TRUE(cell(*w, second, "单位").isEmpty());
    EXPECT_TRUE(cell(*w, second, "指标名称").isEmpty());
}

TEST_P(SetTargetTest, IndicatorGroupsAreColumnsAddedAndDropped)
{
    addIndicator(1, "P", 0, "[W3.U1.A]");
    auto w = window();
    // The hook types the name into TForm_AddField and accepts. Any other dialog is accepted
    // untouched.
    auto answer = [&](const QString &name) {
        w->execDialog = [name](QDialog &d) {
            auto *add = qobject_cast<TForm_AddField *>(&d);
            if (add)
                add->Edit_FieldName->setText(name);
            return int(QDialog::Accepted);
        };
    };
    // The spaces are trimmed, and the new column takes index 23, right after the fixed columns.
    answer(" 锅炉 ");
    w->BitBtn_ZJZClick();
    EXPECT_EQ(columns(), QStringList { "锅炉" });
    EXPECT_EQ(w->GridModel_Setup->columnOfField("锅炉"), 23);
    // 备注 gets the same duplicate message as the repeated 锅炉.
    answer("备注");
    w->BitBtn_ZJZClick();
    answer("锅炉");
    w->BitBtn_ZJZClick();
    EXPECT_EQ(notes->texts(), QStringList({ "字段名称重复！", "字段名称重复！" }));
    notes->clear();
    // A name with ] is refused with one message, and no column is added.
    answer("a]b");
    w->BitBtn_ZJZClick();
    EXPECT_EQ(notes->texts().size(), 1u);
    EXPECT_EQ(columns(), QStringList { "锅炉" });

    // The group's hint, and its cell toggled by a double click.
    w->goToCell(0, "锅炉");
    EXPECT_EQ(w->StatusBar_SJCD[1]->text().toStdString(), "锅炉：指标组，可双击鼠标选择");
    // A double click on a group cell sets it. After posting, the stored value is 1.
    w->DBGrid_ZBsetDblClick(w->DBGrid_ZBset->currentIndex());
    EXPECT_TRUE(w->Post());
    EXPECT_EQ(count("G1", 2, "Select 1 From [G1_TargetSet] Where [锅炉] = 1"), 1);

    QStringList offered;
    w->execDialog = [&](QDialog &d) {
        // static_cast relies on the next dialog being TForm_DropField. The first offered group is
        // picked.
        auto &drop = static_cast<TForm_DropField &>(d);
        for (int i = 0; i < drop.ListBox_Drop->count(); ++i)
            offered << drop.ListBox_Drop->item(i)->text();
        drop.ListBox_Drop->setCurrentRow(0);
        return int(QDialog::Accepted);
    };
    notes->clear();
    // The confirmation is answered Ok. The column is dropped, the grid is back to its 23 fixed
    // columns, and the row is kept.
    notes->answers = { MsgAnswer::Ok };
    w->BitBtn_SCZClick();
    EXPECT_EQ(offered, QStringList { "锅炉" });
    EXPECT_EQ(notes->texts(), QStringList { "确认删除组吗？\r组：锅炉" });
    EXPECT_TRUE(columns().isEmpty());
    EXPECT_EQ(w->GridModel_Setup->columnCount(), 23);
    EXPECT_EQ(w->GridModel_Setup->rowCount(), 1);
}

TEST_P(SetTargetTest, ReportIndicatorsOfAnotherGroupAreCopiedAsClass3)
{
    makeGroup("G2", "二组");
    exec("G2", GroupColumnMainDatabase,
        "Insert Into [G2_TargetSet] ([序号],[用途],[统计过程],[指标名称],[单位]) Values "
        "(1,'数据报表',2,'N','MW'),(2,'数据报表',3,'Copied',NULL),(3,'公用',0,'P',NULL),"
        "(4,'数据报表',7,'S','t')");
    addIndicator(5, "N", 2);
    auto w = window();
    w->BitBtn_Type3setClick();
    // G1 is the open group, so G2 is the only other group offered.
    ASSERT_EQ(w->ComboBox_GroupList->count(), 1);
    w->ComboBox_GroupList->setCurrentIndex(0);
    w->ComboBox_GroupListChange();
    // Of G2's four rows, two are offered, N and S. The 公用 row and the row already of process 3 are
    // not.
    ASSERT_EQ(w->DBGrid_Type3->model()->rowCount(), 2);
    w->DBGrid_Type3->setCurrentIndex(w->DBGrid_Type3->model()->index(1, 0));
    // The selected row S is copied as 序号 6, one past the largest stored, with process 3. The
    // formula is S@二组 and the name, S, and unit, t, are kept.
    w->Button_DXClick();
    EXPECT_EQ(stored(), QStringList({ "5:数据报表:2::N::", "6:数据报表:3:S@二组:S:t:" }));
    // N is taken under this purpose: the copy takes the longer name.
    w->Button_QXClick();
    EXPECT_EQ(stored(),
        QStringList({ "5:数据报表:2::N::", "6:数据报表:3:S@二组:S:t:",
            "7:数据报表:3:N@二组:N@二组:MW:", "8:数据报表:3:S@二组:S@二组:t:" }));
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("|").toStdString();
    saveScreen(w.get(), "b2-set-target-type3");
}

TEST_P(SetTargetTest, ScoreTableWritesItsSummaryIntoTheIndicator)
{
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[计分方法]) Values "
        "(1,'指标竞赛',102,'K','排序'),(2,'指标竞赛',102,'L','正比')");
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ScoreSet] ([指标名称],[排序],[数据],[分值]) Values ('K',2,NULL,90),"
        "('L',1,NULL,50)");
    auto w = window();
    // In this grid the 状态分析 column is headed 计分系数.
    w->goToCell(0, "状态分析");
    EXPECT_EQ(
        w->GridModel_Setup->headerData(w->DBGrid_ZBset->currentIndex().column(), Qt::Horizontal)
            .toString()
            .toStdString(),
        "计分系数");
    int opened = 0;
    w->execDialog = [&](QDialog &d) {
        // The score dialog is driven inside the hook and shown so that closing works as it does on
        // screen. It starts with K's one stored row (rank 2, score 90). Columns 2 and 4 of its
        // grid hold 排序 and 分值.
        auto &z = static_cast<TForm_ZBFZ &>(d);
        z.show();
        ++opened;
        EXPECT_EQ(z.windowTitle().toStdString(), "指标计分设置{一组}");
        EXPECT_EQ(z.GridModel_ZBFZ->rowCount(), 1);
        for (const auto &[rank, score] : { std::pair { "1", "100" }, { "2", "80" } }) {
            z.InsertRow();
            const int row = z.GridModel_ZBFZ->rowCount() - 1;
            z.GridModel_ZBFZ->setData(z.GridModel_ZBFZ->index(row, 2), rank);
            z.GridModel_ZBFZ->setData(z.GridModel_ZBFZ->index(row, 4), score);
        }
        EXPECT_TRUE(z.Post());
        z.BitBtn_Close->click();
        // Rank 2 now appears twice, so closing is refused and the dialog stays open.
        EXPECT_TRUE(z.isVisible());
        EXPECT_EQ(
            notes->texts(), QStringList { "字段“排序”值有重复，将造成计算错误，请删除多余记录！" });
        // The repeated rank 2 goes; the dialog then closes.
        notes->clear();
        notes->answers = { MsgAnswer::Ok };
        // The row scoring 90 is selected, which is the one stored before. The delete confirmation
        // is answered with Ok.
        for (int r = 0; r < z.GridModel_ZBFZ->rowCount(); ++r)
            if (z.GridModel_ZBFZ->index(r, 4).data().toDouble() == 90)
                z.DBGrid_ZBFZ->setCurrentIndex(z.GridModel_ZBFZ->index(r, 2));
        z.Nav_Delete->trigger();
        saveScreen(&z, "b2-score-table");
        z.BitBtn_Close->click();
        // The dialog's result goes back as exec's return value.
        return z.result();
    };
    w->BitBtn_FZClick();
    EXPECT_EQ(opened, 1);
    // The summary in 分数计算 is the method, "/分值：", and then rank/score pairs in rank order, each
    // ended by "；". L's score row is left as it was.
    EXPECT_EQ(stored().value(0).toStdString(), "1:指标竞赛:102::K::排序/分值：1/100；2/80；");
    EXPECT_EQ(count("G1", 2, "Select 1 From [G1_ScoreSet] Where [指标名称] = 'L'"), 1);

    // Other methods need no table: the method goes into the summary column.
    notes->clear();
    w->goToCell(1, "分数计算");
    // L scores by 正比. The double click opens no dialog; it shows the message and writes the method
    // itself as the summary.
    w->DBGrid_ZBsetDblClick(w->DBGrid_ZBset->currentIndex());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(notes->texts(),
        QStringList {
            "计分方式为“数据”或“排序”才需子表设置分数，计分方式为正比、反比、人工时，在默认"
            "分数栏填写平均分数！" });
    EXPECT_EQ(stored().value(1).toStdString(), "2:指标竞赛:102::L::正比");
}

TEST_P(SetTargetTest, AnEmptyScoreTableWritesTheHeadAloneAndExportsShowEveryRow)
{
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[计分方法]) Values "
        "(1,'指标竞赛',102,'K','数据')");
    // Only L has score rows; K has none.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ScoreSet] ([指标名称],[数据],[分值]) Values ('L',1,50),('L',2,60)");
    auto w = window();
    int exported = -1;
    w->execDialog = [&](QDialog &d) {
        auto &z = static_cast<TForm_ZBFZ &>(d);
        EXPECT_EQ(z.GridModel_ZBFZ->rowCount(), 0);
        // The export sees every row of the group; afterwards only K's rows are back.
        z.execDialog = [&](QDialog &) {
            exported = z.GridModel_ZBFZ->rowCount();
            return int(QDialog::Rejected);
        };
        z.BitBtn_SaveAs->click();
        EXPECT_EQ(z.GridModel_ZBFZ->rowCount(), 0);
        d.reject();
        return d.result();
    };
    w->BitBtn_FZClick();
    EXPECT_EQ(exported, 2);
    // With no rows, the summary is only the method and the head.
    EXPECT_EQ(stored().value(0).toStdString(), "1:指标竞赛:102::K::数据/分值：");
}

} // namespace

namespace
{

TEST_P(SetTargetTest, AGroupHoldsAtMost1020BaseIndicators)
{
    // One statement stores 1020 process-0 rows named P1 to P1020.
    exec("G1", GroupColumnMainDatabase,
        "With Recursive n(i) As (Select 1 Union All Select i + 1 From n Where i < 1020) "
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) "
        "Select i, '公用', 0, 'P' || i From n");
    auto w = window();
    newRow(
        *w, { { "序号", "2000" }, { "用途", "公用" }, { "统计过程", "0" }, { "指标名称", "Q" } });
    // The 1021st process-0 row is refused.
    EXPECT_FALSE(w->Post());
    EXPECT_EQ(notes->texts(), QStringList { "每组第0类参数不能超过1020个！请新建数据组。" });
    type(*w, w->DBGrid_ZBset->currentIndex().row(), "用途", "数据报表");
    type(*w, w->DBGrid_ZBset->currentIndex().row(), "统计过程", "2");
    // Turned into a report row (数据报表, process 2), the same row posts. The table reaches 1021 rows,
    // so the limit counts only process-0 rows.
    EXPECT_TRUE(w->Post());
    EXPECT_EQ(count("G1", 2, "Select 1 From [G1_TargetSet]"), 1021);
}

} // namespace

namespace
{

TEST_P(SetTargetTest, SpaceOpensAPickListAndEnterActsAsADoubleClick)
{
    addIndicator(1, "P", 0, "[W3.U1.A]");
    auto w = window();
    auto press = [&](Qt::Key key) {
        // Each event carries the key's text as well: a space, or a carriage return for Return.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "\r");
        QCoreApplication::sendEvent(w->DBGrid_ZBset, &event);
    };
    w->goToCell(0, "用途");
    press(Qt::Key_Space);
    auto *combo
        = qobject_cast<QComboBox *>(w->DBGrid_ZBset->indexWidget(w->DBGrid_ZBset->currentIndex()));
    ASSERT_TRUE(combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The 用途 pick list holds the six purposes and then an empty entry.
    EXPECT_EQ(items,
        QStringList({ "公用", "数据报表", "指标竞赛", "超标台账", "运行记录", "定制查询", "" }));
    combo->hidePopup();
    w->goToCell(0, "主要参数");
    // Return on the boolean cell sets it as a double click would. Posting stores 1.
    press(Qt::Key_Return);
    EXPECT_TRUE(w->currentValue("主要参数").toBool());
    EXPECT_TRUE(w->Post());
    EXPECT_EQ(count("G1", 2, "Select 1 From [G1_TargetSet] Where [主要参数] = 1"), 1);
}

TEST_P(SetTargetTest, TheStatementPanelShowsWhatWasPostedAtOnce)
{
    addIndicator(1, "P", 2, "[W3.U1.A]");
    addIndicator(2, "Q", 2, "[W3.U1.C]");
    auto w = window();
    w->goToCell(0, "指标计算");
    // The panel is shown for the 指标计算 column and holds the current row's statement.
    ASSERT_TRUE(w->Panel_SQL->isVisible());
    ASSERT_EQ(w->DBMemo_SQL->toPlainText(), "[W3.U1.A]");

    // Typed into the cell and posted with the navigator: the panel shows the stored statement,
    // trimmed as it was stored, without the cursor moving.
    type(*w, 0, "指标计算", " [W3.U1.B]*2 ");
    w->Nav_Post->trigger();
    ASSERT_EQ(stored().value(0), "1:数据报表:2:[W3.U1.B]*2:P::");
    EXPECT_EQ(w->GridModel_Setup->fieldName(w->DBGrid_ZBset->currentIndex().column()), "指标计算");
    EXPECT_EQ(cell(*w, w->DBGrid_ZBset->currentIndex().row(), "指标名称"), "P");
    EXPECT_EQ(w->DBMemo_SQL->toPlainText(), "[W3.U1.B]*2");

    // Typed into the panel, the text stays as typed with the cursor at its end.
    w->DBMemo_SQL->setFocus();
    w->DBMemo_SQL->moveCursor(QTextCursor::End);
    // The text is appended at the end; 13 is the length of "[W3.U1.B]*2+1" (9 + 2 + 2). The row's
    // value follows the panel before any post.
    for (const QString key : { "+", "1" }) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QApplication::sendEvent(w->DBMemo_SQL, &press);
    }
    EXPECT_EQ(w->DBMemo_SQL->toPlainText(), "[W3.U1.B]*2+1");
    EXPECT_EQ(w->DBMemo_SQL->textCursor().position(), 13);
    EXPECT_EQ(w->currentValue("指标计算").toString(), "[W3.U1.B]*2+1");
    w->Nav_Post->trigger();
    EXPECT_EQ(stored().value(0), "1:数据报表:2:[W3.U1.B]*2+1:P::");

    // The other row's statement once the cursor goes there.
    w->goToCell(1, "指标计算");
    EXPECT_EQ(w->DBMemo_SQL->toPlainText(), "[W3.U1.C]");
}

TEST_P(SetTargetTest, EnterInAFilterCellFiltersAndLeavesTheEditorOpen)
{
    addIndicator(1, "P", 0, "[W3.U1.A]");
    addIndicator(2, "Q", 0, "[W3.U1.B]");
    auto w = window();
    w->CheckBox_Filter->setChecked(true);
    // setChecked does not emit clicked, so the click handler that builds Filter_Panel is called
    // directly.
    w->CheckBox_FilterClick();
    ASSERT_TRUE(w->Filter_Panel);
    const int column = w->GridModel_Setup->columnOfField("指标名称");
    // The panel's combo boxes are listed by grid column.
    QComboBox *combo = w->Filter_Panel->comboBoxes().value(column);
    ASSERT_TRUE(combo && combo->lineEdit());
    combo->setFocus();
    combo->lineEdit()->setText("Q");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // Enter must not end the dialog: it stays visible, and its result is still 0.
    QApplication::sendEvent(combo->lineEdit(), &enter);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->result(), 0);
    int shown = 0;
    // Rows that are not hidden are counted. Only Q matches the filter.
    for (int r = 0; r < w->DBGrid_ZBset->model()->rowCount(); ++r)
        shown += w->DBGrid_ZBset->isRowHidden(r) ? 0 : 1;
    EXPECT_EQ(shown, 1);
}

} // namespace

namespace
{

TEST_P(SetTargetTest, ValuesTheTableWouldRefuseGetAChineseMessageNamingTheField)
{
    addIndicator(5, "X", 2, "[A.B.C]");
    struct Case {
        const char *field, *text, *message;
    } cases[] = { { "序号", "", "序号不能为空" }, { "序号", "5", "序号5已被指标“X”使用" } };
    for (const Case &c : cases) {
        // Each case gets a fresh window, destroyed at the end of the loop body, so a refused row
        // does not carry over.
        auto w = window();
        const int row = newRow(*w,
            { { "序号", "7" }, { "用途", "公用" }, { "统计过程", "0" }, { "指标名称", "负荷" } });
        type(*w, row, c.field, c.text);
        notes->clear();
        EXPECT_FALSE(w->Post()) << c.field << c.text;
        ASSERT_EQ(notes->entries.size(), 1u) << c.field << c.text;
        EXPECT_TRUE(notes->entries[0].text.startsWith(QString::fromUtf8(c.message)))
            << notes->entries[0].text.toStdString();
    }

    // A name can be typed only as long as its column; the editor stops at the width. An engine
    // that cuts names shorter refuses it before anything is stored.
    auto w = window();
    const int row = newRow(*w,
        { { "序号", "7" }, { "用途", "公用" }, { "统计过程", "0" },
            { "指标名称", QString(40, u'负') } });
    EXPECT_EQ(cell(*w, row, "指标名称"), QString(32, u'负'));
    notes->clear();
    const int limit = DialectForEngine(GetParam())->identifierByteLimit();
    // A limit of 0 means none. Otherwise the 32 characters take 96 bytes in UTF-8, 3 each, and are
    // compared with the engine's limit.
    const bool fits = limit == 0 || limit >= QString(32, u'负').toUtf8().size();
    EXPECT_EQ(w->Post(), fits) << notes->texts().join("|").toStdString();
    // When the name is too long, the post is refused with a message containing 太长.
    EXPECT_EQ(notes->texts().join("").contains("太长"), !fits);
}

TEST_P(SetTargetTest, BooleanColumnsStoreZeroOrOne)
{
    auto w = window();
    newRow(*w, { { "序号", "1" }, { "用途", "公用" }, { "统计过程", "0" }, { "指标名称", "A" } });
    const int toggled = newRow(
        *w, { { "序号", "2" }, { "用途", "公用" }, { "统计过程", "0" }, { "指标名称", "B" } });
    w->goToCell(toggled, "主要参数");
    // The first toggle turns B's empty cell on; the second, after posting, turns it off again. Row
    // A is never toggled and stays NULL.
    ASSERT_TRUE(ToggleBooleanCell(w->DBGrid_ZBset, w->DBGrid_ZBset->currentIndex()));
    ASSERT_TRUE(w->Post()) << notes->texts().join("|").toStdString();
    w->goToCell(toggled, "主要参数");
    ASSERT_TRUE(ToggleBooleanCell(w->DBGrid_ZBset, w->DBGrid_ZBset->currentIndex()));
    ASSERT_TRUE(w->Post());
    EXPECT_EQ(count("G1", 2,
                  "Select 1 From [G1_TargetSet] Where [主要参数] Is Not Null And [主要参数] Not In "
                  "(0, 1)"),
        0);
    // Only B, toggled twice, holds 0. A's NULL passes the first count.
    EXPECT_EQ(count("G1", 2, "Select 1 From [G1_TargetSet] Where [主要参数] = 0"), 1);
}

} // namespace
