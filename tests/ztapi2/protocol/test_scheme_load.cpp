#include "Bytes.h"
#include "ScriptedServer.h"

#include "ztapi2.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/ObjectTree.h"

#include <gtest/gtest.h>

using namespace Dravon;

namespace
{

void field(Bytes &b, const char *code, int type, int offset, int length)
{
    b.text(code)
        .text("")
        .i32(1)
        .i32(type)
        .i32(offset)
        .i32(length)
        .raw({ 0, 0, 0 })
        .text("")
        .text("");
}

void idNameTable(Bytes &b, int cls, const char *name)
{
    b.i32(cls).text(name).i32(2);
    field(b, "ID", 3, 0, 4);
    field(b, "PN", 5, 4, 16);
}

Bytes record(int32_t id, const std::string &name)
{
    Bytes b;
    b.i32(id);
    b.v.insert(b.v.end(), name.begin(), name.end());
    return b.zeros(16 - name.size());
}

Bytes nodeItem(uint8_t kind)
{
    Bytes b = Bytes().u8(kind);
    const Bytes n1 = record((1 << 20) | 5, "N1");
    b.v.insert(b.v.end(), n1.v.begin(), n1.v.end());
    return b;
}

std::vector<std::vector<uint8_t>> script(const Bytes &node)
{
    Bytes scheme;
    scheme.magic().i32(0).i32(0x30200).i32(0x030200).text("s").i32(0).i32(4);
    idNameTable(scheme, 0, "Server");
    idNameTable(scheme, 1, "Database");
    scheme.i32(15).text("DbList").i32(1);
    field(scheme, "ID", 3, 0, 4);
    idNameTable(scheme, 16, "Node");
    scheme.magic();

    Bytes list = Bytes().header(0, 2).u8(15).i32(1).u8(0xFF).i32(-103).magic();
    Bytes dbs = Bytes().header(0, 1).u8(1);
    const Bytes db1 = record(1 << 20, "DB1");
    dbs.v.insert(dbs.v.end(), db1.v.begin(), db1.v.end());
    dbs.magic();
    Bytes nodes = Bytes().header(0, 1);
    nodes.v.insert(nodes.v.end(), node.v.begin(), node.v.end());
    nodes.magic();
    return { scheme.v, list.v, dbs.v, nodes.v };
}

TEST(SchemeLoad, DatabasesAndNodesMakeTheTree)
{
    ScriptedServer server(script(nodeItem(16)));
    zt2_connection *h = zt2_init(0, "127.0.0.1", server.port(), 5, "sis", "x", nullptr, 0);
    ASSERT_TRUE(h);
    auto *c = reinterpret_cast<ZTConnection *>(h);
    EXPECT_EQ(c->serverVersion, 0x30200);
    EXPECT_EQ(c->databaseOfName("DB1.N1.P"), 1);
    EXPECT_EQ(c->databaseOfName("DB1"), 1);
    EXPECT_EQ(c->databaseOfName("XX.N1.P"), 4095);
    EXPECT_EQ(c->databaseIndexOfName("DB1.N1"), 1);
    ZTObjectImpl *node = c->findObjectByPath("DB1.N1");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id(), (1 << 20) | 5);
    EXPECT_FALSE(c->findObjectByPath("DB1.N2"));
    EXPECT_EQ(server.tables, (std::vector<uint8_t> { 0x20, 0x40, 0x42, 0x25 }));
    zt2_close(h);
}

TEST(SchemeLoad, NodeItemsOtherThanNodesFailTheLoad)
{
    const Bytes items[] = { nodeItem(18), Bytes().u8(0xFF).i32(-103) };
    for (const Bytes &item : items) {
        ScriptedServer server(script(item));
        testing::internal::CaptureStderr();
        zt2_connection *h = zt2_init(0, "127.0.0.1", server.port(), 5, "sis", "x", nullptr, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(h) << int(item.v[0]);
        EXPECT_EQ(err, "load node error\nload server error\n") << int(item.v[0]);
        zt2_close(h);
    }
}

} // namespace
