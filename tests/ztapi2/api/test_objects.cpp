/*
 * Tests the object API against the Plant fixture's simulated tree of databases, nodes and points.
 * It covers reading point objects by name and by id, listing children and databases, editing
 * objects locally, and inserting, deleting or replacing nodes on the server. Objects and arrays
 * handed out by the library are wrapped so that each is released with zt2_free_object or
 * zt2_free_list when its scope ends. Several tests also inspect the server's request log and the
 * handle's status to show which failures send nothing and which close the connection.
 */
#include "Plant.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

std::string text(ZTObject *o, const char *code)
{
    char buffer[128] = "junk";
    if (zt2_object_get_string(o, code, buffer, sizeof buffer) != 0)
        return "<none>";
    return buffer;
}

// Deleter that lets Object free one library object when it goes out of scope.
struct ObjectFree {
    void operator()(ZTObject *o) const { zt2_free_object(o); }
};
using Object = std::unique_ptr<ZTObject, ObjectFree>;

// An array of objects from the library, freed with it.
struct List {
    // Starts at -1 and is passed to zt2_free_list as is; the last children test relies on a
    // negative count freeing only the array.
    int count = -1;
    ZTObject **items = nullptr;
    ~List() { zt2_free_list(count, items); }
    // Collects each item's "PN" field in list order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(text(items[i], "PN"));
        return out;
    }
};

TEST_F(Plant, PointObjectsByNameAndById)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    // The unknown name comes first to show that one missing point neither shifts nor spoils the
    // next slot.
    Group g = makeGroup({ "W3.U1.NOPE", "W3.U1.LOAD" });
    ZTObject *objects[2] = { nullptr, nullptr };
    // Errors start at 5, so zero or negative values prove the call wrote each slot.
    int errors[2] = { 5, 5 };
    ASSERT_EQ(zt2_get_object_byname(h.get(), g.get(), objects, errors), 0);
    EXPECT_EQ(objects[0], nullptr);
    EXPECT_LT(errors[0], 0);
    ASSERT_NE(objects[1], nullptr);
    EXPECT_EQ(errors[1], 0);
    Object load(objects[1]);
    EXPECT_EQ(text(load.get(), "PN"), "LOAD");
    EXPECT_EQ(text(load.get(), "ED"), "Load");
    EXPECT_EQ(text(load.get(), "EU"), "MW");
    EXPECT_EQ(zt2_object_get_double(load.get(), "HL"), 600.0);
    EXPECT_EQ(zt2_object_get_int(load.get(), "TV"), 660);
    // Read as an int, "ID" gives the whole id, but as text it gives only the low 20 bits; for an
    // id of (3 << 20) | 5 the text would be "5".
    EXPECT_EQ(zt2_object_get_int(load.get(), "ID"), id("W3.U1.LOAD"));
    EXPECT_EQ(text(load.get(), "ID"), std::to_string(id("W3.U1.LOAD") & 0xFFFFF));
    // A text field reads as no number; a code the class lacks gives -1 and an empty buffer.
    EXPECT_EQ(zt2_object_get_int(load.get(), "PN"), 0);
    char buffer[8] = "junk";
    // The buffer is preset to "junk"; a failed read must also clear its first byte.
    EXPECT_EQ(zt2_object_get_string(load.get(), "XY", buffer, sizeof buffer), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(zt2_object_get_string(nullptr, "PN", buffer, sizeof buffer), -1);
    EXPECT_EQ(zt2_object_get_double(nullptr, "HL"), 0.0);

    // The first id belongs to W4 and the second to W3; the last logged request carries the
    // database number taken from bits 20 and up of the first id, masked to 12 bits.
    const int ids[] = { id("W4.U9.COUNT"), id("W3.U1.LOAD") };
    ASSERT_EQ(zt2_get_object_byid(h.get(), 2, ids, objects, errors), 0);
    // Reading LOAD again yields a second, separate object, which the edits below use.
    Object count(objects[0]), again(objects[1]);
    EXPECT_EQ(text(count.get(), "PN"), "COUNT");
    EXPECT_EQ(text(again.get(), "ED"), "Load");
    EXPECT_EQ(server->requests().back().database, (ids[0] >> 20) & 0xFFF);

    // Local edits change only the local object.
    zt2_object_set_string(again.get(), "EU", "kW");
    zt2_object_set_double(again.get(), "HL", 500.5);
    EXPECT_EQ(text(again.get(), "EU"), "kW");
    EXPECT_EQ(zt2_object_get_double(again.get(), "HL"), 500.5);
    // load is the object read earlier by name, so its "EU" keeps the server's value.
    EXPECT_EQ(text(load.get(), "EU"), "MW");
}

TEST_F(Plant, ChildrenDatabasesAndTheirLists)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    List children;
    ASSERT_EQ(zt2_get_child(h.get(), "W3.U1", &children.count, &children.items), 0);
    auto names = children.names();
    // Sorted, because the order of children is not what is being checked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "FLAG", "LOAD", "TEMP" }));

    List items;
    ASSERT_EQ(zt2_get_child_idname(h.get(), "W3.U1", &items.count, &items.items), 0);
    ASSERT_EQ(items.count, 3);
    for (int i = 0; i < items.count; ++i) {
        const std::string name = text(items.items[i], "PN");
        // Each child's "ID" must match the id the fixture gives for the full name built from the
        // parent path and "PN".
        EXPECT_EQ(zt2_object_get_int(items.items[i], "ID"), id(("W3.U1." + name).c_str()));
        EXPECT_EQ(zt2_object_get_int(items.items[i], "EU"), 0); // only ID and PN
    }

    List databases;
    ASSERT_EQ(zt2_get_database(h.get(), &databases.count, &databases.items), 0);
    // Compared without sorting: the databases come back as W3 then W4.
    EXPECT_EQ(databases.names(), (std::vector<std::string> { "W3", "W4" }));
    EXPECT_EQ(text(databases.items[0], "ED"), "Plant3");

    int count = 7;
    ZTObject **none = nullptr;
    // An unknown parent path fails with ZT2_ERROR_REPLY and resets count from its preset 7 to 0;
    // the status check shows the handle stays open.
    EXPECT_EQ(zt2_get_child(h.get(), "W3.NOPE", &count, &none), ZT2_ERROR_REPLY);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zt2_status(h.get()), 0);

    // With a negative count only the array goes; its objects stay the caller's.
    List taken;
    ASSERT_EQ(zt2_get_child(h.get(), "W4.U9", &taken.count, &taken.items), 0);
    ASSERT_EQ(taken.count, 1);
    // kept takes the single object before the list is destroyed.
    Object kept(taken.items[0]);
    // With a negative count the List destructor frees only the array, so kept can still read the
    // object and then free it itself.
    taken.count = -1;
    EXPECT_EQ(text(kept.get(), "PN"), "COUNT");
}

TEST_F(Plant, ObjectReadsOfABrokenServerHandNothingOut)
{
    startPlant();
    // The fault is cleared before each open so the connection forms normally; only the object read
    // after it meets the fault.
    for (const auto fault : { rtdbsim::Fault::CloseMidReply, rtdbsim::Fault::WrongMagic }) {
        server->set_fault(rtdbsim::Fault::None);
        Handle h = open();
        ASSERT_TRUE(h);
        server->set_fault(fault);
        Group g = makeGroup({ "W3.U1.LOAD", "W3.U1.TEMP" });
        ZTObject *objects[2] = { nullptr, nullptr };
        int errors[2] = { 5, 5 };
        // Both faults give ZT2_SOCKET_ERROR, leave every output slot null and drop the status to
        // -1, after which the child listing answers ZT2_NOT_CONNECTED.
        EXPECT_EQ(zt2_get_object_byname(h.get(), g.get(), objects, errors), ZT2_SOCKET_ERROR);
        EXPECT_EQ(objects[0], nullptr);
        EXPECT_EQ(objects[1], nullptr);
        EXPECT_EQ(zt2_status(h.get()), -1);
        List children;
        EXPECT_EQ(
            zt2_get_child(h.get(), "W3.U1", &children.count, &children.items), ZT2_NOT_CONNECTED);
    }
}

TEST_F(Plant, IsolatedHandlesHaveNoTree)
{
    // The isolator option and version 30100 are set before the server starts, and the handle opens
    // with ZT2_OPT_ISOLATOR2 to match.
    options.isolator = true;
    startPlant(rtdbsim::kVersion30100);
    Handle h = open("secret", ZT2_OPT_ISOLATOR2);
    ASSERT_TRUE(h);
    List databases;
    // On such a handle the database list is not supported, yet the count is still zeroed; creating
    // a node object yields null too.
    EXPECT_EQ(zt2_get_database(h.get(), &databases.count, &databases.items), ZT2_NOT_SUPPORTED);
    EXPECT_EQ(databases.count, 0);
    EXPECT_EQ(zt2_new_object(h.get(), "X", 16), nullptr);
}

TEST_F(Plant, ModifiedNodesFollowInTheTree)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    // A new local object takes the given name as its "PN"; class code 16 is accepted, while 250
    // below yields null.
    Object node(zt2_new_object(h.get(), "U7", 16));
    ASSERT_TRUE(node);
    EXPECT_EQ(text(node.get(), "PN"), "U7");
    EXPECT_EQ(zt2_new_object(h.get(), "X", 250), nullptr);
    ZTObject *objects[] = { node.get() };
    int errors[] = { 5 };

    // Log cleared so the check after the three calls shows that none of them sent anything.
    server->clear_log();
    // Mode 5 is refused, and so is an unknown parent path; a count of 0 returns 0 accepted objects
    // without asking.
    EXPECT_EQ(zt2_modify_object(h.get(), 5, "W3", 1, objects, errors), ZT2_ERROR_REPLY);
    EXPECT_EQ(zt2_modify_object(h.get(), 2, "W3.NOPE", 1, objects, errors), ZT2_ERROR_REPLY);
    EXPECT_EQ(zt2_modify_object(h.get(), 2, "W3", 0, objects, errors), 0);
    EXPECT_TRUE(server->requests().empty());

    // Insert: the server answers with the stored node, which also joins the cached tree.
    ASSERT_EQ(zt2_modify_object(h.get(), 2, "W3", 1, objects, errors), 1);
    EXPECT_EQ(errors[0], 0);
    const auto request = server->requests().back();
    EXPECT_EQ(request.command, 130);
    EXPECT_EQ(uint32_t(request.table) >> 24, 0x22u);
    EXPECT_EQ(request.mode, 1);
    // The reply fills the local object's "ND" with the parent's id and its "ID" with the new
    // node's id.
    EXPECT_EQ(zt2_object_get_int(node.get(), "ND"), id("W3"));
    EXPECT_EQ(zt2_object_get_int(node.get(), "ID"), id("W3.U7"));
    List children;
    // The inserted node is found in the tree at once, with no children.
    ASSERT_EQ(zt2_get_child(h.get(), "W3.U7", &children.count, &children.items), 0);
    EXPECT_EQ(children.count, 0);
    EXPECT_EQ(children.items, nullptr); // nothing to free

    // Delete: only the full name travels, and the node leaves the tree.
    ASSERT_EQ(zt2_modify_object(h.get(), 3, "W3", 1, objects, errors), 1);
    EXPECT_EQ(server->requests().back().names, std::vector<std::string> { "W3.U7" });
    // The server no longer knows the id, and the tree no longer lists the node.
    EXPECT_EQ(server->id_of("W3.U7"), -1);
    int count = 0;
    ZTObject **none = nullptr;
    EXPECT_EQ(zt2_get_child(h.get(), "W3.U7", &count, &none), ZT2_ERROR_REPLY);

    // A node the server refuses counts for nothing and carries the server's code.
    Object stranger(zt2_new_object(h.get(), "U1", 16));
    objects[0] = stranger.get();
    // A return of 0 means no object was accepted; the refusal's code lands in errors[0], and
    // status 0 shows the handle stays connected.
    EXPECT_EQ(zt2_modify_object(h.get(), 2, "W3", 1, objects, errors), 0);
    EXPECT_LT(errors[0], 0);
    EXPECT_EQ(zt2_status(h.get()), 0);
}

// Replacing a database in the cached tree keeps the nodes under it and its number, also when
// the replacement is a fresh local object.
TEST_F(Plant, UpdatedDatabaseKeepsItsNodes)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    // The database number is taken from bits 20 and up of W4's id; it must be nonzero so the
    // request check below can tell it from an empty field.
    const int number = (id("W4") >> 20) & 0xFFF;
    ASSERT_NE(number, 0);
    // Three passes replace W4: first with the listed object, then with a fresh local object, then
    // with the listed one again, which shows the tree left by the fresh pass still works.
    for (const char *description : { "Listed", "Fresh", "Listed again" }) {
        SCOPED_TRACE(description);
        List databases;
        ASSERT_EQ(zt2_get_database(h.get(), &databases.count, &databases.items), 0);
        ASSERT_EQ(databases.names(), (std::vector<std::string> { "W3", "W4" }));
        Object fresh(zt2_new_object(h.get(), "W4", 1));
        ZTObject *objects[]
            = { std::string(description) == "Fresh" ? fresh.get() : databases.items[1] };
        // The pass name becomes the description, which is read back after the update.
        zt2_object_set_string(objects[0], "ED", description);
        int errors[] = { 5 };
        server->clear_log();
        // Mode 1 with no parent path replaces a database; exactly one object is accepted.
        ASSERT_EQ(zt2_modify_object(h.get(), 1, nullptr, 1, objects, errors), 1);
        EXPECT_EQ(errors[0], 0);
        // The request is addressed by W4's number even when the object came from zt2_new_object
        // rather than from the list.
        EXPECT_EQ(server->requests().back().database, number);

        List again;
        ASSERT_EQ(zt2_get_database(h.get(), &again.count, &again.items), 0);
        ASSERT_EQ(again.count, 2);
        EXPECT_EQ(text(again.items[1], "ED"), description);
        List children;
        // W4.U9 and its COUNT child survive each replacement of W4.
        ASSERT_EQ(zt2_get_child(h.get(), "W4.U9", &children.count, &children.items), 0);
        EXPECT_EQ(children.names(), std::vector<std::string> { "COUNT" });
    }
}

} // namespace
