// How long the reading of a user's statement takes before anything reaches the server, on the
// worst texts of each kind at 50,000, 100,000 and 200,000 characters: the bracket translation,
// the statement count, the server check and the SQLite function scan. Each should grow in
// proportion to the length (the 200,000 figure about four times the 50,000 one).
#include "common/db/BracketNames.h"
#include "common/db/ServerStatementCheck.h"
#include "common/db/StatementText.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace zendrik;

namespace
{

using Clock = std::chrono::steady_clock;

// `piece` repeated to about `length` characters between `head` and `tail`.
QString filled(const QString &head, const QString &piece, const QString &tail, int length)
{
    // Room for the piece is what `length` leaves after the head and tail, divided down by the
    // piece's size, with at least one copy, so the text can fall a little short: for "columns of a
    // row" at 50,000 it is (50000 − 7 − 10) / 5 = 9996 copies, 49,997 characters.
    const qsizetype times
        = std::max<qsizetype>(1, (length - head.size() - tail.size()) / piece.size());
    return head + piece.repeated(times) + tail;
}

// One kind of text: the name printed in the first column and a maker that turns a target length
// into the text.
struct Case {
    const char *name;
    std::function<QString(int)> text;
};

// Each maker builds the text for its kind at the length asked for. Most use filled(); the nested
// ones balance their openings and closings so every bracket, call or comment is closed.
const Case kCases[] = {
    { "column-style name",
        [](int n) { return filled("select s.", QStringLiteral("负"), " from t s", n); } },
    { "columns of a row", [](int n) { return filled("select ", "s.a, ", "1 from t s", n); } },
    { "qualified chain", [](int n) { return filled("select a", ".a", "(1)", n); } },
    { "nested brackets",
        [](int n) { return QString(n / 2 - 5, u'(') + "1" + QString(n / 2 - 5, u')'); } },
    { "nested replace",
        [](int n) {
            // Fourteen characters per level is not the size of one "replace(" and ",'b','c')" pair
            // (17), so at 50,000 this text is 7 + 3571 × 17 + 3 = 60,717 characters. The chars
            // column prints the real size.
            const int d = n / 14;
            return "select " + QStringLiteral("replace(").repeated(d) + "'a'"
                + QStringLiteral(",'b','c')").repeated(d);
        } },
    { "joined literals",
        [](int n) { return filled("select 1 where 'a' like 'a'", " || 'a'", "", n); } },
    { "many LIKEs", [](int n) { return filled("select 1 where ", "a like 'b' and ", "1=1", n); } },
    { "casts", [](int n) { return filled("select 1", "::int", "", n); } },
    { "typed literals", [](int n) { return filled("select ", "int '1', ", "1", n); } },
    { "bracketed names", [](int n) { return filled("select ", "[名称], ", "1 from [t]", n); } },
    { "subscripts", [](int n) { return filled("select a", "[1]", "", n); } },
    { "inner arrays",
        [](int n) {
            // At 50,000 this gives 24,990 "[" after "array" and as many "]".
            return "select array" + QString(n / 2 - 10, u'[') + "1" + QString(n / 2 - 10, u']');
        } },
    { "nested comments",
        [](int n) {
            return "select 1 " + QString("/*").repeated(n / 4) + QString("*/").repeated(n / 4);
        } },
    { "unclosed dollar tags", [](int n) { return filled("select ", "$a$ ", "", n); } },
    { "unicode names", [](int n) { return filled("select ", "U&\"a\" UESCAPE '!', ", "1", n); } },
};

// Milliseconds since `since`, as a fraction, read off the same steady clock that set it.
double ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

} // namespace

int main()
{
    std::printf("%-24s %8s %12s %12s %12s %12s\n", "text", "chars", "brackets ms", "count ms",
        "check ms", "sqlite ms");
    // Each of the three callbacks answers every name alike (false, true, true), so runs differ
    // only by their text.
    const ServerCatalog catalog { [](const QString &) { return false; },
        [](const QString &) { return true; }, [](const QString &) { return true; } };
    for (const Case &c : kCases) {
        for (const int length : { 50000, 100000, 200000 }) {
            const QString text = c.text(length);
            // The clock is reset before each stage, so each column times one call alone.
            Clock::time_point t = Clock::now();
            QString doubtful;
            // The count and the server check read the translated text, while the SQLite scan reads
            // the text as the user wrote it.
            const QString native = PostgresBracketNames(text, &doubtful);
            const double brackets = ms(t);
            t = Clock::now();
            const int count = StatementCount(native);
            const double counting = ms(t);
            t = Clock::now();
            const StatementRefusal refusal = CheckServerStatement(native, catalog);
            const double check = ms(t);
            t = Clock::now();
            const QString function = FunctionOffTheList(text, SqlEngine::SQLite);
            const double sqlite = ms(t);
            // The bracket shows the results as well: statement count, refusal kind as a number,
            // and ", named" when the scan named a function.
            std::printf("%-24s %8lld %12.1f %12.1f %12.1f %12.1f   (%d, %d%s)\n", c.name,
                static_cast<long long>(text.size()), brackets, counting, check, sqlite, count,
                int(refusal.kind), function.isEmpty() ? "" : ", named");
        }
    }
    return 0;
}
