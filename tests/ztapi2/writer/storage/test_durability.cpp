#include "StorageFixture.h"

#include "ztapi2.h"

#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

bool isPrefix(const std::vector<ValueRecord> &part, const std::vector<ValueRecord> &all)
{
    return part.size() <= all.size()
        && sameRecords(part, std::vector<ValueRecord>(all.begin(), all.begin() + part.size()));
}

std::vector<ValueRecord> bufferRead(const std::string &folder)
{
    const char *error = nullptr;
    zt2_buffer_reader *r = zt2_buffer_open(folder.c_str(), 0, 0x7fffffff, &error);
    std::vector<ValueRecord> out;
    while (zt2_buffer_batch *b = zt2_buffer_next(r)) {
        ValueRecord v;
        while (zt2_buffer_get_from_result(b, &v.id, &v.time, &v.status, &v.value) == 1)
            out.push_back(v);
        zt2_buffer_free_result(b);
    }
    zt2_buffer_close(r);
    return out;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// One flipped byte must never turn into values: both readers hand out the records before the
// damaged block and nothing of it or after it, and the upload reports the damage.
TEST_F(StorageTest, DamagedFileHandsOutOnlyCheckedRecords)
{
    const auto all = makeRecords(150000);
    {
        auto w = writer();
        ASSERT_EQ(w->write(all), 0);
    }
    const std::string path = settings.location + "/" + index().first().name;
    std::string pristine = slurp(path);
    for (int percent : { 30, 60, 95 }) {
        std::string damaged = pristine;
        damaged[damaged.size() * size_t(percent) / 100] ^= 0x04;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        RecordIndex i = index();
        DataFileEntry e = i.first();
        e.uploaded = 0;
        e.location = 0;
        i.update(e.name, e);

        reports.clear();
        auto r = reader();
        const auto uploaded = uploadAll(*r);
        EXPECT_TRUE(isPrefix(uploaded, all)) << percent;
        EXPECT_LT(uploaded.size(), all.size()) << percent;
        EXPECT_GT(uploaded.size(), 0u) << percent;
        ASSERT_EQ(reports.size(), 1u) << percent;
        EXPECT_NE(reports[0].find("damaged"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(std::to_string(uploaded.size()) + " records"), std::string::npos)
            << reports[0];

        const auto read = bufferRead(settings.location);
        EXPECT_TRUE(isPrefix(read, all)) << percent;
        EXPECT_EQ(read.size(), uploaded.size()) << percent;
    }
}

// What a flush put on the disk is readable by itself, as the disk holds it when the process
// is killed: later records start a stream of their own in the same file.
TEST_F(StorageTest, FlushedRecordsSurviveTheProcess)
{
    const std::string killed = root + "/killed";
    const auto onDisk = [&] {
        fs::remove_all(killed);
        fs::copy(settings.location, killed);
        return bufferRead(killed);
    };
    auto w = writer();
    const auto first = makeRecords(25, 1000);
    const auto second = makeRecords(40003, 2000);
    ASSERT_EQ(w->write(first), 0);
    EXPECT_TRUE(onDisk().empty());
    ASSERT_EQ(w->flush(), 0);
    EXPECT_TRUE(sameRecords(onDisk(), first));
    const auto groupOrOthers = fs::perms::group_all | fs::perms::others_all;
    for (const std::string &made :
        { settings.location, settings.location + "/" + w->currentFileName() })
        EXPECT_EQ(fs::status(made).permissions() & groupOrOthers, fs::perms::none) << made;

    ASSERT_EQ(w->write(second), 0);
    ASSERT_EQ(w->flush(), 0);
    ASSERT_EQ(w->flush(), 0);
    auto both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_TRUE(sameRecords(onDisk(), both));
    EXPECT_EQ(index().first().finished, 0);

    // The upload of the unfinished file reads every stream and reports no damage.
    fs::remove_all(settings.location);
    fs::copy(killed, settings.location);
    auto r = reader();
    EXPECT_TRUE(sameRecords(uploadAll(*r), both));
    EXPECT_TRUE(reports.empty());
}

// An index that is missing, cut or garbage lists the data files again instead of orphaning
// them; files already uploaded go up once more. An unreadable index with no data files beside
// it is left as it is.
TEST_F(StorageTest, LostIndexIsRebuiltFromTheDataFiles)
{
    std::vector<ValueRecord> all;
    {
        auto w = writer();
        for (int file = 0; file < 3; ++file) {
            const auto batch = makeRecords(30, 1000 * (file + 1));
            ASSERT_EQ(w->write(batch), 0);
            ASSERT_EQ(w->closeFile(), 0);
            all.insert(all.end(), batch.begin(), batch.end());
        }
    }
    const std::string good = slurp(settings.indexPath());
    struct Case {
        const char *what;
        std::string text; // empty: no index file
    } cases[] = { { "missing", "" }, { "cut", good.substr(0, good.size() / 2) },
        { "garbage", "\x01\x02 not json" }, { "null", "null\n" } };
    for (const auto &c : cases) {
        fs::remove(settings.indexPath());
        if (!c.text.empty())
            std::ofstream(settings.indexPath()) << c.text;
        reports.clear();
        auto r = reader();
        EXPECT_TRUE(sameRecords(uploadAll(*r), all)) << c.what;
        r->close();
        EXPECT_EQ(index().count(), 3u) << c.what;
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_NE(reports[0].find("rebuilt from 3 data files"), std::string::npos) << reports[0];
    }

    fs::remove_all(settings.location);
    fs::create_directories(settings.location);
    std::ofstream(settings.indexPath()) << "{ garbage";
    {
        auto w = writer();
        w->loadIndexOnce();
        EXPECT_NE(w->closeFile(), 0);
        auto r = reader();
        EXPECT_TRUE(uploadAll(*r).empty());
        r->close();
    }
    EXPECT_EQ(slurp(settings.indexPath()), "{ garbage");
}
