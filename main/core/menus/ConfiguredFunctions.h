#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

class TDataModule_Data;

// Codes of the configured-function entries; each opens one kind of group window.
enum ConfiguredFunctionCode {
    FunctionReport = 10,
    FunctionTrendChart = 11,
    FunctionStateAlarm = 12,
    FunctionContest = 20,
    FunctionScore = 21,
    FunctionOverLimit = 30,
    FunctionRunRecord = 40,
    FunctionCustomQueries = 50,
    FunctionCustomQuery = 51,
};

// "数据报表", "趋势图", ...; empty for other codes.
QString ConfiguredFunctionCaption(int code);

// What a group offers: its function codes in menu order and, for code 50, the custom
// queries' names in 序号 order.
struct GroupFunctions {
    QList<int> codes;
    QStringList customQueries;
};

// Read on the group's main database at the session's rights; false (nothing offered) when the
// group's tables cannot be read.
bool LoadGroupFunctions(TDataModule_Data &data, const QString &group, GroupFunctions &functions);

// One item of the configured-function menu.
struct ConfiguredMenuEntry {
    int code = 0;
    QString group; // id
    QString caption;
    bool separatorBefore = false; // a separator item precedes the entry
    bool columnBreak = false; // the entry starts a new menu column
    QStringList subEntries; // code 50: one code-51 entry each
};

// How many items the menu holds so far (separators included) and how many start a column.
struct ConfiguredMenuLayout {
    int items = 0;
    int columnBreaks = 0;
};

// The entries of one group, appended to `entries`: the first one after a separator, or
// starting a new column once the column is full; the later ones indented under the first by
// the byte width of the description.
void AddGroupConfiguredFunctions(const QString &group, const QString &description,
    const GroupFunctions &functions, ConfiguredMenuLayout &layout,
    QList<ConfiguredMenuEntry> &entries);

// The whole menu over the groups of the group list (descriptions, in list order); a group that
// cannot be read contributes nothing.
QList<ConfiguredMenuEntry> BuildConfiguredFunctionEntries(
    TDataModule_Data &data, const QStringList &descriptions);

} // namespace zendrik
