/*
 * Checks four areas: the menu functions each data group offers and how their entries are laid out
 * in columns, the splitting, cleaning and launching of configured external programs, the normal
 * form of shortcut day-times, and who may see or change a shortcut row. The fixture tests run once
 * per database engine on group tables filled in SetUp. The other tests call the menu helpers
 * directly with fixed inputs. Several tests point XDG_CONFIG_HOME at a temporary folder so that
 * configuration writes land there.
 */
#include "../../analysis/statistics/StatisticsFixture.h"

#include "core/Lookups.h"
#include "core/menus/ConfiguredFunctions.h"
#include "core/menus/ExternalPrograms.h"
#include "core/menus/ShortcutDefinitions.h"

#include <QDir>
#include <QFile>
#include <QThread>

using namespace zendrik;

namespace
{

// Three groups: 一组 offers every function, 二组 only the over-limit ledger, 三组 reports of
// a class that is never computed beside one plain report indicator.
class ConfiguredFunctions : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        // When the base fixture has skipped this engine, no group is made, so the test bodies find
        // nothing to work on.
        if (IsSkipped())
            return;
        // Configuration writes made by the code under test go into the test's temporary folder,
        // not the real user configuration.
        qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath("config").toUtf8());
        session.setUserName("u1");
        // Rights 40 are set for the session user u1, the user whose own charts the visibility
        // checks compare against.
        session.setRights(40);
        makeGroup("G1", "一组");
        makeGroup("G2", "二组");
        makeGroup("G3", "三组");
        targets("G1",
            "(1,'公用',0,'a',null,'x'),(2,'数据报表',2,'b',null,'[a]>1'),"
            "(3,'数据报表',6,'c',null,null),(4,'指标竞赛',102,'d','1',null),"
            "(5,'指标竞赛',103,'e',null,null),(6,'超标台账',202,'f',null,null),"
            "(7,'运行记录',212,'g',null,null),(9,'定制查询',226,'查二',null,null),"
            "(8,'定制查询',227,'查一',null,null)");
        targets("G2", "(1,'超标台账',206,'a',null,null)");
        targets("G3",
            "(1,'数据报表',1,'a','',''),(2,'数据报表',4,'b',null,'x'),"
            "(3,'指标竞赛',105,'c','1',null)");
        charts("G1", 1, "{other}");
        charts("G3", 0, "{other}");
    }
    // Appends the given VALUES tuples to the group's indicator table. Each tuple is 序号, 用途, 统计过程,
    // 指标名称, 计分方法, 状态分析.
    void targets(const QString &group, const QString &rows)
    {
        exec(group, GroupColumnMainDatabase,
            QString("Insert Into [%1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[计分方法],"
                    "[状态分析]) Values %2")
                .arg(group, rows));
    }
    // Adds one 行趋势 chart with the given public flag and creator. The creator is bound as a
    // parameter, so braces in it need no escaping.
    void charts(const QString &group, int isPublic, const QString &creator)
    {
        exec(group, GroupColumnMainDatabase,
            QString("Insert Into [%1_ChartSet] ([类型],[标识],[Y指标],[公用],[创建者]) "
                    "Values ('行趋势','c','b',?,?)")
                .arg(group),
            { isPublic, creator });
    }
};

// Prefixes "-" for separatorBefore and "|" for columnBreak, so a single list comparison checks
// both captions and layout flags.
QStringList captions(const QList<ConfiguredMenuEntry> &entries)
{
    QStringList out;
    for (const ConfiguredMenuEntry &e : entries)
        out << QString(e.separatorBefore ? "-" : "") + (e.columnBreak ? "|" : "") + e.caption;
    return out;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Engines, ConfiguredFunctions, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ConfiguredFunctions, EachGroupOffersWhatItsIndicatorsAndChartsAllow)
{
    GroupFunctions f;
    // Every kind of indicator in G1 gives the full code list. Its two custom queries come back in
    // the order 查一, 查二, although the row holding 查二 was inserted first.
    ASSERT_TRUE(LoadGroupFunctions(*data, "G1", f));
    EXPECT_EQ(f.codes, QList<int>({ 10, 11, 12, 20, 21, 30, 40, 50 }));
    EXPECT_EQ(f.customQueries, QStringList({ "查一", "查二" }));
    ASSERT_TRUE(LoadGroupFunctions(*data, "G3", f));
    // G3 has only report rows and a private chart by another creator, so it offers the plain
    // report code and nothing more.
    EXPECT_EQ(f.codes, QList<int>({ 10 }));

    // Own charts count as public ones; another user's private chart does not.
    charts("G3", 0, "{U1}");
    ASSERT_TRUE(LoadGroupFunctions(*data, "G3", f));
    EXPECT_EQ(f.codes, QList<int>({ 10, 11 }));

    exec("G2", GroupColumnMainDatabase, "Drop Table [G2_TargetSet]");
    // On failure the function clears f, which still held G3's codes from the previous call.
    EXPECT_FALSE(LoadGroupFunctions(*data, "G2", f));
    EXPECT_TRUE(f.codes.isEmpty());
}

TEST_P(ConfiguredFunctions, TheMenuListsGroupsInOrderWithTheirEntriesLinedUp)
{
    // Groups are named by their description. The unknown name 不存在 is skipped, and the others keep
    // the order they were given in.
    const QList<ConfiguredMenuEntry> entries
        = BuildConfiguredFunctionEntries(*data, { "二组", "不存在", "一组" });
    // Only the first entry of each group carries the separator and the "name  " prefix. Later
    // entries of that group are indented with spaces.
    EXPECT_EQ(captions(entries),
        QStringList({ "-二组  超标台账", "-一组  数据报表", "      趋势图", "      状态报警",
            "      竞赛指标", "      历史计分", "      超标台账", "      运行记录",
            "      定制查询" }));
    EXPECT_EQ(entries.first().group, "G2");
    EXPECT_EQ(entries.first().code, FunctionOverLimit);
    EXPECT_EQ(entries.last().code, FunctionCustomQueries);
    // The custom-query entry takes the query names as its sub-entries, in the same order
    // LoadGroupFunctions returned them.
    EXPECT_EQ(entries.last().subEntries, QStringList({ "查一", "查二" }));
}

TEST(ConfiguredMenuLayout, AGroupStartsANewColumnOnceTheColumnIsFull)
{
    struct Case {
        int items, breaks;
        bool columnBreak;
        int itemsAfter, breaksAfter;
    } cases[] = {
        { 0, 0, false, 2, 0 },
        { 26, 0, false, 28, 0 },
        { 27, 0, true, 28, 1 },
        { 40, 0, true, 41, 1 },
        { 41, 1, false, 43, 1 },
        { 57, 1, true, 58, 2 },
    };
    // One function per group makes each case add exactly one entry, so any change in the counters
    // comes only from the layout rule.
    GroupFunctions one;
    one.codes = { FunctionOverLimit };
    // Traced cases: from 0 or 26 items the group gets a separator, and items rise by 2. From 27
    // items, or 57 with one break, it opens a new column, items rise by 1 and columnBreaks by 1.
    // The case with 41 items and one break stays in its column.
    for (const Case &c : cases) {
        ConfiguredMenuLayout layout { c.items, c.breaks };
        QList<ConfiguredMenuEntry> entries;
        AddGroupConfiguredFunctions("G", "g", one, layout, entries);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].columnBreak, c.columnBreak) << c.items;
        EXPECT_EQ(entries[0].separatorBefore, !c.columnBreak) << c.items;
        EXPECT_EQ(layout.items, c.itemsAfter) << c.items;
        EXPECT_EQ(layout.columnBreaks, c.breaksAfter) << c.items;
    }
}

TEST(ExternalPrograms, CommandTextsSplitIntoProgramAndParameters)
{
    struct Case {
        const char *command, *program, *parameters;
    } cases[] = {
        { ":AppDir:\\tool||-x", "/p/tool", "-x" },
        { ":APPDIR:/tool", "/p/tool", "" },
        { "/bin/x||a||b", "/bin/x", "a||b" },
        { "/bin/x||", "/bin/x", "" },
        { "/bin/x --y=:appdir:", "/bin/x --y=/p", "" },
        { "/bin/x||:AppDir:\\in", "/bin/x", "/p\\in" },
    };
    for (const Case &c : cases) {
        // The text is split at its first "||". The :AppDir: token is replaced by "/p" in either
        // case. A backslash after the token becomes "/" in the program part and is kept in the
        // parameters. Without "||" the whole text is the program.
        const ExternalCommand split = ParseExternalCommand(c.command, "/p");
        EXPECT_EQ(split.program, c.program) << c.command;
        EXPECT_EQ(split.parameters, c.parameters) << c.command;
    }
}

TEST(ExternalPrograms, EditorRowsAreCleanedAndCheckedBeforeSaving)
{
    using Rows = QList<ProgramRow>;
    const auto titles = [](const Rows &rows) {
        QStringList out;
        for (const ProgramRow &r : rows)
            out << r.title + "=" + r.program + "|" + r.parameters;
        return out;
    };
    // Fields are trimmed. A row with an empty title and program is dropped even though it holds
    // parameters.
    Rows rows { { " 计算器 ", " /bin/calc ", " -x " }, { "", "", "only parameters" },
        { "B", "/bin/b", "" } };
    EXPECT_TRUE(CleanProgramRows(rows));
    EXPECT_EQ(titles(rows), QStringList({ "计算器=/bin/calc|-x", "B=/bin/b|" }));
    EXPECT_EQ(
        ProgramEntriesOf(rows), IniEntries({ { "计算器", "/bin/calc||-x" }, { "B", "/bin/b||" } }));

    // Refused in turn: a title without a program, a program without a title, titles that differ
    // only in case, and the title 标题.
    const Rows refused[] = {
        { { "A", "", "" } },
        { { "", "/bin/a", "" } },
        { { "Calc", "/bin/a", "" }, { "calc", "/bin/b", "" } },
        { { "标题", "/bin/a", "" } },
    };
    for (Rows r : refused)
        EXPECT_FALSE(CleanProgramRows(r)) << titles(r).join(';').toStdString();

    // Reading back splits at the first "||" only, so "-y||z" stays one parameter string.
    EXPECT_EQ(titles(ProgramRowsOf({ { "A", "/bin/a" }, { "B", "/bin/b||-y||z" } })),
        QStringList({ "A=/bin/a|", "B=/bin/b|-y||z" }));
}

TEST(ExternalPrograms, ProgramFolderEntriesComeFirstAndProgramsStartWithoutAShell)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("bin");
    platform::setProgramFolder(dir.filePath("bin"));
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    ASSERT_TRUE(programconfig::setOutPrograms(
        { { "工具", ":AppDir:\\tool||-x \"a b\" $HOME" }, { "Z", "/bin/z" } }));
    ASSERT_TRUE(userconfig::setOutPrograms({ { "A", "/bin/a||" }, { "工具", "/bin/mine" } }));
    // Entries from the program folder's configuration come first, then the user's. The repeated
    // title 工具 is kept from both.
    EXPECT_EQ(ExternalProgramEntries(),
        IniEntries({ { "工具", ":AppDir:\\tool||-x \"a b\" $HOME" }, { "Z", "/bin/z" },
            { "A", "/bin/a||" }, { "工具", "/bin/mine" } }));

    // A stand-in that records its arguments, one a line.
    const QString out = dir.filePath("args.txt");
    QFile tool(dir.filePath("bin/tool"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The script writes to a .part file and renames it when done, so the polling below never reads
    // a half-written file.
    tool.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                   .arg(out)
                   .toUtf8());
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The recorded lines show the arguments were passed without a shell: the quoted "a b" arrives
    // as one argument and $HOME is not expanded.
    EXPECT_TRUE(StartExternalProgram(ExternalProgramEntries().first().second));
    // Polls for at most 100 × 50 ms, about five seconds, for the program to write its file.
    for (int i = 0; i < 100 && !QFile::exists(out); ++i)
        QThread::msleep(50);
    QFile recorded(out);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), "-x\na b\n$HOME\n");

    // A program that does not exist in the program folder makes the start report failure.
    EXPECT_FALSE(StartExternalProgram(":AppDir:\\missing||-x"));
    // Clears the program folder set at the start of this test.
    platform::setProgramFolder({});
}

TEST(ShortcutDefinitions, TimesAreStoredInOneFormAndMonthlyStartsNeedADay)
{
    // Day and hour are padded to two digits and joined by one space, and an empty day becomes 00.
    // A text with an empty or non-numeric part normalizes to an empty string.
    const char *const cases[][2] = {
        { "2日8:30", "02日 08:30" },
        { "02日 08:30", "02日 08:30" },
        { "00日 00:00", "00日 00:00" },
        { "12日 00:00", "12日 00:00" },
        { "日 06:00", "00日 06:00" },
        { "", "" },
        { "日 :", "" },
        { "x日 08:00", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeDayTime(c[0]), c[1]) << c[0];

    // Only the period 月 with day 00 is refused, whatever the hour. An empty start is accepted, and
    // other periods accept day 00.
    EXPECT_TRUE(ShortcutStartRefused("月", "00日 06:00"));
    EXPECT_TRUE(ShortcutStartRefused("月", "00日 00:00"));
    EXPECT_FALSE(ShortcutStartRefused("月", "01日 00:00"));
    EXPECT_FALSE(ShortcutStartRefused("月", ""));
    EXPECT_FALSE(ShortcutStartRefused("周", "00日 06:00"));
    EXPECT_FALSE(ShortcutStartRefused("24", "00日 06:00"));
}

TEST(ShortcutDefinitions, ManagersSeePublicAndOwnRowsAndChangeOnlyTheirOwn)
{
    // With rights 21 a public row or the user's own row is visible, with the creator matched
    // regardless of case. "{u12}" is not u1's own row, and rights 40 see another user's private
    // row.
    EXPECT_TRUE(ShortcutRowVisible(21, true, "{x}", "u1"));
    EXPECT_TRUE(ShortcutRowVisible(21, false, "{U1}", "u1"));
    EXPECT_FALSE(ShortcutRowVisible(39, false, "{u12}", "u1"));
    EXPECT_TRUE(ShortcutRowVisible(40, false, "{x}", "u1"));

    // Rights 20 may not change even their own row, and 23 may change only their own. The creator
    // must match exactly apart from case, so a trailing space refuses. Rights 24 may change
    // another user's row.
    EXPECT_FALSE(ShortcutRowChangeable(20, "{u1}", "u1"));
    EXPECT_TRUE(ShortcutRowChangeable(23, "{u1}", "u1"));
    EXPECT_TRUE(ShortcutRowChangeable(23, "{U1}", "u1"));
    EXPECT_FALSE(ShortcutRowChangeable(23, "{u1} ", "u1"));
    EXPECT_FALSE(ShortcutRowChangeable(23, "{x}", "u1"));
    EXPECT_TRUE(ShortcutRowChangeable(24, "{x}", "u1"));
}
