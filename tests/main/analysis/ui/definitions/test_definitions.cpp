/*
 * Tests DefinitionProblem, which returns one message for an indicator definition record, or an
 * empty string when it accepts the record. The cases below cover range checks, reserved names and
 * names that would clash as columns. It also tests the score table helpers ScoreTableSummary and
 * ScoreKeysRepeat. definition() builds a valid report indicator, and each case overrides some of
 * its fields.
 */
#include "analysis/generation/TargetDefinitions.h"

#include <QSqlField>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

// Expected whenever 统计过程 falls outside the range its 用途 allows. The \r separators are part of the
// compared text.
const QString kClassMessage
    = "统计过程错误，请按下列取值：\r公用：0\r数据报表：1～99\r指标竞赛：101～199"
      "\r超标台账：201～209\r运行记录：211～219\r定制查询：221～229";
const QString kLimits = "数据关系错误，应为：取值下限≤低超标值≤高超标值≤取值上限！";

// A definition of a report indicator, with `changes` ("field=value", "field=" for null) applied.
QSqlRecord definition(const QStringList &changes)
{
    // Fields whose base value is an int are typed Int and the rest QString. Changes always arrive
    // as text, so 序号=2.5 reaches the check as a string.
    QSqlRecord r;
    const QList<QPair<QString, QVariant>> base
        = { { "序号", 1 }, { "用途", "数据报表" }, { "统计过程", 2 }, { "指标名称", "负荷" },
              { "统计方法", "平均值" }, { "计分方法", QVariant() }, { "取值下限", QVariant() },
              { "低超标值", QVariant() }, { "高超标值", QVariant() }, { "取值上限", QVariant() },
              { "条件计算", QVariant() }, { "条件下限", QVariant() }, { "条件上限", QVariant() } };
    for (const auto &[name, value] : base) {
        QSqlField f(name,
            value.typeId() == QMetaType::Int ? QMetaType(QMetaType::Int)
                                             : QMetaType(QMetaType::QString));
        f.setValue(value);
        r.append(f);
    }
    for (const QString &c : changes) {
        // Only the first '=' splits the name from the value, and an empty value becomes a null.
        const QString name = c.section('=', 0, 0), value = c.section('=', 1);
        r.setValue(name, value.isEmpty() ? QVariant() : QVariant(value));
    }
    return r;
}

// Where a record has several problems, the case fixes which one is reported. For example, 百分制换算
// with inverted limits yields the reserved-name message, not kLimits. 条件下限 above 条件上限 is refused
// only while 条件计算 is set.
TEST(DefinitionProblem, ChecksInTheEditorsOrder)
{
    const struct {
        QStringList changes;
        QString problem;
    } cases[] = {
        { {}, "" },
        { { "用途=", "统计过程=250" }, "" },
        { { "用途=公用", "统计过程=1" }, kClassMessage },
        { { "用途=指标竞赛", "统计过程=99" }, kClassMessage },
        { { "用途=定制查询", "统计过程=229" }, "" },
        { { "用途=报表" }, "用途错误：请从下拉列表选择！" },
        { { "取值下限=0", "高超标值=5" }, "" },
        { { "低超标值=6", "高超标值=5" }, kLimits },
        { { "取值上限=-1", "低超标值=0" }, kLimits },
        { { "条件计算=[A.B.C]", "条件下限=5", "条件上限=3" },
            "数据关系错误，应为：条件下限≤条件上限！" },
        { { "条件下限=5", "条件上限=3" }, "" },
        { { "条件计算=[A.B.C]", "条件下限=5" }, "" },
        { { "指标名称=备注" }, "不得使用系统保留字作为指标名称！" },
        { { "指标名称=百分制换算", "低超标值=6", "高超标值=5" },
            "不得使用系统保留字作为指标名称！" },
        { { "统计方法=中值" }, "统计方法错误：请从下拉列表选择！" },
        { { "计分方法=加权" }, "计分方法错误：请从下拉列表选择！" },
        { { "计分方法=排序" }, "" },
        { { "序号=" }, "序号不能为空，请输入0～9980之间的整数！" },
        { { "序号=9981" }, "序号只能是0～9980之间的整数，请改正！" },
        { { "序号=2.5" }, "序号只能是0～9980之间的整数，请改正！" },
        { { "统计过程=" }, "统计过程不能为空，请输入统计过程！" },
        { { "指标名称=" }, "指标名称不能为空，请输入指标名称！" },
    };
    // The changes are streamed with a failing case so it can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(DefinitionProblem(definition(c.changes)).toStdString(), c.problem.toStdString())
            << c.changes.join(", ").toStdString();
}

TEST(DefinitionProblem, NamesThatCannotBecomeColumnsAreRefused)
{
    // Class 0 names a column of Assist, classes 1 to 89 one of Target.
    for (const QStringList &changes :
        { QStringList { "指标名称=a]b" }, QStringList { "指标名称=A'1" },
            QStringList { "用途=公用", "统计过程=0", "指标名称=TM_TAG" },
            QStringList { "指标名称=CompleteSign" }, QStringList { "指标名称=" } })
        EXPECT_FALSE(DefinitionProblem(definition(changes)).isEmpty())
            << changes.join(", ").toStdString();
    // Two base indicators whose names differ only in letter case would share one Assist column.
    const QSqlRecord base = definition({ "用途=公用", "统计过程=0", "指标名称=LOAD" });
    // LOAD and load clash as a class 0 indicator. The same pair passes for a report indicator in
    // the next check but one.
    EXPECT_FALSE(DefinitionProblem(base, { "Flow", "load" }).isEmpty());
    EXPECT_EQ(DefinitionProblem(base, { "Flow" }).toStdString(), "");
    EXPECT_EQ(DefinitionProblem(definition({ "指标名称=LOAD" }), { "load" }).toStdString(), "");
    // A competition indicator is no column: Team is a good name there.
    EXPECT_EQ(DefinitionProblem(definition({ "用途=指标竞赛", "统计过程=102", "指标名称=Team" }))
                  .toStdString(),
        "");
}

TEST(ScoreTable, SummaryAndRepeatedKeys)
{
    // With no rows, only the heading is left. Each pair is followed by ；, and whole numbers lose
    // their decimals, so 100.0 prints as 100.
    EXPECT_EQ(ScoreTableSummary("排序", {}).toStdString(), "排序/分值：");
    EXPECT_EQ(ScoreTableSummary("排序", { { 1, 100.0 }, { 2, 90.0 }, { 3, 80.0 } }).toStdString(),
        "排序/分值：1/100；2/90；3/80；");
    EXPECT_EQ(ScoreTableSummary("数据", { { 0.5, 60.25 }, { 2.25, 100.0 } }).toStdString(),
        "数据/分值：0.5/60.25；2.25/100；");
    EXPECT_FALSE(ScoreKeysRepeat("排序", { { 1, 100.0 }, { 2, 90.0 } }));
    EXPECT_TRUE(ScoreKeysRepeat("排序", { { 1, 100.0 }, { 2, 90.0 }, { 2, 80.0 } }));
    // Two null keys count as a repeat.
    EXPECT_TRUE(ScoreKeysRepeat("数据", { { QVariant(), 1.0 }, { QVariant(), 2.0 } }));
}

} // namespace
