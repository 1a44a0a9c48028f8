/*
 * Checks the SqlNames validators, each of which returns empty text for an acceptable name and a
 * message for one it refuses. The cases cover characters that would end a bracketed identifier or
 * a literal, the fixed columns of each table kind, team names that would collide with score
 * columns, and length limits. The length limits follow the engine stored in the program
 * configuration, so that test points the program folder at a temporary directory first.
 */
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zendrik;

TEST(SqlNames, RefusesCharactersThatEndIdentifiersOrLiterals)
{
    // Spaces, colons, parentheses, percent signs and non-ASCII letters pass. The bad list holds
    // empty text, square brackets, both quote kinds, line breaks, a tab, a NUL and a Unicode line
    // separator.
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
    // Database names also refuse path separators, in addition to the identifier rules.
    for (const char *n : { "a/b", "..\\x", "a]", "a'b", "x\n" })
        EXPECT_FALSE(DatabaseNameProblem(n).isEmpty()) << n;

    EXPECT_TRUE(FolderProblem("/srv/data dir/").isEmpty());
    for (const char *f : { "/srv/a]/", "/srv/o'x/", "/srv/a\nb/" })
        EXPECT_FALSE(FolderProblem(f).isEmpty()) << f;

    EXPECT_TRUE(GroupIdProblem("G1").isEmpty());
    // In these cases only ASCII letters and digits pass: an underscore, a space, a non-ASCII
    // letter and a hyphen are all refused, as is empty text.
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
    // The comparison with fixed columns ignores letter case ("TEAM" is refused for Assist). "Team"
    // is accepted for Target, so each kind has its own fixed set.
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
    // The third argument lists names already in use, and "Grp" is refused against "grp", so that
    // comparison folds case too.
    EXPECT_FALSE(ColumnNameProblem("Grp", KindTargetSet, { "grp" }).isEmpty());
}

TEST(SqlNames, TeamsKeepTheirValueAndScoreColumnsApart)
{
    // The list holds the group's teams; the team's own name in it is no clash.
    EXPECT_TRUE(TeamNameProblem("甲", { "甲", "乙" }).isEmpty());
    EXPECT_FALSE(TeamNameProblem("甲分数", { "甲" }).isEmpty()); // the score column of 甲
    EXPECT_FALSE(TeamNameProblem("甲", { "甲分数" }).isEmpty()); // its score would be that team
    EXPECT_FALSE(TeamNameProblem("汇总").isEmpty()); // a fixed column of Contest
    EXPECT_FALSE(TeamNameProblem("单位").isEmpty());
    EXPECT_FALSE(TeamNameProblem("a'").isEmpty());
}

TEST(SqlNames, LongerNamesThanTheConfiguredEngineKeepsAreRefused)
{
    QTemporaryDir dir;
    // The limits depend on the engine saved under the program folder, so the folder is a temporary
    // one here and is reset at the end.
    platform::setProgramFolder(dir.path());
    const QString twentyOne = QString(21, QChar(0x6307)); // 63 bytes in UTF-8
    const QString twentyTwo = twentyOne + QChar(0x6807);
    const QString thirtyTwo = QString(32, QChar(0x6307));

    // On SQLite even 32 three-byte characters (96 bytes) pass, for names and for teams.
    ASSERT_TRUE(programconfig::setSQLServerLogin("SQLite", dir.path(), "Zendrik", "", "", ""));
    EXPECT_TRUE(SqlNameProblem(thirtyTwo).isEmpty());
    EXPECT_TRUE(TeamNameProblem(twentyTwo).isEmpty());

    ASSERT_TRUE(programconfig::setSQLServerLogin(
        "PostgreSQL", "db.plant:5432/zendrik", "Zendrik", "", "", ""));
    // PostgreSQL keeps 63 bytes: 21 three-byte characters make 63 and pass, 22 make 66 and are
    // refused; 63 and 64 ASCII letters mark the same edge.
    EXPECT_TRUE(SqlNameProblem(twentyOne).isEmpty());
    EXPECT_TRUE(SqlNameProblem(QString(63, u'a')).isEmpty());
    EXPECT_TRUE(SqlNameProblem(twentyTwo).contains("最多63字节"));
    EXPECT_FALSE(SqlNameProblem(QString(64, u'a')).isEmpty());
    EXPECT_FALSE(ColumnNameProblem(twentyTwo, KindTarget).isEmpty());
    // A team also names its score column, two characters longer.
    EXPECT_TRUE(TeamNameProblem(QString(19, QChar(0x6307))).isEmpty());
    EXPECT_FALSE(TeamNameProblem(QString(20, QChar(0x6307))).isEmpty());
    // Clears the folder so later tests do not read this configuration.
    platform::setProgramFolder({});
}
