/*
 * Checks that the point file parser turns user, node and point lines into a PointSet and refuses
 * bad lines with the line number in its message. It also checks that the signal functions give the
 * expected value and status at chosen times. Every test builds its points from inline text through
 * parse_ok, so the signal tests also rely on the parser accepting their keys.
 */
#include "rtdbsim/PointFile.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace rtdbsim;

namespace
{

// Parses text that must be valid. A failure is recorded as a non-fatal failure carrying the
// parser's message, and the possibly partial set is still returned so the caller's own checks show
// what is missing.
PointSet parse_ok(const std::string &text)
{
    PointSet set;
    std::string error;
    EXPECT_TRUE(parse_points(text, &set, &error)) << error;
    return set;
}

} // namespace

TEST(PointFile, ReadsUsersTreeAndAttributes)
{
    // Names come in mixed case and the descriptions are quoted multibyte text. The last point sits
    // in a second database, HIS, with its type as a bare number, a raw step and two bad stretches.
    PointSet set
        = parse_ok("# demo\n"
                   "user sis \"pass word\"\n"
                   "node w3.unit1 ED=\"1号机组\"\n"
                   "point w3.unit1.load type=R8 ED=\"负荷\" EU=MW LL=1.5 HL=9 BV=-1 TV=10\n"
                   "point W3.UNIT1.RUN type=dx\n"
                   "point HIS.U2.P1 type=3 step=5 bad=3600:60:10:0x8100 bad=600:1\n");
    ASSERT_EQ(set.users.size(), 1u);
    EXPECT_EQ(set.users[0].second, "pass word");
    // The lower- and upper-case W3 lines share one database, so only W3 and HIS exist, and HIS
    // gets number 1.
    ASSERT_EQ(set.databases.size(), 2u);
    EXPECT_EQ(set.databases[1].name, "HIS");
    EXPECT_EQ(set.databases[1].number, 1);
    ASSERT_EQ(set.points.size(), 3u);
    const PointDef &load = set.points[0];
    // The dotted name is upper-cased. Type R8 becomes value type 4 and dx becomes 1, the types
    // narrow_value below keeps as a double and as the digital case.
    EXPECT_EQ(load.full_name, "W3.UNIT1.LOAD");
    EXPECT_EQ(load.value_type, 4);
    EXPECT_EQ(load.ed, "\xB8\xBA\xBA\xC9"); // GBK on the wire
    EXPECT_EQ(load.eu, "MW");
    EXPECT_DOUBLE_EQ(load.ll, 1.5);
    EXPECT_DOUBLE_EQ(load.bv, -1);
    EXPECT_EQ(set.nodes[0].ed, "1\xBA\xC5\xBB\xFA\xD7\xE9");
    // Database number in bits 20 to 31, the object's number below; nodes and points
    // of one database share the numbers.
    EXPECT_EQ(load.node_id, set.nodes[0].id);
    // W3 is database 0, so the top bits of the id are zero. The HIS point below has 1 there.
    EXPECT_EQ(load.id >> 20, 0);
    EXPECT_NE(load.id, load.node_id);
    EXPECT_EQ(set.points[1].value_type, 1);
    const PointDef &p1 = set.points[2];
    EXPECT_EQ(p1.id >> 20, 1);
    // bad=3600:60:10:0x8100 keeps its offset 10 and status 0x8100. bad=600:1 gives only period and
    // length, and its status comes out as 0x8000.
    EXPECT_EQ(p1.step, 5);
    ASSERT_EQ(p1.bad.size(), 2u);
    EXPECT_EQ(p1.bad[0].status, 0x8100);
    EXPECT_EQ(p1.bad[0].offset, 10);
    EXPECT_EQ(p1.bad[1].status, 0x8000);
}

TEST(PointFile, RefusesBadLinesNamingTheLine)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        { "pointe A.B.C", "line 1: unknown line kind" },
        { "\npoint A.B", "line 2: point name 'A.B' must have 3 dotted parts" },
        { "point A..C", "empty part" },
        { "point A.B.C type=5", "out of range" },
        { "point A.B.C type=float", "not a whole number" },
        { "point A.B.C signal=sine", "needs PERIOD" },
        { "point A.B.C signal=saw", "unknown signal" },
        { "point A.B.C ampl=3", "unknown key AMPL" },
        { "point A.B.C\npoint a.b.c", "line 2: point A.B.C given twice" },
        { "point A.B.C ED=\"open", "unclosed quote" },
        { "point A.B.C LL=abc", "not a number" },
        { "point A.B.C bad=60:10:0:100", "good status 100" },
        { "point A.B.C bad=60:90", "out of range" },
        { "point A.B.C ED=\"0123456789012345678901234567890123456789012345678901234567890\"",
            "longer than 60 bytes" },
        { "user sis", "user needs a name and a password" },
        { "point A.B.C signal=walk min=5 max=1", "min above max" },
    };
    for (const Case &c : cases) {
        PointSet set;
        std::string error;
        EXPECT_FALSE(parse_points(c.text, &set, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
        EXPECT_TRUE(set.points.empty());
    }
}

// The error must name the path that could not be read.
TEST(PointFile, MissingFileIsAnError)
{
    PointSet set;
    std::string error;
    EXPECT_FALSE(load_points("/nonexistent/points.txt", &set, &error));
    EXPECT_NE(error.find("/nonexistent/points.txt"), std::string::npos);
}

TEST(Signals, FollowTheirShape)
{
    PointSet set = parse_ok("point A.B.RAMP signal=ramp from=10 to=20 period=100\n"
                            "point A.B.SINE signal=sine base=5 amp=2 period=400 phase=100\n"
                            "point A.B.STEPS signal=steps values=1,2,3 period=60\n"
                            "point A.B.CONST signal=constant value=7.25 bad=100:10:5:300\n");
    const PointDef &ramp = set.points[0], &sine = set.points[1], &steps = set.points[2],
                   &flat = set.points[3];
    // The ramp from 10 to 20 over 100 s repeats each period. At t=150 it is 50 s into a period and
    // gives 15; t=-25 wraps to 75 s and gives 17.5.
    EXPECT_DOUBLE_EQ(signal_value(ramp, 0), 10);
    EXPECT_DOUBLE_EQ(signal_value(ramp, 150), 15);
    EXPECT_DOUBLE_EQ(signal_value(ramp, -25), 17.5);
    EXPECT_NEAR(signal_value(sine, 0), 7, 1e-12); // the phase moves it to the crest
    EXPECT_NEAR(signal_value(sine, 200), 3, 1e-12);
    // Steps hold each value for 60 s and cycle. 180 s is the fourth step and is back at 1, and -1
    // s is the last second of a cycle, value 3.
    EXPECT_DOUBLE_EQ(signal_value(steps, 59), 1);
    EXPECT_DOUBLE_EQ(signal_value(steps, 60), 2);
    EXPECT_DOUBLE_EQ(signal_value(steps, 180), 1);
    EXPECT_DOUBLE_EQ(signal_value(steps, -1), 3);
    EXPECT_DOUBLE_EQ(signal_value(flat, 1e9), 7.25);
    // bad=100:10:5:300 makes the status 300 while (t - 5) mod 100 is below 10. So 4 is good, 5 to
    // 14 are bad and 15 is good again; -95 gives -100, which wraps to 0 and is bad.
    EXPECT_EQ(status_at(flat, 4), kGoodStatus);
    EXPECT_EQ(status_at(flat, 5), 300);
    EXPECT_EQ(status_at(flat, 14), 300);
    EXPECT_EQ(status_at(flat, 15), kGoodStatus);
    EXPECT_EQ(status_at(flat, -95), 300);
}

TEST(Signals, RandomWalkIsRepeatableBoundedAndSeeded)
{
    const std::string text
        = "point A.B.W signal=walk base=50 sigma=0.5 seed=7 min=0 max=100 step=10\n"
          "point A.B.V signal=walk base=50 sigma=0.5 seed=8 step=10\n";
    // Two separate parses of the same text must give identical walks, so a value depends only on
    // the definition and the time, not on earlier calls.
    PointSet first = parse_ok(text), second = parse_ok(text);
    const PointDef &w = first.points[0];
    int differing = 0;
    // The first previous value is taken one raw step (10 s) before the loop, so the first
    // difference also spans one step.
    double previous = signal_value(w, 1'700'000'000 - 10);
    for (int64_t t = 1'700'000'000; t < 1'700'000'000 + 100'000; t += 10) {
        double v = signal_value(w, t);
        EXPECT_EQ(v, signal_value(second.points[0], t));
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 100);
        // a walk, not noise: one step moves by a few sigma at most
        EXPECT_LT(std::fabs(v - previous), 5.0);
        previous = v;
        differing += v != signal_value(first.points[1], t);
    }
    // W and V differ only in seed and bounds. More than 9000 of the 10000 samples must differ, so
    // the seed drives the walk.
    EXPECT_GT(differing, 9000);
    // between raw steps the value lies on the line joining them
    double a = signal_value(w, 1000), b = signal_value(w, 1010);
    EXPECT_NEAR(signal_value(w, 1005), (a + b) / 2, 1e-9);
}

TEST(Signals, ValueTypesNarrow)
{
    struct Case {
        int type;
        double in, out;
    } cases[] = { { 0, 0.1, static_cast<double>(0.1f) }, { 1, 2.0, 0 }, { 1, 3.7, 1 },
        { 2, -1.7, -1 }, { 2, 40000, 32767 }, { 3, 2.9, 2 }, { 4, 0.1, 0.1 } };
    // Type 0 rounds to float precision. Types 2 and 3 drop the fraction toward zero, and type 2
    // also clamps 40000 to 32767. Type 1 gives 0 for 2.0 and 1 for 3.7, and type 4 keeps the
    // double.
    for (const Case &c : cases)
        EXPECT_EQ(narrow_value(c.type, c.in), c.out) << c.type << " " << c.in;
}
