#include "common/db/StatementText.h"

#include <gtest/gtest.h>

using namespace zendrik;

// A semicolon or a "?" inside a quote or comment is none; a comment never runs on past where
// either engine ends it.
TEST(StatementText, CountsStatementsAndNumbersParametersOutsideQuotesAndComments)
{
    const struct {
        const char *sql;
        int statements;
        const char *numbered;
    } cases[] = {
        { "Select ? From t Where a = ?", 1, "Select $1 From t Where a = $2" },
        { "Select 1;; Select 2;", 2, "Select 1;; Select 2;" },
        { "Select '?;', \"?;\", [?;], `?;` From t", 1, "Select '?;', \"?;\", [?;], `?;` From t" },
        { "Select E'\\'?;' , $q$?;$q$, ?", 1, "Select E'\\'?;' , $q$?;$q$, $1" },
        { "Select 1 -- ?; x\n; ?", 2, "Select 1 -- ?; x\n; $1" },
        // The server ends a line comment at a carriage return too.
        { "Select 1 -- x\r; Select ?", 2, "Select 1 -- x\r; Select $1" },
        { "Select /* a /* ?; */ ?; */ ?", 1, "Select /* a /* ?; */ ?; */ $1" },
        { "Select /* unclosed ?;", 1, "Select /* unclosed ?;" },
    };
    for (const auto &c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        EXPECT_EQ(StatementCount(sql), c.statements) << c.sql;
        EXPECT_EQ(NumberedParameters(sql), QString::fromUtf8(c.numbered)) << c.sql;
    }
}
