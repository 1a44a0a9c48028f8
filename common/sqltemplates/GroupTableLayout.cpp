/*
 * Maps each group table kind index to its kind word and to the columns its tables start with,
 * using two constant arrays indexed by the same kind. GroupTableKindWord and
 * GroupTableFixedColumns check the index and return an empty value outside 0 to 10.
 * GroupTableKindOfWord goes the other way, searching the words without regard to case. Only the
 * assist kind is placed in the assist database.
 */
#include "common/sqltemplates/GroupTableLayout.h"

#include <array>

namespace zendrik
{

namespace
{

// Entry i is the word of kind i in GroupTableKind, so a new kind needs its word at the same
// position here.
const std::array<QString, kGroupTableKindCount> kKindWords {
    QStringLiteral("Assist"),
    QStringLiteral("ShiftList"),
    QStringLiteral("TargetSet"),
    QStringLiteral("ScoreSet"),
    QStringLiteral("ChartSet"),
    QStringLiteral("MenuSet"),
    QStringLiteral("Target"),
    QStringLiteral("StateRecord"),
    QStringLiteral("Contest"),
    QStringLiteral("OverLimit"),
    QStringLiteral("RunRecord"),
};

// Indexed like kKindWords: index 1 (KindShiftList) gives the five shift columns, index 8
// (KindContest) the nine contest columns.
const std::array<QStringList, kGroupTableKindCount> kFixedColumns {
    QStringList { "tm_tag", "Team", "CompleteSign" },
    QStringList { "序号", "班组", "班次", "开始时间", "结束时间" },
    QStringList { "序号", "主要参数", "用途", "统计过程", "指标计算", "指标名称", "单位",
        "统计方法", "统计参数", "低超标值", "高超标值", "取值下限", "取值上限", "条件计算",
        "条件名称", "条件下限", "条件上限", "计分方法", "默认分数", "忽略数据差", "分数计算",
        "状态分析", "备注" },
    QStringList { "ID", "指标名称", "排序", "数据", "分值" },
    QStringList { "ID", "选择", "显示", "序号", "类型", "分组", "标识", "Y指标", "Y单位", "Y下限",
        "Y上限", "X指标", "X单位", "X下限", "X上限", "颜色", "公用", "创建者", "备注" },
    QStringList {
        "菜单项", "指标组", "时段", "开始时间", "结束时间", "应用", "公用", "创建者", "备注" },
    QStringList { "开始时间", "时段(h)", "班组", "备注", "CompleteSign" },
    QStringList { "开始时间", "时段(h)", "班组", "指标名称", "统计值", "报警等级", "报警描述",
        "已确认", "备注" },
    QStringList {
        "ID", "开始时间", "结束时间", "序号", "指标名称", "单位", "汇总", "计分系数", "备注" },
    QStringList { "指标名称", "单位", "班组", "开始时间", "结束时间", "时长(h)", "极值", "平均值",
        "超标原因", "部门1责任", "部门2责任", "部门3责任", "部门4责任", "录入人员", "备注" },
    QStringList {
        "指标名称", "开始时间", "开始班组", "结束时间", "结束班组", "时长(h)", "参数均值", "备注" },
};

} // namespace

QString GroupTableKindWord(int kind)
{
    if (kind < 0 || kind >= kGroupTableKindCount)
        return {};
    return kKindWords[size_t(kind)];
}

int GroupTableKindOfWord(const QString &word)
{
    // A linear scan, so a word that matches none, or an empty word, falls through to -1;
    // "shiftlist" gives 1.
    for (int i = 0; i < kGroupTableKindCount; ++i) {
        if (kKindWords[size_t(i)].compare(word, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool GroupTableInAssistDatabase(int kind)
{
    return kind == KindAssist;
}

const QStringList &GroupTableFixedColumns(int kind)
{
    // The empty list is static so that an out-of-range kind still gets a reference that outlives
    // the call.
    static const QStringList none;
    if (kind < 0 || kind >= kGroupTableKindCount)
        return none;
    return kFixedColumns[size_t(kind)];
}

} // namespace zendrik
