/*
 * Runs zt2_init against a ScriptedServer playing a scheme-loading script, then inspects the
 * ZTConnection behind the handle. It checks the server version, database lookups by name, the
 * object tree, and the table byte of each request the client sent. The tests expect a node item
 * other than a node, or a server code, to make zt2_init return null with the last error "load node
 * error" and nothing on stderr.
 */
#include "SchemeScript.h"
#include "ScriptedServer.h"

#include "ztapi2.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/ObjectTree.h"

#include <gtest/gtest.h>

using namespace Dravon;

namespace
{

TEST(SchemeLoad, DatabasesAndNodesMakeTheTree)
{
    ScriptedServer server(script(nodeItem(16)));
    zt2_connection *h = zt2_init(0, "127.0.0.1", server.port(), 5, "sis", "x", nullptr, 0);
    ASSERT_TRUE(h);
    auto *c = reinterpret_cast<ZTConnection *>(h);
    EXPECT_EQ(c->serverVersion, 0x30200);
    EXPECT_EQ(c->databaseOfName("DB1.N1.P"), 1);
    EXPECT_EQ(c->databaseOfName("DB1"), 1);
    // A name whose database is unknown gives 4095.
    EXPECT_EQ(c->databaseOfName("XX.N1.P"), 4095);
    EXPECT_EQ(c->databaseIndexOfName("DB1.N1"), 1);
    ZTObjectImpl *node = c->findObjectByPath("DB1.N1");
    ASSERT_TRUE(node);
    // The node id joins database 1 in the bits from 20 up with 5 in the low bits.
    EXPECT_EQ(node->id(), (1 << 20) | 5);
    EXPECT_FALSE(c->findObjectByPath("DB1.N2"));
    // The table byte of each request the client sent, in the order the server received them.
    EXPECT_EQ(server.tables, (std::vector<uint8_t> { 0x20, 0x40, 0x42, 0x25 }));
    zt2_close(h);
}

TEST(SchemeLoad, NodeItemsOtherThanNodesFailTheLoad)
{
    // A node item of class 18, and a server code of -103 in place of an item.
    const Bytes items[] = { nodeItem(18), Bytes().u8(0xFF).i32(-103) };
    for (const Bytes &item : items) {
        ScriptedServer server(script(item));
        testing::internal::CaptureStderr();
        zt2_connection *h = zt2_init(0, "127.0.0.1", server.port(), 5, "sis", "x", nullptr, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(h) << int(item.v[0]);
        EXPECT_EQ(err, "") << int(item.v[0]);
        EXPECT_STREQ(zt2_last_error(), "load node error") << int(item.v[0]);
        zt2_close(h);
    }
}

} // namespace
