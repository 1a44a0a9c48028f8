/*
 * Tests the formula pipeline. ParseFormula rewrites bracketed point references into {Vn}
 * placeholders and fills parallel lists of points, kinds and shifts. EvaluateExpression evaluates
 * typed text, and EvaluateParsedFormula evaluates parsed text against a list of values. The tests
 * pin parse results, values and the error piece of each failure. They check that
 * EvaluateParsedFormula matches evaluating the text with values pasted in, except where pasted
 * text cannot carry a value. A seeded random formula maker drives a large agreement run.
 */
#include "common/text/NumberText.h"
#include "core/ExpressionsParse.h"

#include <gtest/gtest.h>
#include <random>

using namespace zendrik;

namespace
{

// The kind ParseFormula gives a reference with no modifier or an unrecognised one; it is passed as
// the last argument.
constexpr int DefaultKind = 5;

// One input formula with its expected rewritten text and expected parallel lists.
struct ParseCase {
    const char *formula;
    const char *parsed;
    QStringList points;
    QList<int> kinds;
    QList<int> shifts;
};

// What the engine would do without EvaluateParsedFormula: put the values in as text.
QString substituted(QString parsed, const QList<double> &values)
{
    // Each {Vi} is replaced by FormatGeneralFloat of value i. The closing brace keeps {V1} from
    // matching inside {V10}.
    for (qsizetype i = 0; i < values.size(); ++i)
        parsed.replace(QStringLiteral("{V%1}").arg(i), FormatGeneralFloat(values.at(i)));
    return parsed;
}

} // namespace

TEST(ParseFormula, RewritesReferencesIntoVariables)
{
    // Identical references share a variable ([p1] twice gives {V0} both times), while a new kind
    // makes a new one. Names lose spaces and tabs and are lowercased ("[P 1(MIN)]" gives p1 with
    // kind 10). s, sp and span all give kind 1, and a signed shift follows a comma. Unknown
    // modifiers fall back to the default, text without brackets is one point, and stray closing
    // brackets are dropped.
    const ParseCase cases[] = {
        { "A1.B.C", "{V0}", { "a1.b.c" }, { DefaultKind }, { 0 } },
        { "[p1]+[p1(avg)]+[p1]", "{V0}+{V1}+{V0}", { "p1", "p1" }, { DefaultKind, 11 }, { 0, 0 } },
        { "[p1(max,-2)]", "{V0}", { "p1" }, { 9 }, { -2 } },
        { " [P 1(MIN)] *\t2 ", "{V0}*2", { "p1" }, { 10 }, { 0 } },
        { "[p(s)]-[p(sp)]-[p(span,+3)]", "{V0}-{V0}-{V1}", { "p", "p" }, { 1, 1 }, { 0, 3 } },
        { "[p(a)]/[p(xyz)]", "{V0}/{V0}", { "p" }, { DefaultKind }, { 0 } },
        { "a]]]", "{V0}", { "a" }, { DefaultKind }, { 0 } },
        { "", "", {}, {}, {} },
    };
    for (const ParseCase &c : cases) {
        QString text = QString::fromUtf8(c.formula);
        // The outputs start with stale entries so that the test proves ParseFormula replaces them.
        QStringList points = { "stale" };
        QList<int> kinds = { 7 }, shifts = { 7 };
        ASSERT_TRUE(ParseFormula(text, points, kinds, shifts, DefaultKind)) << c.formula;
        EXPECT_EQ(text, QString::fromUtf8(c.parsed)) << c.formula;
        EXPECT_EQ(points, c.points) << c.formula;
        EXPECT_EQ(kinds, c.kinds) << c.formula;
        EXPECT_EQ(shifts, c.shifts) << c.formula;
    }
}

TEST(ParseFormula, RefusesBrokenReferencesAndLeavesTheText)
{
    // An unclosed bracket, a close before an open, and a shift that is fractional, non-numeric or
    // empty.
    const char *cases[] = { "[p1]+[p2", "p]+[q]", "[p(max,1.5)]", "[p(max,x)]", "[p(max,)]" };
    for (const char *formula : cases) {
        QString text = QString::fromUtf8(formula);
        QStringList points;
        QList<int> kinds, shifts;
        EXPECT_FALSE(ParseFormula(text, points, kinds, shifts, DefaultKind)) << formula;
        // On failure the text is untouched and nothing is added to the lists.
        EXPECT_EQ(text, QString::fromUtf8(formula));
        EXPECT_TRUE(points.isEmpty() && kinds.isEmpty() && shifts.isEmpty()) << formula;
    }
}

TEST(EvaluateExpression, Evaluates)
{
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        { "(1/3)*3", 0.999999999999999 }, // 1/3 travels as 0.333333333333333
        { "1+2*3", 7 },
        { "2^3^2", 64 },
        { "-2^2", 4 },
        { "2*-3", -6 },
        { "1-2-3", -4 },
        { "5--3", 8 },
        { "2-(1-3)", 4 },
        { "50%", 0.5 },
        { "10+50%", 10.5 },
        { "sin(pi/2)", 1 },
        { "arcsin1", 1.5707963267949 },
        { "lg100", 2 },
        { "sign(-5)", -1 },
        { "floor(-1.5)", -2 },
        { "ABS( 0 - 2 )", 2 },
        { "e", 2.71828182845905 },
        { "3.25", 3.25 },
        { "-3.25", -3.25 },
        { "1e-5", 1e-5 }, // a plain number as a whole keeps its exponent
        { "1e3*2", 2000 },
    };
    for (const Case &c : cases) {
        double value = -999;
        QString error;
        EXPECT_TRUE(EvaluateExpression(QString::fromUtf8(c.text), value, error))
            << c.text << " " << error.toStdString();
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(EvaluateExpression, FailsWithTheOffendingPiece)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        { "sign-5", "sign" }, // the minus is a subtraction, so sign has no argument
        { "2*1e-5", "1e" },
        { "(1+2", "括号不完整！" },
        { "1+2)", "括号不完整！" },
        { ")(", "括号不完整！" },
        { "1/0", "1/0" },
        { "(2/0)+1", "2/0" },
        { "lg(0-1)", "lg-1" },
        { "arcsin2", "arcsin2" },
        { "10^400", "10^400" },
        { "(0-8)^(1/3)", "-8^0.333333333333333" },
        { "abc", "abc" },
        { "*2", "*2" }, // a missing operand names the whole piece
        { "1e400", "1e400" },
    };
    for (const Case &c : cases) {
        double value = -999;
        QString error;
        EXPECT_FALSE(EvaluateExpression(QString::fromUtf8(c.text), value, error)) << c.text;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.text;
        // A failure leaves the output value untouched.
        EXPECT_EQ(value, -999) << c.text;
    }
}

TEST(EvaluateParsedFormula, GivesTheNumberOfTheSubstitutedText)
{
    struct Case {
        const char *parsed;
        QList<double> values;
    } cases[] = {
        { "{V0}*3", { 1.0 / 3 } },
        { "{V0}+{V1}*2", { 1.5, 2.25 } },
        { "-{V0}^2", { 3 } },
        { "{V0}-{V1}", { 5, -3 } },
        { "sin({V0}/2)", { 3.14159265358979 } },
        { "{V0}%", { 50 } },
        { "10+{V0}%", { 50 } },
        { "abs({V0})", { -2 } },
        { "2^{V0}^2", { 3 } },
        { "floor{V0}", { 2.7 } },
        { "{V0}/3+{V0}/7", { 1 } },
        { "lg{V0}", { 1000 } },
        { "e*{V0}-pi", { 2 } },
        { "({V0}+{V1})/({V0}-{V1})", { 0.1, 0.2 } },
        { "{V0}", { 0.123456789012345678 } },
        { "lnabs({V0})", { 5 } }, // abs comes before ln in the text steps
        { "sinarcsinfloor{V0}", { 0.5 } },
    };
    for (const Case &c : cases) {
        // The expected number comes from evaluating the pasted text, and the parsed evaluation
        // must equal it exactly.
        const QString text = substituted(QString::fromUtf8(c.parsed), c.values);
        double expected = 0;
        QString error;
        ASSERT_TRUE(EvaluateExpression(text, expected, error)) << text.toStdString();
        double value = 0;
        ASSERT_TRUE(EvaluateParsedFormula(QString::fromUtf8(c.parsed), c.values, value, error))
            << c.parsed << " " << error.toStdString();
        EXPECT_EQ(value, expected) << c.parsed;
    }
}

TEST(EvaluateParsedFormula, KeepsSamplesThatTheirTextCouldNotCarry)
{
    struct Case {
        const char *parsed;
        QList<double> values;
        double value;
    } cases[] = {
        { "{V0}*2", { 1e-5 }, 2e-5 },
        { "-{V0}", { -3 }, 3 },
        { "abs{V0}", { -2.5 }, 2.5 },
        { "{V0}+e", { 1.5e20 }, 1.5e20 },
        { "{V0}*{V1}", { 1e-6, -1e20 }, -1e14 },
    };
    for (const Case &c : cases) {
        double value = 0;
        QString error;
        EXPECT_FALSE(
            EvaluateExpression(substituted(QString::fromUtf8(c.parsed), c.values), value, error))
            << c.parsed;
        ASSERT_TRUE(EvaluateParsedFormula(QString::fromUtf8(c.parsed), c.values, value, error))
            << c.parsed << " " << error.toStdString();
        // DOUBLE_EQ allows a few ulps here, because there is no text result to match exactly.
        EXPECT_DOUBLE_EQ(value, c.value) << c.parsed;
    }
}

TEST(EvaluateParsedFormula, TypedTextFailsAsItWouldAlone)
{
    // With the value 2, each case fails for a typed reason. These include an exponent literal,
    // sign followed by a minus, a double minus, division by zero, unbalanced brackets, {V1} beyond
    // the one value, a dangling operator, percent after a bracket or a constant, and the sinsin
    // and floorsin chains.
    const char *cases[] = { "{V0}*1e-5", "sign-{V0}", "--{V0}", "{V0}/0", "({V0}", "{V0})", "{V1}",
        "{V0}+", "({V0})%", "sinsin{V0}", "floorsin{V0}", "pi%", "{V0}*e%" };
    for (const char *parsed : cases) {
        double value = -999;
        QString error;
        EXPECT_FALSE(EvaluateParsedFormula(QString::fromUtf8(parsed), { 2 }, value, error))
            << parsed;
        EXPECT_FALSE(error.isEmpty()) << parsed;
        EXPECT_EQ(value, -999) << parsed;
    }
}

TEST(EvaluateParsedFormula, RefusesGluedOperandsThatTypedTextJoins)
{
    // Typed text joins an operand glued to a bracket or constant, but parsed evaluation refuses it
    // with the missing-operator message.
    for (const char *typed : { "2(3)", "(2)e" }) {
        double value = 0;
        QString error;
        EXPECT_TRUE(EvaluateExpression(QString::fromUtf8(typed), value, error)) << typed;
        EXPECT_FALSE(EvaluateParsedFormula(QString::fromUtf8(typed), {}, value, error)) << typed;
        EXPECT_TRUE(error.contains(QStringLiteral("缺少运算符"))) << error.toStdString();
    }
}

namespace
{

// Random formulas over the evaluator's whole vocabulary.
class FormulaMaker
{
public:
    // Past depth 3 only atoms are made. Otherwise, of nine choices, two make an atom, three a
    // binary operation, and one each a bracket, a function chain, a negation or a percent. A chain
    // adds another name while pick(3) is 0, then takes either a bracketed argument or make(3),
    // whose children are atoms.
    QString make(int depth = 0)
    {
        static const char *const functions[] = { "floor", "abs", "lg", "ln", "arcsin", "arccos",
            "arctan", "sin", "cos", "tan", "sign" };
        static const char *const atoms[]
            = { "{V0}", "{V1}", "{V2}", "2", "0.5", "3", "100", "1.5", "e", "pi" };
        static const char *const operators[] = { "+", "-", "*", "/", "^" };
        switch (depth > 3 ? 0 : pick(9)) {
        case 0:
        case 1:
            return QString::fromLatin1(atoms[pick(std::size(atoms))]);
        case 2:
        case 3:
        case 4:
            return make(depth + 1) + operators[pick(std::size(operators))] + make(depth + 1);
        case 5:
            return u'(' + make(depth + 1) + u')';
        case 6: {
            QString words = QString::fromLatin1(functions[pick(std::size(functions))]);
            while (pick(3) == 0)
                words += QString::fromLatin1(functions[pick(std::size(functions))]);
            return words + (pick(2) ? u'(' + make(depth + 1) + u')' : make(3));
        }
        case 7:
            return u'-' + make(depth + 1);
        default:
            return make(depth + 1) + u'%';
        }
    }

    // Three values, one for each of {V0}, {V1} and {V2}.
    QList<double> values()
    {
        static const double samples[] = { 1.5, 2, 0.3, 12.25, 1000, 0.001, 7, 0.5 };
        return { samples[pick(std::size(samples))], samples[pick(std::size(samples))],
            samples[pick(std::size(samples))] };
    }

private:
    size_t pick(size_t n) { return size_t(m_random() % n); }

    // The fixed seed makes every run produce the same formulas.
    std::mt19937 m_random { 20261214 };
};

} // namespace

TEST(EvaluateParsedFormula, AgreesWithTheTextWhereverTheTextEvaluates)
{
    FormulaMaker maker;
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString parsed = maker.make();
        const QList<double> values = maker.values();
        double expected = 0;
        QString error;
        // Only formulas whose pasted text evaluates are compared. At least 5000 of the 20000 must
        // qualify, so the check cannot pass by skipping almost everything.
        if (!EvaluateExpression(substituted(parsed, values), expected, error))
            continue;
        ++compared;
        double value = 0;
        ASSERT_TRUE(EvaluateParsedFormula(parsed, values, value, error))
            << parsed.toStdString() << " " << error.toStdString();
        ASSERT_EQ(value, expected) << parsed.toStdString();
    }
    EXPECT_GT(compared, 5000);
}
