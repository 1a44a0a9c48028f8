/*
 * Tests for how connection strings are composed, parsed and built from login settings.
 * BuildConnectionString reads its inputs only through the ConnectionStringSources callbacks.
 * Fixture answers those callbacks from a settings map, a rights value, a current group and a fixed
 * group table. That lets each case change one input and check the parsed result.
 */
#include "common/db/ConnectionString.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace zendrik;

// Each value holds a separator, an equals sign, a quote or a trailing space, so only proper
// quoting gives back an equal ConnectionInfo.
TEST(ConnectionString, ValuesWithSeparatorsAndQuotesSurviveARoundTrip)
{
    ConnectionInfo info;
    info.dataSource = "/data/a;b";
    info.userId = "ZendrikAdmin";
    info.password = "p=w;\"x\" ";
    info.database = "Zendrik";
    info.attach = "G1'assist";
    const QString text = ComposeConnectionString(info);
    // Engine comes first, and the data source is quoted because it contains ';', while a plain
    // user name stays unquoted.
    EXPECT_TRUE(text.startsWith("Engine=SQLite;Data Source=\"/data/a;b\";User ID=ZendrikAdmin;"));

    ConnectionInfo back;
    ASSERT_TRUE(ParseConnectionString(text, back));
    EXPECT_EQ(back, info);
}

TEST(ConnectionString, ParsingFindsKeysRegardlessOfCaseAndRefusesBrokenText)
{
    ConnectionInfo info;
    ASSERT_TRUE(ParseConnectionString(
        " data source = /d ; initial catalog=Cfg;USER ID=ZendrikUser;;", info));
    EXPECT_EQ(info.dataSource, "/d");
    EXPECT_EQ(info.database, "Cfg");
    EXPECT_EQ(info.engine, "SQLite");
    EXPECT_TRUE(info.isRestricted());

    QString error;
    // The three refused inputs are an unclosed quote (which also fills error), a pair without '=',
    // and text after a closing quote.
    EXPECT_FALSE(ParseConnectionString("Password=\"open;Initial Catalog=x", info, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ParseConnectionString("Data Source=/d;garbage", info));
    EXPECT_FALSE(ParseConnectionString("Password=\"a\"b", info));
}

namespace
{

struct Fixture {
    QMap<QString, QString> login { { "ServerName", "/srv" }, { "SetDataBase", "Cfg" },
        { "SQLAdminPW", "ADMIN*" }, { "SQLPassWord", "USER*" } };
    int rights = 0;
    QString current = "G1";

    ConnectionStringSources sources()
    {
        ConnectionStringSources s;
        s.loginSetting = [this](const QString &k) { return login.value(k); };
        // Empty text is left as it is, and anything else gets the "plain-" prefix, so a test can
        // tell which stored password was decoded.
        s.decode = [](const QString &t) { return t.isEmpty() ? t : "plain-" + t; };
        s.rights = [this] { return rights; };
        s.currentGroup = [this] { return current; };
        // Column 2 names a group's main database and column 3 its assist database; G2 gives the
        // same name for both.
        s.groupInfo = [](const QString &g, int column) -> QString {
            if (g == "G1")
                return column == 2 ? "G1Main" : column == 3 ? "G1Assist" : "";
            if (g == "G2") // both kinds in one database
                return column == 2 || column == 3 ? "G2Data" : "";
            return {};
        };
        return s;
    }
};

// A parse failure is recorded without stopping the test, and whatever info holds is returned.
ConnectionInfo parsed(const QString &text)
{
    ConnectionInfo info;
    EXPECT_TRUE(ParseConnectionString(text, info)) << text.toStdString();
    return info;
}

} // namespace

TEST(BuildConnectionString, LevelsChooseLoginAndPasswordKey)
{
    struct Case {
        int level;
        int rights;
        const char *user;
        const char *password;
    };
    // Among these cases only level -1 with rights 0 gives ZendrikUser with the SQLPassWord
    // setting. Levels 0 and 5, and -2 or -5 with the rights shown, give ZendrikAdmin with
    // SQLAdminPW.
    const Case cases[] = {
        { -1, 0, "ZendrikUser", "plain-USER*" },
        { 0, 0, "ZendrikAdmin", "plain-ADMIN*" },
        { 5, 0, "ZendrikAdmin", "plain-ADMIN*" },
        { -2, 17, "ZendrikAdmin", "plain-ADMIN*" },
        { -2, 0, "ZendrikAdmin", "plain-ADMIN*" },
        { -5, 80, "ZendrikAdmin", "plain-ADMIN*" },
    };
    for (const Case &c : cases) {
        Fixture f;
        f.rights = c.rights;
        // An empty group and column 0 keep the SetDataBase database with nothing attached.
        const ConnectionInfo info = parsed(BuildConnectionString(f.sources(), {}, 0, c.level));
        EXPECT_EQ(info.userId, c.user) << c.level;
        EXPECT_EQ(info.password, c.password) << c.level;
        EXPECT_EQ(info.dataSource, "/srv");
        EXPECT_EQ(info.database, "Cfg");
        EXPECT_TRUE(info.attach.isEmpty());
    }
}

TEST(BuildConnectionString, GivenValuesWinAndNoPasswordKeepsItEmpty)
{
    Fixture f;
    const ConnectionInfo info
        = parsed(BuildConnectionString(f.sources(), {}, 0, -1, true, "/other", "sa", {}, "Db1"));
    EXPECT_EQ(info.dataSource, "/other");
    EXPECT_EQ(info.userId, "sa");
    EXPECT_EQ(info.password, "");
    EXPECT_EQ(info.database, "Db1");

    EXPECT_EQ(parsed(BuildConnectionString(f.sources(), {}, 0, 0, false, {}, {}, "given")).password,
        "given");
}

TEST(BuildConnectionString, GroupColumnsOpenOneDatabaseAndAttachTheOther)
{
    Fixture f;
    // With no group given, the current group G1 is used. Column 2 opens the main database and
    // attaches the assist one, and column 3 swaps them.
    const ConnectionInfo main = parsed(BuildConnectionString(f.sources(), {}, 2, 0));
    EXPECT_EQ(main.database, "G1Main");
    EXPECT_EQ(main.attach, "G1Assist");
    const ConnectionInfo assist = parsed(BuildConnectionString(f.sources(), "G1", 3, -1));
    EXPECT_EQ(assist.database, "G1Assist");
    EXPECT_EQ(assist.attach, "G1Main");
    // When both columns name one database, nothing is attached.
    const ConnectionInfo shared = parsed(BuildConnectionString(f.sources(), "G2", 3, 0));
    EXPECT_EQ(shared.database, "G2Data");
    EXPECT_TRUE(shared.attach.isEmpty());
}

TEST(BuildConnectionString, EmptyWithoutServerOrDatabase)
{
    Fixture noServer;
    noServer.login.remove("ServerName");
    // A server passed as an argument stands in for the missing ServerName setting.
    EXPECT_TRUE(BuildConnectionString(noServer.sources(), {}, 0, 0).isEmpty());
    EXPECT_FALSE(BuildConnectionString(noServer.sources(), {}, 0, 0, false, "/s").isEmpty());

    Fixture noConfig;
    noConfig.login.remove("SetDataBase");
    EXPECT_TRUE(BuildConnectionString(noConfig.sources(), {}, 0, 0).isEmpty());

    Fixture f;
    // An unknown group, or no current group, leaves nothing to open for a group column.
    EXPECT_TRUE(BuildConnectionString(f.sources(), "Nope", 2, 0).isEmpty());
    f.current.clear();
    EXPECT_TRUE(BuildConnectionString(f.sources(), {}, 2, 0).isEmpty());
}
