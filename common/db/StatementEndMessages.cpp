/*
 * Turns each way a user's statement can end early or be refused into the message shown to the
 * user, which says what happened and what to do. The caller supplies the reason and, where the
 * message names them, the function or text involved and the time limit. Limits that the message
 * quotes are read from the shared constants, so the text follows them when they change.
 */
#include "common/db/UserStatements.h"

#include "common/db/SqliteUserBounds.h"

namespace zendrik
{

// What the user reads when a statement ended early or was refused: what happened and what to do.
QString StatementEndMessage(StatementEnd end, const QString &function, int timeLimitSeconds)
{
    switch (end) {
    case StatementEnd::TimeLimit:
        // `timeLimitSeconds` is inserted as given, so the message names the limit the caller
        // applied.
        return QStringLiteral("查询超过 %1 秒的时间限制，已停止。请缩短查询时段或简化语句；"
                              "确需更长时间时，请在程序目录 Config.ini 的 [SQLServerLogin] 节"
                              "加大 StatementTimeLimit（秒）。")
            .arg(timeLimitSeconds);
    case StatementEnd::RefusedFunction:
        return QStringLiteral("语句中的函数 %1 不允许在查询中使用。请改用普通的数值、日期、"
                              "字符串或统计函数。")
            .arg(function);
    case StatementEnd::RefusedChange:
        return QStringLiteral("语句被拒绝：查询只能读取数据，不允许写入、更改设置、建立临时对象"
                              "或开始事务。请只写一条 Select 查询。");
    case StatementEnd::SeveralStatements:
        return QStringLiteral("语句被拒绝：一次只能执行一条语句，文本中有多条语句。请删去分号"
                              "后面的语句。");
    case StatementEnd::TempSpace:
        // The byte limit is shown in whole MB by integer division: 64 × 1024 × 1024 bytes shows as
        // 64.
        return QStringLiteral("语句被拒绝：临时空间不足，排序、分组等需要的临时空间超过上限"
                              "（%1 MB）。请缩短查询时段或减少排序的行和列。")
            .arg(kUserTempSpaceBytes / (1024 * 1024));
    case StatementEnd::ValueTooLarge:
        return QStringLiteral("语句被拒绝：语句产生的值过大（上限 %1 字节）。请缩短文本或二进制"
                              "值。")
            .arg(kUserValueMaxBytes);
    case StatementEnd::LikePattern:
        return QStringLiteral("语句被拒绝：LIKE 或 GLOB 的模式过长（上限 %1 个字符）。请缩短"
                              "模式。")
            .arg(kUserLikePatternMax);
    case StatementEnd::LikeCalls:
        return QStringLiteral("语句被拒绝：一条语句中 LIKE 和 GLOB 合计最多 %1 处，本语句超过了。"
                              "请减少这类写法，或改用 instr 查找文字。")
            .arg(kUserLikeCallsMax);
    case StatementEnd::NoRight:
        return QStringLiteral("语句被拒绝：受限登录没有这项权限。查询只能读取本数据组主库和辅库"
                              "的表，不能读取其他数据组的表。请改为查询本数据组的表。");
    case StatementEnd::CatalogueRead:
        // For this reason `function` holds the text that was refused. A refused SHOW or EXPLAIN
        // gets its own message; any other text is taken as the name of a system table.
        if (function.startsWith(QLatin1String("SHOW"))
            || function.startsWith(QLatin1String("EXPLAIN")))
            return QStringLiteral("语句被拒绝：%1 会列出服务器的设置，查询不能读取服务器的设置。"
                                  "请去掉 %1；查询只能读取本数据组主库和辅库的表。")
                .arg(function);
        return QStringLiteral("语句被拒绝：查询不能读取服务器的系统表 %1（服务器的设置、其他会话、"
                              "角色、函数定义等都在其中）。查询只能读取本数据组主库和辅库的表，"
                              "请改为查询这些表。")
            .arg(function);
    case StatementEnd::NulCharacter:
        return QStringLiteral("语句被拒绝：语句中有空字符（编码为 0 的字符），数据库只会读到它前面"
                              "的部分。请删去该字符。");
    case StatementEnd::TooLong:
        return QStringLiteral("语句被拒绝：语句过长（上限 %1 个字符）。请缩短语句。")
            .arg(kUserStatementMaxChars);
    case StatementEnd::SearchPattern:
        // `function` names the search construct, and the limit is made into text so that both
        // arguments fill %1 and %2 in one call.
        return QStringLiteral("语句被拒绝：%1 的模式或要查找的文字须直接写成不超过 %2 个字符的"
                              "文字（如 '%负荷%'），不能由列、表达式或数组得出。请改写，或改用"
                              "正则匹配（~、regexp_replace 等）。")
            .arg(function, QString::number(kUserLikePatternMax));
    case StatementEnd::SearchTotal:
        // Here `function` holds the place at which the running total passed the limit, and it
        // fills %2.
        return QStringLiteral(
            "语句被拒绝：一条语句中 LIKE、ILIKE 的模式和 replace、strpos、"
            "position、split_part、trim 等要查找的文字合计不能超过 %1 个字符"
            "（每处至少算 1 个），本语句到 %2 处已超过。请减少这类写法或缩短要查找的"
            "文字，或改用正则匹配（~、regexp_replace 等）。")
            .arg(QString::number(kUserSearchTextTotalMax), function);
    case StatementEnd::UnclearBracket:
        // `function` holds the bracket as written, and its inner text is its first and last
        // characters cut off and trimmed. For example, "[ a ]" gives "a", which fills the
        // suggested "[(a)]".
        return QStringLiteral("语句被拒绝：无法确定 %1 是名称还是数组的方括号。若是别名，请在前面"
                              "加 AS（AS %1），名称也可改用双引号；若是数组下标或数组，请把其中"
                              "的名称写在圆括号里，如 [(%2)]。")
            .arg(function, function.mid(1, function.size() - 2).trimmed());
    case StatementEnd::ServerValueTooLarge:
        // Integer division shows the server's byte limit in whole GB and drops any part of a GB.
        return QStringLiteral("语句被拒绝：语句产生的值过大（服务器的上限 %1 GB）。请缩短文本或"
                              "二进制值。")
            .arg(kServerValueMaxBytes / (1024 * 1024 * 1024));
    case StatementEnd::ArrayDimensions:
        return QStringLiteral(
            "语句被拒绝：数组的方括号下标连续超过了 6 层（数据库的数组最多 6 维）。"
            "请减少连续的下标；若方括号是名称，请在前面加 AS。");
    case StatementEnd::ServerLimit:
        return QStringLiteral("语句被拒绝：语句超过了数据库的一项上限（如结果的列数或函数的参数"
                              "个数），见下面数据库的说明。请减少语句中的列或参数。");
    case StatementEnd::TooComplex:
        return QStringLiteral("语句被拒绝：语句嵌套过深，超过了数据库的上限。请减少括号、子查询"
                              "或运算的嵌套层数。");
    case StatementEnd::OutOfMemory:
        return QStringLiteral("语句被拒绝：数据库内存不足，无法完成查询。请缩短查询时段，"
                              "或减少语句产生的行和值。");
    // Any other reason, including a statement that ended normally, gets an empty string. Callers
    // can test it with isEmpty.
    default:
        return {};
    }
}

} // namespace zendrik
