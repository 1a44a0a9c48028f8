/*
 * Checks error codes and their messages. A fixed table maps codes to message prefixes, and an
 * ErrorValue holds a code plus an optional detail and builds its message on demand. Codes from
 * 1000000 up carry an OS error number, formatted with strerror. Copies share the detail and each
 * builds its own message.
 */
#include "ztapi2/base/ErrorValue.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using Dravon::ErrorValue;

TEST(ErrorTable, HoldsTheFiftyFourPairsInSearchOrder)
{
    size_t n = 0;
    const Dravon::ErrorTableEntry *table = Dravon::errorTable(&n);
    // The table has 54 entries, starting at code -100 and ending at 500000; every text ends in ":
    // " and no code appears twice.
    ASSERT_EQ(n, 54u);
    EXPECT_EQ(table[0].code, -100);
    EXPECT_EQ(table[53].code, 500000);
    for (size_t i = 0; i < n; ++i) {
        std::string text = table[i].text;
        EXPECT_EQ(text.substr(text.size() - 2), ": ") << table[i].code;
        for (size_t j = i + 1; j < n; ++j)
            EXPECT_NE(table[i].code, table[j].code);
    }
    EXPECT_STREQ(Dravon::errorTableText(-101), "zelTor:eZTCommand[Unkown command]: ");
    EXPECT_STREQ(Dravon::errorTableText(206),
        "Drvaon::GlobalTheadPool:eGTPIsStop[error[GlobalTheadPool is stop]]: ");
    // A code that is not in the table has no text.
    EXPECT_EQ(Dravon::errorTableText(12345), nullptr);
}

TEST(ErrorValue, WhatBuildsTheMessage)
{
    const std::string osText = std::strerror(2);
    struct Case {
        int32_t code;
        const char *detail;
        std::string expected;
    } cases[] = {
        { 1000002, "OS-Error: ", "OS-Error: " + osText },
        { 400, nullptr, "Dravon::UnCompress:eUnCompressError[UnCompress, Data Error]: " },
        { -103, "P1", "zelTor:eZTNotExist[Object not exist]: P1" },
        { 5, "open specified directory: /x failed",
            "Dravon::ErrorCode:eUserDirError[Dir use Error]: open specified directory: /x failed" },
        { 12345, nullptr, "Dravon::ErrorCode: Unkown Error" },
        { 12345, "x", "x" },
        { 1000000, "d", "d" },
        { 1100000, nullptr, "Dravon::ErrorCode: Unkown Error" },
    };
    for (const auto &c : cases) {
        ErrorValue e(c.code, c.detail);
        EXPECT_EQ(e.what(), c.expected) << c.code;
    }
}

TEST(ErrorValue, FailedExceptForNoErrorAndOsSuccess)
{
    struct Case {
        int32_t code;
        bool failed;
    } cases[]
        = { { 0, false }, { 1000000, false }, { -1, true }, { 400, true }, { 1000002, true } };
    for (const auto &c : cases) {
        EXPECT_EQ(ErrorValue(c.code, nullptr).failed(), c.failed) << c.code;
        EXPECT_EQ(Dravon::error_code_failed(c.code), c.failed) << c.code;
    }
    EXPECT_EQ(ErrorValue(1000013, nullptr).osCode(), 13);
}

TEST(ErrorValue, MessageIsBuiltOnceAndSurvivesCopies)
{
    ErrorValue e(-100, "bad");
    const char *first = e.what();
    // The second call returns the same pointer, showing the message is built once.
    EXPECT_EQ(e.what(), first);

    ErrorValue early(-104, "k");
    ErrorValue copy = early; // shares the detail block; each builds its own message
    std::string a = early.what();
    EXPECT_EQ(copy.what(), a);

    ErrorValue later;
    {
        ErrorValue source(-110, "n");
        source.what();
        later = source;
        // Self-assignment after the message was built must leave it usable, and the copy must
        // outlive the source.
        source = source;
    }
    EXPECT_STREQ(later.what(), "zelTor:eZTName[Name error]: n");

    later.clear();
    EXPECT_EQ(later.code(), 0);
    EXPECT_FALSE(later.failed());
}

TEST(ErrorValue, FromLastErrorCarriesErrno)
{
    // fromLastError adds errno to 1000000, so errno 2 becomes code 1000002.
    errno = 2;
    ErrorValue e = ErrorValue::fromLastError();
    EXPECT_EQ(e.code(), 1000002);
    EXPECT_EQ(std::string(e.what()), std::string("OS-Error: ") + std::strerror(2));
}
