#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"

#include <gtest/gtest.h>

using namespace zendrik;

TEST(SqlNames, RefusesCharactersThatEndIdentifiersOrLiterals)
{
    const QStringList good { "负荷", "Load 1", "a-b(c)%_", "x:y" };
    const QStringList bad { "", "a]b", "[a", "it's", "say \"x\"", "a\nb", "a\rb", "a\tb",
        QString("a") + QChar(0) + "b", QString("a") + QChar(0x2028) };
    for (const QString &n : good)
        EXPECT_TRUE(SqlNameProblem(n).isEmpty()) << n.toStdString();
    for (const QString &n : bad)
        EXPECT_FALSE(SqlNameProblem(n).isEmpty()) << n.toStdString();
}

TEST(SqlNames, DatabasesFoldersAndGroupIds)
{
    EXPECT_TRUE(DatabaseNameProblem("Zendrik").isEmpty());
    for (const char *n : { "a/b", "..\\x", "a]", "a'b", "x\n" })
        EXPECT_FALSE(DatabaseNameProblem(n).isEmpty()) << n;

    EXPECT_TRUE(FolderProblem("/srv/data dir/").isEmpty());
    for (const char *f : { "/srv/a]/", "/srv/o'x/", "/srv/a\nb/" })
        EXPECT_FALSE(FolderProblem(f).isEmpty()) << f;

    EXPECT_TRUE(GroupIdProblem("G1").isEmpty());
    for (const char *g : { "", "G_1", "G 1", "组1", "G-1" })
        EXPECT_FALSE(GroupIdProblem(QString::fromUtf8(g)).isEmpty()) << g;
}

TEST(SqlNames, ColumnsMustNotCollideWithTheTablesFixedColumns)
{
    struct Case {
        QString name;
        int kind;
        bool ok;
    };
    const std::vector<Case> cases {
        { "tm_tag", KindAssist, false },
        { "TEAM", KindAssist, false },
        { "completesign", KindTarget, false },
        { "时段(h)", KindTarget, false },
        { "Team", KindTarget, true },
        { "负荷", KindTarget, true },
        { "指标名称", KindTargetSet, false },
        { "ID", KindContest, false },
        { "a]", KindTarget, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ColumnNameProblem(c.name, c.kind).isEmpty(), c.ok)
            << c.name.toStdString() << " in " << GroupTableKindWord(c.kind).toStdString();
    EXPECT_FALSE(ColumnNameProblem("Grp", KindTargetSet, { "grp" }).isEmpty());
}

TEST(SqlNames, TeamsKeepTheirValueAndScoreColumnsApart)
{
    EXPECT_TRUE(TeamNameProblem("甲", { "甲", "乙" }).isEmpty());
    EXPECT_FALSE(TeamNameProblem("甲分数", { "甲" }).isEmpty()); // the score column of 甲
    EXPECT_FALSE(TeamNameProblem("甲", { "甲分数" }).isEmpty()); // its score would be that team
    EXPECT_FALSE(TeamNameProblem("汇总").isEmpty()); // a fixed column of Contest
    EXPECT_FALSE(TeamNameProblem("单位").isEmpty());
    EXPECT_FALSE(TeamNameProblem("a'").isEmpty());
}
