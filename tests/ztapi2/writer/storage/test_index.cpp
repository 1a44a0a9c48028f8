#include "StorageFixture.h"

#include <fstream>
#include <sstream>

namespace
{

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(DataFileNames, PartsAndPaths)
{
    EXPECT_EQ(dataFileName(20240501, 3), "zt_writer.20240501.000003.data");
    EXPECT_EQ(dataFileDate("zt_writer.20240501.000003.data"), "20240501");
    EXPECT_EQ(dataFileSequence("zt_writer.20240501.000003.data"), 3);
    EXPECT_EQ(dataFileSequence("zt_writer.20240501.data"), -1);
    EXPECT_EQ(dataFileSequence("zt_writer.20240501.12a.data"), -1);
    EXPECT_EQ(storagePath("/a/b", "x"), "/a/b/x");
    EXPECT_EQ(storagePath("/a/b/", "x"), "/a/b/x");
}

TEST_F(StorageTest, IndexRoundTripAndEmptyIndex)
{
    fs::create_directories(settings.location);
    RecordIndex i(settings.indexPath());
    ASSERT_TRUE(i.add({ "zt_writer.20240502.000000.data", 5000000000ull, 7, 1, 0 }));
    ASSERT_TRUE(i.add({ "zt_writer.20240501.000001.data", 12, 0, 0, 1 }));
    RecordIndex back(settings.indexPath());
    ASSERT_TRUE(back.load());
    ASSERT_EQ(back.count(), 2u);
    EXPECT_EQ(back.first().name, "zt_writer.20240501.000001.data");
    const DataFileEntry e = back.find("zt_writer.20240502.000000.data");
    EXPECT_EQ(e.size, 5000000000ull);
    EXPECT_EQ(e.location, 7u);
    EXPECT_EQ(e.finished, 1);
    EXPECT_EQ(e.uploaded, 0);
    EXPECT_EQ(back.firstNotUploaded().name, e.name);

    EXPECT_EQ(back.popFront().name, "zt_writer.20240501.000001.data");
    EXPECT_TRUE(back.remove(e.name));
    EXPECT_EQ(slurp(settings.indexPath()), "null\n");
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.count(), 0u);
    EXPECT_EQ(back.popFront().name, "");
}

TEST_F(StorageTest, ForeignIndexTextIsReadSafely)
{
    struct Case {
        const char *text;
        std::vector<std::string> names;
    } cases[] = {
        { "not json {", {} },
        { "[1, 2]", {} },
        { R"({"dataFile": 5})", {} },
        { R"({"dataFile": [{"name": "a.1.0.data", "size": "big", "location": -3, "finished": "x"},
             {"size": 4}, {"name": 7}, {"name": "../../etc/passwd"}, {"name": ".."},
             {"name": "sub/b.data"}, 3]})",
            { "a.1.0.data" } },
    };
    fs::create_directories(settings.location);
    for (const auto &c : cases) {
        std::ofstream(settings.indexPath()) << c.text;
        RecordIndex i(settings.indexPath());
        i.load();
        std::vector<std::string> got;
        for (const auto &e : i.entries()) {
            got.push_back(e.name);
            EXPECT_EQ(e.size, 0u);
            EXPECT_EQ(e.location, 0u);
            EXPECT_EQ(e.finished, 0);
        }
        EXPECT_EQ(got, c.names) << c.text;
    }
}

TEST_F(StorageTest, IndexIsReplacedWholeOrNotAtAll)
{
    fs::create_directories(settings.location);
    RecordIndex i(settings.indexPath());
    ASSERT_TRUE(i.add({ "zt_writer.20240501.000000.data", 1, 0, 0, 0 }));
    const std::string before = slurp(settings.indexPath());
    EXPECT_FALSE(fs::exists(settings.indexPath() + ".tmp"));

    // The temporary file cannot be made: the old index stays as it was.
    fs::create_directory(settings.indexPath() + ".tmp");
    EXPECT_FALSE(i.add({ "zt_writer.20240501.000001.data", 1, 0, 0, 0 }));
    EXPECT_EQ(slurp(settings.indexPath()), before);
    fs::remove(settings.indexPath() + ".tmp");

    // A writer whose index cannot be saved refuses rather than storing unlisted data.
    fs::create_directory(settings.indexPath() + ".tmp");
    auto w = writer();
    EXPECT_EQ(w->write(makeRecords(3)), -1);
    EXPECT_EQ(w->currentFileName(), "");
    EXPECT_EQ(slurp(settings.indexPath()), before);
    fs::remove(settings.indexPath() + ".tmp");
}
