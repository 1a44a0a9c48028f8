/*
 * Checks how a column's name and kind become display settings, how values become display text,
 * which words the boolean setter reads as false, how durations print, and how kinds come from
 * declared column types or from a live query. DescribeField builds the FieldDisplay that
 * FieldDisplayText reads, so the text tests first describe a field and then format values with the
 * result.
 */
#include "DbFixture.h"

#include "common/db/FieldDisplay.h"

using namespace zendrik;

TEST(FieldDisplay, DescribesFormatAlignmentAndVisibility)
{
    struct Case {
        const char *name;
        FieldKind kind;
        const char *format;
        Qt::Alignment alignment;
        bool hidden;
    };
    // Two Text fields below expect different alignments, and one Integer field is hidden while
    // another is not, so the name as well as the kind decides the expected settings.
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Case cases[] = {
        { "负荷", FieldKind::Float, "0.##", Qt::AlignCenter, false },
        { "开始时间", FieldKind::DateTime, "yyyy-MM-dd hh:mm", Qt::AlignCenter, false },
        { "指标名称", FieldKind::Text, "", left, false },
        { "createcode", FieldKind::Memo, "", left, false },
        { "班组", FieldKind::Text, "", Qt::AlignCenter, false },
        { "备注", FieldKind::Integer, "", Qt::AlignCenter, false },
        { "id", FieldKind::Integer, "", Qt::AlignCenter, true },
        { "COMPLETESIGN", FieldKind::Boolean, "", Qt::AlignCenter, true },
    };
    for (const Case &c : cases) {
        const FieldDisplay d = DescribeField(QString::fromUtf8(c.name), c.kind);
        // Streaming the case name tags a failing check with the field it came from.
        EXPECT_EQ(d.displayFormat, c.format) << c.name;
        EXPECT_EQ(d.alignment, c.alignment) << c.name;
        EXPECT_EQ(d.hidden, c.hidden) << c.name;
    }
}

TEST(FieldDisplay, DisplayTexts)
{
    struct Case {
        FieldKind kind;
        QVariant value;
        const char *text;
    };
    // "0.##" keeps at most two decimals and drops trailing zeros: 3.14159 gives 3.14 and 2.0 gives
    // 2. -0.004 rounds to 0 and shows no minus sign, and a null value shows as empty. A DateTime
    // may arrive as a string or as a QDateTime, and both lose their seconds. A true Boolean shows
    // a check mark and a false one shows nothing.
    const Case cases[] = {
        { FieldKind::Float, 3.14159, "3.14" },
        { FieldKind::Float, 2.0, "2" },
        { FieldKind::Float, 0.5, "0.5" },
        { FieldKind::Float, -0.004, "0" },
        { FieldKind::Float, 1234567.891, "1234567.89" },
        { FieldKind::Float, QVariant(), "" },
        { FieldKind::DateTime, "2024-05-06 07:08:09", "2024-05-06 07:08" },
        { FieldKind::DateTime, QDateTime(QDate(2024, 1, 2), QTime(3, 4)), "2024-01-02 03:04" },
        { FieldKind::Boolean, 1, "√" },
        { FieldKind::Boolean, 0, "" },
        { FieldKind::Boolean, "True", "√" },
        { FieldKind::Boolean, "0", "" },
        { FieldKind::Text, "x", "x" },
    };
    for (const Case &c : cases) {
        // Every case uses the same name, so only the kind picks the display.
        FieldDisplay d = DescribeField("v", c.kind);
        EXPECT_EQ(FieldDisplayText(c.value, d), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(FieldDisplay, BooleanSetterReadsTheFalseWords)
{
    // False means empty or blank text, any prefix of "false" from "f" on in any letter case, "n"
    // or "no", or "0" once spaces are trimmed. "Nope" and "falsey" count as true, so the whole
    // word must match, not just its start.
    for (const char *no : { "", " ", "f", "FA", "fal", "Fals", "false", " 0 ", "n", "no", "NO" })
        EXPECT_FALSE(BooleanFieldSetText(no)) << no;
    for (const char *yes : { "x", "1", "T", "yes", "Nope", "falsey", "√" })
        EXPECT_TRUE(BooleanFieldSetText(QString::fromUtf8(yes))) << yes;
}

TEST(FieldDisplay, DurationsAsHoursMinutesSeconds)
{
    struct Case {
        QVariant value;
        FieldKind kind;
        const char *text;
    };
    // Numbers count hours and are not wrapped at 24: 1.5 gives 1:30:00 and 30 gives 30:00:00.
    // 0.000277… hours is about one second and rounds to 0:00:01. A DateTime counts from
    // 1899-12-30, so 1899-12-31 06:00 is 24 + 6 = 30 hours. A Text value passes through unchanged.
    const Case cases[] = {
        { 1.5, FieldKind::Float, "1:30:00" },
        { 30, FieldKind::Integer, "30:00:00" },
        { -0.25, FieldKind::Float, "-0:15:00" },
        { 24, FieldKind::Float, "24:00:00" },
        { 0.0002777777777, FieldKind::Float, "0:00:01" },
        { "1899-12-31 06:00:00", FieldKind::DateTime, "30:00:00" },
        { "1899-12-30 01:30:00", FieldKind::DateTime, "1:30:00" },
        { QVariant(), FieldKind::Float, "" },
        { "abc", FieldKind::Text, "abc" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DurationFieldGetText(c.value, c.kind), c.text) << c.text;
}

TEST(FieldDisplay, KindsFromDeclaredTypes)
{
    struct Case {
        const char *type;
        FieldKind kind;
    };
    // Matching ignores letter case. A sized nvarchar is Text, but nvarchar(max) is Memo, like
    // text, and an empty type is Other.
    const Case cases[] = {
        { "real", FieldKind::Float },
        { "FLOAT", FieldKind::Float },
        { "datetime", FieldKind::DateTime },
        { "bit", FieldKind::Boolean },
        { "nvarchar(32)", FieldKind::Text },
        { "nvarchar(max)", FieldKind::Memo },
        { "text", FieldKind::Memo },
        { "tinyint", FieldKind::Integer },
        { "int", FieldKind::Integer },
        { "", FieldKind::Other },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FieldKindFromDeclaredType(c.type), c.kind) << c.type;
}

class FieldKinds : public DbTest
{
};

TEST_F(FieldKinds, QueryKindsFollowDeclaredColumnTypes)
{
    create("Db",
        "create table t([ID] integer primary key, [开始时间] datetime, [应用] bit, "
        "[负荷] real, [指标名称] nvarchar(32)); insert into t values(1, '2024-01-01 "
        "00:00:00', 1, 2.5, 'a')");
    DbConnection c(connection("Db"));
    QSqlQuery q = NewQuery(c);
    // count(*) has no declared type, yet the expected kinds give it Integer, while the table's own
    // columns follow their declarations (bit to Boolean, real to Float).
    ASSERT_TRUE(q.exec("select *, count(*) as n from t"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(QueryFieldKinds(q),
        QList<FieldKind>({ FieldKind::Integer, FieldKind::DateTime, FieldKind::Boolean,
            FieldKind::Float, FieldKind::Text, FieldKind::Integer }));
}
