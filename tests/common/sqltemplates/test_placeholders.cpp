/*
 * Checks the placeholder routines against tables of cases: ApplySQLPlaceholders on both engines,
 * the placeholder name and bracket table, QuoteName with CollapseBrackets, and FillTemplate. Each
 * case in the first test runs through both engines. SQLite's expected text falls back to
 * PostgreSQL's unless the case gives its own. Values are passed as a list indexed by placeholder
 * number. The helper leaves every unset entry empty, and an empty entry leaves its placeholder in
 * the statement.
 */
#include "common/sqltemplates/Placeholders.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zendrik;

namespace
{

// Builds a list of exactly kSqlPlaceholderCount entries, all null except the given indexes, so the
// routine can read any placeholder index. A later pair with the same index overwrites an earlier
// one.
QStringList values(std::initializer_list<std::pair<int, QString>> set)
{
    QStringList v;
    for (int i = 0; i < kSqlPlaceholderCount; ++i)
        v << QString();
    for (const auto &[index, value] : set)
        v[index] = value;
    return v;
}

// `expected` on both engines, or on SQLite `onSqlite` where it reads the statement otherwise.
struct PlaceholderCase {
    // Label streamed into the failure message of each expectation.
    const char *what;
    QString sql;
    QStringList values;
    QString expected;
    // When unset, the loop compares SQLite's result with `expected` through value_or.
    std::optional<QString> onSqlite = {};
};

} // namespace

TEST(ApplySQLPlaceholders, ReplacesByTheFixedRules)
{
    // The empty-value case shows that an unset TeamField leaves ":TeamField" in place while the
    // shorter ":Team" is still found and filled. The case with "a:Now" shows that replaced text is
    // not scanned again: AssistTable becomes "[a:Now]" and only the statement's own ":Now" takes
    // the time.
    const std::vector<PlaceholderCase> cases {
        { "case is ignored", "Select :TEAMFIELD From :assisttable",
            values({ { TeamField, "Team" }, { AssistTable, "G1_Assist" } }),
            "Select [Team] From [G1_Assist]" },
        { ":Team and :TeamField", "Where :TeamField = :Team",
            values({ { TeamField, "Team" }, { Team, "2" } }), "Where [Team] = 2" },
        { ":DateTimeField and :Date", ":DateTimeField > ':Date'",
            values({ { DateTimeField, "tm_tag" }, { Date, "2024-01-02" } }),
            "[tm_tag] > '2024-01-02'" },
        { "bracketed value keeps one pair", "From :TargetTable",
            values({ { TargetTable, "[Tab]" } }), "From [Tab]" },
        { "empty value leaves its placeholder, even a longer one", ":TeamField = :Team",
            values({ { Team, "1" } }), ":TeamField = 1" },
        { "a value holding a later placeholder is not replaced again",
            "From :AssistTable Where x < :Now",
            values({ { AssistTable, "a:Now" }, { Now, "'2024-01-01 00:00:00'" } }),
            "From [a:Now] Where x < '2024-01-01 00:00:00'" },
        { "a bracketed value in brackets keeps one pair", "Select [:DateTimeField], [ :TeamField ]",
            values({ { DateTimeField, "tm_tag" }, { TeamField, "[Team]" } }),
            "Select [tm_tag], [ [Team] ]" },
        { "the statement's own brackets and literals stay",
            "Select ']]', Array[[1,2]], a[b[1]] From [[x]] Where :DateTimeField > 0",
            values({ { DateTimeField, "tm_tag" } }),
            "Select ']]', Array[[1,2]], a[b[1]] From [[x]] Where [tm_tag] > 0" },
        { "missing values are empty", "Select :Now", {}, "Select :Now" },
        // A cast, a quoted name, a comment or a dollar-quoted text holds no placeholder; a
        // literal takes only a value without quotes.
        { "a cast to date is no placeholder",
            "Select [开始时间]::date, [开始时间] :: Date, :Date::date, Cast(:Now As date)",
            values({ { Date, "'2024-01-02 00:00:00'" }, { Now, "'2024-01-02 08:00:00'" } }),
            "Select [开始时间]::date, [开始时间] :: Date, '2024-01-02 00:00:00'::date, "
            "Cast('2024-01-02 08:00:00' As date)" },
        { "a time stays out of a literal, a name or number goes in",
            "Select ':Now', 'it''s :Now', :Now, ':GroupName-:Interval0' Where x = :Now",
            values({ { Now, "'2024-01-02 08:00:00'" }, { GroupName, "G1" }, { Interval0, "60" } }),
            "Select ':Now', 'it''s :Now', '2024-01-02 08:00:00', 'G1-60' Where x = "
            "'2024-01-02 08:00:00'" },
        // Each engine's comments, quotes and literals.
        { "quoted names, comments and dollar quotes stay as written",
            "Select \":TeamField\" -- :Now\n, /* :Now /* :Now */ :Now */ $t$:Now$t$, :Now",
            values({ { TeamField, "Team" }, { Now, "1" } }),
            "Select \":TeamField\" -- :Now\n, /* :Now /* :Now */ :Now */ $t$:Now$t$, 1",
            "Select \"[Team]\" -- :Now\n, /* :Now /* :Now */ 1 */ $t$1$t$, 1" },
        { "SQLite takes a text in double quotes for a literal", "Where [Team] = \":Team\"",
            values({ { Team, "A" } }), "Where [Team] = \":Team\"", "Where [Team] = \"A\"" },
        { "SQLite ends a comment at the first */", "Select /* a /* b */ :Team",
            values({ { Team, "A" } }), "Select /* a /* b */ :Team", "Select /* a /* b */ A" },
        { "a backslash escapes in E'…' only on PostgreSQL", "Select E':GroupName', E'\\':Now'",
            values({ { GroupName, "G\\" }, { Now, "'2024-01-02 08:00:00'" } }),
            "Select E'G\\\\', E'\\':Now'", "Select E'G\\', E'\\''2024-01-02 08:00:00''" },
        { "U&'…' takes only letters and digits", "Select U&':GroupName', U&':Interval0'",
            values({ { GroupName, "G\\1" }, { Interval0, "60" } }), "Select U&':GroupName', U&'60'",
            "Select U&'G\\1', U&'60'" },
        // Quotes and comment marks in a bracketed name are letters of the name.
        { "a bracketed name holds no quote or comment",
            "Select Count(*) [it's], 1 [a--b], 2 [a\"b], 3 [a/*b], [:DateTimeField], :Now, ':Now'",
            values({ { Now, "'2024-01-02 08:00:00'" }, { DateTimeField, "tm_tag" } }),
            "Select Count(*) [it's], 1 [a--b], 2 [a\"b], 3 [a/*b], [tm_tag], "
            "'2024-01-02 08:00:00', ':Now'" },
        { "PostgreSQL's subscript is code", "Select a[']'], ':Now', :Now",
            values({ { Now, "'2024-01-02 08:00:00'" } }),
            "Select a[']'], ':Now', '2024-01-02 08:00:00'",
            "Select a[']'], ''2024-01-02 08:00:00'', :Now" },
    };
    // Every case runs on both engines, and each failure prints the case's label.
    for (const auto &c : cases) {
        EXPECT_EQ(ApplySQLPlaceholders(c.sql, c.values, SqlEngine::PostgreSQL).toStdString(),
            c.expected.toStdString())
            << c.what;
        EXPECT_EQ(ApplySQLPlaceholders(c.sql, c.values, SqlEngine::SQLite).toStdString(),
            c.onSqlite.value_or(c.expected).toStdString())
            << c.what;
    }
}

TEST(ApplySQLPlaceholders, NamesAndBracketsFollowTheTable)
{
    // The name is the placeholder's spelling without the colon, and 17 has no name, so the
    // expected text is empty.
    EXPECT_EQ(SqlPlaceholderName(TotallTime), "TotallTime");
    EXPECT_EQ(SqlPlaceholderName(Interval0), "Interval0");
    EXPECT_EQ(SqlPlaceholderName(17), "");
    // Exactly these eight take brackets. The loop checks every index in range against this list,
    // so a newly bracketed placeholder must be added here.
    const QList<int> bracketed { AssistTable, TargetTable, DateTimeField, TeamField, StartTField,
        SubTField, EndTField, ContestTable };
    for (int i = 0; i < kSqlPlaceholderCount; ++i)
        EXPECT_EQ(SqlPlaceholderIsBracketed(i), bracketed.contains(i)) << i;
}

TEST(QuoteName, KeepsOnePairOfBrackets)
{
    // Brackets are added only when absent, and doubled brackets collapse to one pair.
    EXPECT_EQ(QuoteName("G1_Target"), "[G1_Target]");
    EXPECT_EQ(QuoteName("[G1_Target]"), "[G1_Target]");
    EXPECT_EQ(QuoteName("[[a]]"), "[a]");
    // Each run of opening or closing brackets shrinks to one: "[[[" gives "[", "]]]" gives "]",
    // "b" stays and "]]" gives "]", so the result is "[a]b]".
    EXPECT_EQ(CollapseBrackets("[[[a]]]b]]"), "[a]b]");
}

TEST(FillTemplate, FillsEachTokenOnceWithoutRescanning)
{
    // Tokens match in any letter case (":basename:", ":TARGET:"). The value "db:Target:" put in
    // for BaseName keeps its ":Target:" because filled text is not scanned again.
    EXPECT_EQ(FillTemplate("USE [:basename:] CREATE TABLE [:Target:] ([PK_:TARGET:])",
                  { { ":BaseName:", "db:Target:" }, { ":Target:", "G1_Target" } }),
        "USE [db:Target:] CREATE TABLE [G1_Target] ([PK_G1_Target])");
    // The templates fill tokens inside literals, next to one another and in comments.
    EXPECT_EQ(FillTemplate("ATTACH DATABASE ':mDir::BaseName:.sqlite' -- :BaseName:",
                  { { ":BaseName:", "db" }, { ":mDir:", "/d/" } }),
        "ATTACH DATABASE '/d/db.sqlite' -- db");
    // A shorter token later in the list does not cut a longer one written earlier.
    EXPECT_EQ(FillTemplate(":TargetSet: :Target:", { { ":TargetSet:", "A" }, { ":Target:", "B" } }),
        "A B");
}
