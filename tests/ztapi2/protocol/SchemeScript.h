// The replies with which a scripted server of version 0x30200 lets a client load its scheme:
// one database "DB1" (number 1) holding the node "N1".
#pragma once

#include "Bytes.h"

#include <string>
#include <vector>

inline void field(Bytes &b, const char *code, int type, int offset, int length)
{
    // Layout: code, empty text, 1, type, offset, length, three zero bytes, two empty texts.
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

inline void idNameTable(Bytes &b, int cls, const char *name)
{
    // Class number, name and a field count of 2, matching the two fields written below.
    b.i32(cls).text(name).i32(2);
    field(b, "ID", 3, 0, 4);
    // ID takes bytes 0..3 and PN bytes 4..19, the same 20-byte layout that record() builds.
    field(b, "PN", 5, 4, 16);
}

inline Bytes record(int32_t id, const std::string &name)
{
    Bytes b;
    b.i32(id);
    b.v.insert(b.v.end(), name.begin(), name.end());
    // Pads the name to 16 bytes; names must be at most 16 bytes long.
    return b.zeros(16 - name.size());
}

inline Bytes nodeItem(uint8_t kind)
{
    Bytes b = Bytes().u8(kind);
    // The node record carries the id (1 << 20) | 5 and the name "N1".
    const Bytes n1 = record((1 << 20) | 5, "N1");
    b.v.insert(b.v.end(), n1.v.begin(), n1.v.end());
    return b;
}

inline std::vector<std::vector<uint8_t>> script(const Bytes &node)
{
    Bytes scheme;
    // The i32(4) before the tables matches the four tables written after it: Server, Database,
    // DbList and Node.
    scheme.magic().i32(0).i32(0x30200).i32(0x030200).text("s").i32(0).i32(4);
    idNameTable(scheme, 0, "Server");
    idNameTable(scheme, 1, "Database");
    scheme.i32(15).text("DbList").i32(1);
    field(scheme, "ID", 3, 0, 4);
    idNameTable(scheme, 16, "Node");
    scheme.magic();

    // Header with status 0 and count 2, followed by two entries of one byte and one int each.
    Bytes list = Bytes().header(0, 2).u8(15).i32(1).u8(0xFF).i32(-103).magic();
    Bytes dbs = Bytes().header(0, 1).u8(1);
    const Bytes db1 = record(1 << 20, "DB1");
    dbs.v.insert(dbs.v.end(), db1.v.begin(), db1.v.end());
    dbs.magic();
    Bytes nodes = Bytes().header(0, 1);
    nodes.v.insert(nodes.v.end(), node.v.begin(), node.v.end());
    nodes.magic();
    // Replies in the order the client asks for them: scheme, list, databases, nodes.
    return { scheme.v, list.v, dbs.v, nodes.v };
}
