#include "common/db/DbMessages.h"

#include <gtest/gtest.h>

using namespace zendrik;

// The program's sentences are told from the engines' texts, also from a server that speaks
// Chinese, whose texts begin with their severity and an ASCII colon.
TEST(DbMessages, TellsTheProgramsSentencesFromTheEnginesTexts)
{
    const struct {
        const char *text;
        bool programs;
    } cases[] = {
        { "无法连接数据库服务器 127.0.0.1:5432，请确认数据库服务器正在运行并且可以访问。", true },
        { "“Demo”没有保存", true },
        { "（错误代码 42P01）", true },
        { "错误:  关系 \"demo_shiftlist\" 不存在 (42P01) QPSQL: 无法创建查询", false },
        { "致命错误:  由于管理员命令中断联接", false },
        { "server closed the connection unexpectedly", false },
        { "QPSQL: 无法创建查询", false },
        { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsProgramSentence(QString::fromUtf8(c.text)), c.programs) << c.text;
}
