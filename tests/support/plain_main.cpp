/*
 * Runs a child scenario when one is asked for; otherwise runs every registered Google Test.
 */
#include "support/ChildScenario.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Any status of zero or more ends the program before Google Test parses the arguments.
    if (const int status = zendrik::testing::runChildScenarioIfAsked(argc, argv); status >= 0)
        return status;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
