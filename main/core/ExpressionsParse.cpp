/*
 * Computes arithmetic formulas written as text. ParseFormula compacts a formula, records each
 * bracketed item as a point with a kind and a shift (a repeated item only once), and replaces the
 * item by a numbered slot. EvaluateParsedFormula then computes that text from one value per slot
 * with FormulaEvaluator, a recursive descent parser. EvaluateExpression instead rewrites the text
 * step by step: signs, constants and percents are rewritten, each innermost pair of parentheses is
 * reduced by EvaluateFunctions and then EvaluateOperators, and every result goes back into the
 * text as a number. Each failure returns false with errorText naming the piece that could not be
 * computed.
 */
#include "core/ExpressionsParse.h"

#include "common/sqltemplates/Placeholders.h"
#include "common/text/NumberText.h"
#include "common/text/TextRoutines.h"

#include <QtMath>
#include <cmath>
#include <iterator>

namespace zendrik
{

namespace
{

const QString BracketsIncomplete = QStringLiteral("括号不完整！");

// Lower-case ASCII, control characters out, blanks out.
QString compact(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : AsciiLower(text))
        if (c.unicode() > 32)
            out += c;
    return out;
}

bool isBoundary(QChar c)
{
    // '-' is no boundary: EvaluateExpression turns every binary minus into '~' first, so a
    // remaining '-' is the sign of the number that follows it.
    return QStringView(u"^*/+~()").contains(c);
}

qsizetype nextBoundary(const QString &t, qsizetype from)
{
    while (from < t.size() && !isBoundary(t.at(from)))
        ++from;
    return from;
}

qsizetype previousBoundary(const QString &t, qsizetype before)
{
    qsizetype i = before - 1;
    while (i >= 0 && !isBoundary(t.at(i)))
        --i;
    return i;
}

int kindOfFunctionWord(const QString &word, int defaultKind)
{
    if (word.isEmpty())
        return defaultKind;
    // A word is found by where it starts in the joined text: "max" starts at 4, giving case 5 and
    // kind 9; a word not in it gives -1, case 0 and the default.
    switch (QStringLiteral("spanmaxminavg").indexOf(word) + 1) {
    case 1:
        return 1;
    case 5:
        return 9;
    case 8:
        return 10;
    case 11:
        return 11;
    default:
        return defaultKind;
    }
}

struct Function {
    const char16_t *word;
    double (*apply)(double);
};

double signOf(double x)
{
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// "arcsin" comes before "sin", so that "sin" never meets the tail of "arcsin".
const Function Functions[] = {
    { u"floor", [](double x) { return std::floor(x); } },
    { u"abs", [](double x) { return std::fabs(x); } },
    { u"lg", [](double x) { return std::log10(x); } },
    { u"ln", [](double x) { return std::log(x); } },
    { u"arcsin", [](double x) { return std::asin(x); } },
    { u"arccos", [](double x) { return std::acos(x); } },
    { u"arctan", [](double x) { return std::atan(x); } },
    { u"sin", [](double x) { return std::sin(x); } },
    { u"cos", [](double x) { return std::cos(x); } },
    { u"tan", [](double x) { return std::tan(x); } },
    { u"sign", signOf },
};

bool applyOperator(QChar op, double l, double r, double &out)
{
    // Any character other than ^, *, / and + subtracts, which covers the '~' used for binary
    // minus; division by zero and a non-finite result such as 10^400 fail.
    switch (op.unicode()) {
    case u'^':
        out = std::pow(l, r);
        break;
    case u'*':
        out = l * r;
        break;
    case u'/':
        if (r == 0)
            return false;
        out = l / r;
        break;
    case u'+':
        out = l + r;
        break;
    default:
        out = l - r;
        break;
    }
    return std::isfinite(out);
}

} // namespace

bool ParseFormula(
    QString &text, QStringList &points, QList<int> &kinds, QList<int> &shifts, int defaultKind)
{
    points.clear();
    kinds.clear();
    shifts.clear();
    QString t = compact(text.trimmed());
    if (!t.isEmpty() && !t.contains(u'['))
        t = QuoteName(t);

    while (t.contains(u'[')) {
        const qsizetype open = t.indexOf(u'[');
        const qsizetype close = t.indexOf(u']');
        // A missing ']' gives close -1, which is below open; the lists are emptied and the text is
        // left as it was.
        if (close < open) {
            points.clear();
            kinds.clear();
            shifts.clear();
            return false;
        }
        const QString item = t.mid(open + 1, close - open - 1);
        QString point = item;
        int kind = defaultKind;
        int shift = 0;
        // For example "[p1(max,-2)]" gives point "p1", word "max", shift -2 and kind 9; without
        // "(" the whole item is the point, with the default kind and shift 0.
        const qsizetype paren = item.indexOf(u'(');
        if (paren >= 0) {
            point = item.left(paren);
            const qsizetype end = item.indexOf(u')');
            const QString argument = end > paren ? item.mid(paren + 1, end - paren - 1) : QString();
            const qsizetype comma = argument.indexOf(u',');
            QString word = argument;
            if (comma >= 0) {
                word = argument.left(comma);
                if (!TextToInt(argument.mid(comma + 1), shift)) {
                    points.clear();
                    kinds.clear();
                    shifts.clear();
                    return false;
                }
            }
            kind = kindOfFunctionWord(word, defaultKind);
        }
        qsizetype index = 0;
        // A repeated point, kind and shift reuse their index, so "[a]+[a]" yields one point and
        // "{V0}+{V0}".
        while (index < points.size()
            && !(points.at(index) == point && kinds.at(index) == kind && shifts.at(index) == shift))
            ++index;
        if (index == points.size()) {
            points.append(point);
            kinds.append(kind);
            shifts.append(shift);
        }
        // Each pass replaces the first item, so the loop ends when no '[' is left.
        t.replace(open, close - open + 1, QStringLiteral("{V%1}").arg(index));
    }
    text = t;
    return true;
}

bool EvaluateFunctions(const QString &text, QString &result, QString &errorText)
{
    QString t = text;
    // Function words are taken in table order over the whole text; each argument runs to the next
    // boundary, so "abs-2" becomes "2" because '-' is not a boundary.
    for (const Function &f : Functions) {
        const QString word = QString::fromUtf16(f.word);
        for (qsizetype pos = t.indexOf(word); pos >= 0; pos = t.indexOf(word)) {
            const qsizetype from = pos + word.size();
            const qsizetype end = nextBoundary(t, from);
            const QString argument = t.mid(from, end - from);
            double x = 0;
            if (!TextToFloat(argument, x) || !std::isfinite(x = f.apply(x))) {
                errorText = word + argument;
                return false;
            }
            t.replace(pos, end - pos, FormatGeneralFloat(x));
        }
    }
    result = t;
    return true;
}

bool EvaluateOperators(const QString &text, QString &result, QString &errorText)
{
    QString t = text;
    // '^' first, then '*' and '/', then '+' and '~'; within a level the leftmost operator goes
    // first, so "8/2*2" becomes "4*2" and then "8".
    const QStringView levels[] = { u"^", u"*/", u"+~" };
    for (const QStringView level : levels) {
        for (;;) {
            qsizetype op = 0;
            while (op < t.size() && !level.contains(t.at(op)))
                ++op;
            if (op == t.size())
                break;
            // Operands reach to the neighbouring boundaries, so a leading '-' belongs to its
            // number.
            const qsizetype leftStart = previousBoundary(t, op) + 1;
            const qsizetype rightEnd = nextBoundary(t, op + 1);
            const QString left = t.mid(leftStart, op - leftStart);
            const QString right = t.mid(op + 1, rightEnd - op - 1);
            double l = 0;
            double r = 0;
            const QString whole = t.mid(leftStart, rightEnd - leftStart);
            if (!TextToFloat(left, l)) {
                errorText = left.isEmpty() ? whole : left;
                return false;
            }
            if (!TextToFloat(right, r)) {
                errorText = right.isEmpty() ? whole : right;
                return false;
            }
            double value = 0;
            if (!applyOperator(t.at(op), l, r, value)) {
                errorText = whole;
                return false;
            }
            t.replace(leftStart, rightEnd - leftStart, FormatGeneralFloat(value));
        }
    }
    result = t;
    return true;
}

bool EvaluateExpression(const QString &text, double &value, QString &errorText)
{
    if (TextToFloat(text, value))
        return true;
    QString t = compact(text);

    t.replace(u'-', u'~');
    // Scanning from the right, a '~' or '+' at the start or after an operator or '(' is a sign:
    // '~' turns back into '-' and '+' into a space removed below, so "2*-3" keeps "-3" as a number
    // while "5-3" keeps "5~3" as a subtraction.
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        const QChar c = t.at(i);
        if (c != u'~' && c != u'+')
            continue;
        if (i == 0 || QStringView(u"^*/+~(").contains(t.at(i - 1)))
            t[i] = c == u'~' ? QChar(u'-') : QChar(u' ');
    }
    t.remove(u' ');

    const std::pair<QString, double> constants[]
        = { { QStringLiteral("e"), M_E }, { QStringLiteral("pi"), M_PI } };
    for (const auto &[name, number] : constants) {
        const QString digits = FormatGeneralFloat(number);
        // A constant is replaced only where it stands between operators or parentheses.
        for (qsizetype pos = t.indexOf(name); pos >= 0; pos = t.indexOf(name, pos)) {
            const qsizetype after = pos + name.size();
            const bool before = pos == 0 || QStringView(u"^*/+~()-").contains(t.at(pos - 1));
            const bool behind = after == t.size() || isBoundary(t.at(after));
            if (!before || !behind)
                break;
            t.replace(pos, name.size(), digits);
            pos += digits.size();
        }
    }

    for (qsizetype pct = t.indexOf(u'%'); pct >= 0; pct = t.indexOf(u'%')) {
        // "2*50%" becomes "2*(50/100)": the operand starts after the previous boundary.
        const qsizetype start = previousBoundary(t, pct) + 1;
        t = t.left(start) + u'(' + t.mid(start, pct - start) + QStringLiteral("/100)")
            + t.mid(pct + 1);
    }

    while (t.contains(u'(')) {
        // The first '(' and the first ')' after it, then the last '(' before that ')', find a pair
        // with no parentheses inside: "(1+(2*3))" reduces "(2*3)" to "6" and then "(1+6)" to "7".
        const qsizetype close = t.indexOf(u')', t.indexOf(u'('));
        if (close < 0) {
            errorText = BracketsIncomplete;
            return false;
        }
        const qsizetype open = t.lastIndexOf(u'(', close);
        QString inner;
        if (!EvaluateFunctions(t.mid(open + 1, close - open - 1), inner, errorText)
            || !EvaluateOperators(inner, inner, errorText))
            return false;
        t.replace(open, close - open + 1, inner);
    }
    if (t.contains(u')')) {
        errorText = BracketsIncomplete;
        return false;
    }
    if (!EvaluateFunctions(t, t, errorText) || !EvaluateOperators(t, t, errorText))
        return false;
    if (!TextToFloat(t, value)) {
        errorText = t.isEmpty() ? text : t;
        return false;
    }
    return true;
}

namespace
{

// The grammar that EvaluateExpression's text steps amount to, on doubles: unary signs and
// function words bind tightest, then "%", then "^", "*" "/", "+" "-", each level from the
// left; every computed value is rounded to 15 significant digits as its text would be.
class FormulaEvaluator
{
public:
    // Compacted again, which lower-cases ParseFormula's "{V0}" slots to the "{v0}" that atom()
    // reads.
    FormulaEvaluator(const QString &text, const QList<double> &values)
        : m_t(compact(text))
        , m_values(values)
    {
    }

    bool run(double &value, QString &errorText)
    {
        const double v = expression();
        // Text left over after a whole expression, such as "(3)" in "2(3)", is reported as a
        // missing operator.
        if (m_ok && m_pos != m_t.size())
            fail(QStringLiteral("“%1”前缺少运算符，请在相邻的两个运算数之间写上运算符。")
                     .arg(m_t.mid(m_pos)));
        if (!m_ok) {
            errorText = m_error;
            return false;
        }
        value = v;
        return true;
    }

private:
    QChar peek() const { return m_pos < m_t.size() ? m_t.at(m_pos) : QChar(); }

    bool take(QChar c)
    {
        if (!m_ok || peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    bool takeWord(QStringView word)
    {
        if (!m_ok || !QStringView(m_t).mid(m_pos).startsWith(word))
            return false;
        m_pos += word.size();
        return true;
    }

    double fail(const QString &error = QString())
    {
        // Only the first error is kept; by default it is the rest of the text, or the whole text
        // when nothing is left.
        if (m_ok) {
            m_ok = false;
            m_error = error.isEmpty() ? m_t.mid(m_pos) : error;
            if (m_error.isEmpty())
                m_error = m_t;
        }
        return 0;
    }

    double computed(QChar op, double l, double r)
    {
        double out = 0;
        if (!m_ok)
            return 0;
        if (!applyOperator(op, l, r, out))
            return fail(FormatGeneralFloat(l) + (op == u'~' ? u'-' : op) + FormatGeneralFloat(r));
        return RoundGeneralFloat(out);
    }

    // One level of two-operand operators, applied from the left; "-" computes as "~".
    double level(double (FormulaEvaluator::*operand)(), QStringView ops)
    {
        double v = (this->*operand)();
        while (m_ok && ops.contains(peek())) {
            const QChar op = m_t.at(m_pos++);
            const double r = (this->*operand)();
            v = computed(op == u'-' ? QChar(u'~') : op, v, r);
        }
        return v;
    }

    double expression() { return level(&FormulaEvaluator::term, u"+-"); }
    double term() { return level(&FormulaEvaluator::power, u"*/"); }
    // Both operands of '^' are signed units and the level runs from the left, so "2^3^2" is
    // (2^3)^2 = 64 and "-2^2" is 4.
    double power() { return level(&FormulaEvaluator::signedUnit, u"^"); }

    // At most one minus among the signs, as a second one would not read as a number.
    double signedUnit()
    {
        bool negative = false;
        for (;;) {
            // Any number of '+' and one '-' are taken: "+-+5" is -5, while in "--5" the second '-'
            // reaches number() and fails.
            if (take(u'+'))
                continue;
            if (!negative && take(u'-')) {
                negative = true;
                continue;
            }
            break;
        }
        double v = percentUnit();
        // The sign applies after the percent, so "-50%" is -0.5.
        return negative ? -v : v;
    }

    double percentUnit()
    {
        // "%" takes the number before it; after ")" or a constant there is none.
        bool groupEnd = false;
        double v = unit(groupEnd);
        if (take(u'%')) {
            // So "(5)%" and "pi%" fail, while "abs5%" is abs(5)/100.
            if (groupEnd)
                return fail();
            v = computed(u'/', v, 100);
        }
        return v;
    }

    // The text steps apply function words in the table's order over the whole text, so a word
    // takes another as its argument only when that one comes earlier in the table.
    double unit(bool &groupEnd, qsizetype functions = std::size(Functions))
    {
        // A nested word may only come earlier in the table: "sinabs1" is sin(abs(1)), but in
        // "abssin1" the "sin" is not looked for and number() fails.
        for (qsizetype i = 0; i < functions; ++i) {
            const Function &f = Functions[i];
            if (takeWord(f.word)) {
                // An argument starting with a sign, "e" or "p" fails, just as in the text steps
                // "sin-1" leaves an empty argument before '~' and "sinpi" keeps "pi" unreplaced.
                if (peek() == u'e' || peek() == u'p' || peek() == u'-' || peek() == u'+')
                    return fail();
                const double x = unit(groupEnd, i);
                if (!m_ok)
                    return 0;
                const double y = f.apply(x);
                if (!std::isfinite(y))
                    return fail(QString::fromUtf16(f.word) + FormatGeneralFloat(x));
                return RoundGeneralFloat(y);
            }
        }
        groupEnd = true;
        if (takeWord(u"pi"))
            return RoundGeneralFloat(M_PI);
        if (takeWord(u"e"))
            return RoundGeneralFloat(M_E);
        return atom(groupEnd);
    }

    double atom(bool &groupEnd)
    {
        groupEnd = false;
        if (take(u'(')) {
            const double v = expression();
            if (!take(u')'))
                return fail(BracketsIncomplete);
            groupEnd = true;
            return v;
        }
        // A slot "{v3}" reads values[3]; missing digits or '}', or an index outside the list,
        // fail, and a non-finite value fails naming it.
        if (take(u'{')) {
            if (!take(u'v'))
                return fail();
            const qsizetype from = m_pos;
            while (m_pos < m_t.size() && m_t.at(m_pos).isDigit())
                ++m_pos;
            int index = -1;
            if (!TextToInt(m_t.mid(from, m_pos - from), index) || !take(u'}') || index < 0
                || index >= m_values.size())
                return fail();
            if (!std::isfinite(m_values.at(index)))
                return fail(FormatGeneralFloat(m_values.at(index)));
            return RoundGeneralFloat(m_values.at(index));
        }
        return number();
    }

    // Digits with an optional point, and an exponent only when no sign follows the "e".
    double number()
    {
        // "1.5e3" is read whole; an 'e' with no digits after it is given back, so "1e-3" reads 1
        // and leaves "e-3" unread, which then fails.
        const qsizetype from = m_pos;
        auto digits = [&] {
            while (m_pos < m_t.size() && m_t.at(m_pos) >= u'0' && m_t.at(m_pos) <= u'9')
                ++m_pos;
        };
        digits();
        if (peek() == u'.') {
            ++m_pos;
            digits();
        }
        if (peek() == u'e') {
            const qsizetype mark = m_pos++;
            const qsizetype expFrom = m_pos;
            digits();
            if (m_pos == expFrom)
                m_pos = mark;
        }
        double v = 0;
        if (!TextToFloat(m_t.mid(from, m_pos - from), v)) {
            m_pos = from;
            return fail();
        }
        return v;
    }

    QString m_t;
    const QList<double> &m_values;
    qsizetype m_pos = 0;
    bool m_ok = true;
    QString m_error;
};

} // namespace

bool EvaluateParsedFormula(
    const QString &parsed, const QList<double> &values, double &value, QString &errorText)
{
    // Built and run in one expression, so the reference to values ends with the call.
    return FormulaEvaluator(parsed, values).run(value, errorText);
}

} // namespace zendrik
