#pragma once

#include "../../../../common/ztaccess/SisServer.h"
#include "../../statistics/StatisticsFixture.h"

#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"

#include <QStyleOptionViewItem>
#include <QTableView>
#include <ctime>

// A group G1 ("一组") with its tables, a fixed server clock, a per-user folder of its own and a
// user with rights to change spans.
class ReportWindowTest : public GroupWindowTest
{
protected:
    ReportWindowTest() { now = at("2024-01-03 12:10:00"); }

    void addIndicator(int order, const QString &name, int cls, const QString &formula = {},
        const QString &unit = {}, const QString &state = {}, bool main = false)
    {
        const QVariant none(QMetaType(QMetaType::QString));
        exec("G1", zendrik::GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[主要参数],[用途],[统计过程],[指标计算],[指标名称],"
            "[单位],[统计方法],[状态分析]) Values (?,?,?,?,?,?,?,?,?)",
            { order, main, cls == 0 ? "公用" : "数据报表", cls, formula, name,
                unit.isEmpty() ? none : QVariant(unit), "平均值",
                state.isEmpty() ? none : QVariant(state) });
    }
    void addTargetRow(
        const QString &start, int hours, const QString &columns = {}, const QString &values = {})
    {
        exec("G1", zendrik::GroupColumnMainDatabase,
            "Insert Into [G1_Target] ([开始时间],[时段(h)]" + columns + ") Values ('" + start + "',"
                + QString::number(hours) + values + ")");
    }

    // The text and colours a grid cell is drawn with.
    static QStyleOptionViewItem drawn(QTableView *grid, int row, int column)
    {
        QStyleOptionViewItem option;
        const QModelIndex index = grid->model()->index(row, column);
        auto *formats = qobject_cast<zendrik::FieldFormatDelegate *>(grid->itemDelegate());
        EXPECT_TRUE(formats);
        if (formats)
            formats->initStyleOption(&option, index);
        return option;
    }
    static QString shown(QTableView *grid, int row, int column)
    {
        return drawn(grid, row, column).text;
    }

    // Pictures for a person to look at, only when a folder is named for them.
    static void saveScreen(QWidget *w, const QString &name)
    {
        const QString folder = qEnvironmentVariable("ZENDRIK_SCREENS");
        if (folder.isEmpty())
            return;
        w->resize(w->size().expandedTo(QSize(640, 360)));
        w->grab().save(folder + "/" + name + ".png");
    }
};
