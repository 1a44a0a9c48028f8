#include "StorageFixture.h"

#include "tests/support/SmallFileSystem.h"

#include "ztapi2.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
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

namespace
{

class DamageTest : public StorageTest
{
protected:
    // The data file as it was with one byte flipped, and its upload to be done again.
    void flipAndRequeue(const std::string &path, std::string bytes, size_t at)
    {
        bytes[at] ^= 0x04;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        RecordIndex i = index();
        DataFileEntry e = i.first();
        e.uploaded = 0;
        e.location = 0;
        i.update(e.name, e);
    }
};

} // namespace

// One flipped byte must never turn into values: both readers hand out the records before the
// damaged block and nothing of it or after it, and the upload reports the damage.
TEST_F(DamageTest, DamagedFileHandsOutOnlyCheckedRecords)
{
    const auto all = makeRecords(150000);
    {
        auto w = writer();
        ASSERT_EQ(w->write(all), 0);
    }
    const std::string path = settings.location + "/" + index().first().name;
    std::string pristine = slurp(path);
    for (int percent : { 30, 60, 95 }) {
        flipAndRequeue(path, pristine, pristine.size() * size_t(percent) / 100);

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

// A file of several streams loses only the damaged one: reading goes on at the next stream.
TEST_F(DamageTest, DamagedStreamIsSkippedAndTheOthersKept)
{
    const std::vector<std::vector<ValueRecord>> streams
        = { makeRecords(100, 1000), makeRecords(1000, 5000), makeRecords(100, 9000) };
    std::vector<uintmax_t> ends;
    std::string path;
    {
        auto w = writer();
        for (const auto &records : streams) {
            ASSERT_EQ(w->write(records), 0);
            ASSERT_EQ(w->flush(), 0);
            path = settings.location + "/" + w->currentFileName();
            ends.push_back(fs::file_size(path));
        }
    }
    const std::string pristine = slurp(path);
    for (size_t damaged = 0; damaged < streams.size(); ++damaged) {
        const size_t begin = damaged == 0 ? 0 : ends[damaged - 1];
        flipAndRequeue(path, pristine, (begin + ends[damaged]) / 2);

        std::vector<ValueRecord> expected;
        for (size_t k = 0; k < streams.size(); ++k)
            if (k != damaged)
                expected.insert(expected.end(), streams[k].begin(), streams[k].end());
        reports.clear();
        auto r = reader();
        EXPECT_TRUE(sameRecords(uploadAll(*r), expected)) << damaged;
        ASSERT_EQ(reports.size(), 1u) << damaged;
        EXPECT_NE(reports[0].find("1 damaged parts skipped"), std::string::npos) << reports[0];
        EXPECT_TRUE(sameRecords(bufferRead(settings.location), expected)) << damaged;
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

// The disk fills while values are stored; the upload that follows must still record how far
// it went, or every value would go up again after a restart.
class FullDiskRun : public StorageTest
{
public:
    explicit FullDiskRun(const std::string &small)
    {
        root = small;
        settings.location = small + "/store";
        settings.storageCapacity = 1000;
    }
    void TestBody() override { }

    int run()
    {
        size_t kept = 0;
        {
            auto w = writer();
            for (int batch = 0; batch < 1000; ++batch) {
                if (w->write(makeRecords(1000, 1000 * batch)) != 0 || w->flush() != 0)
                    break;
                kept += 1000;
            }
            w->closeFile();
        }
        if (kept == 0 || kept == 1000000) {
            std::fprintf(stderr, "the disk did not fill: %zu records kept\n", kept);
            return 1;
        }
        auto r = reader();
        const size_t uploaded = uploadAll(*r).size();
        r->close();
        const RecordIndex i = index();
        if (uploaded < kept || i.count() == 0 || !i.firstNotUploaded().name.empty()
            || i.first().location != uploaded) {
            std::fprintf(stderr, "kept %zu, uploaded %zu, index: %zu entries, location %llu\n",
                kept, uploaded, i.count(), (unsigned long long)i.first().location);
            return 2;
        }
        return 0;
    }
};

ZENDRIK_CHILD_SCENARIO(storeOnFullDisk)
{
    return FullDiskRun(args.at(0)).run();
}

TEST_F(StorageTest, FullDiskKeepsHowFarTheUploadWent)
{
    const std::string small = root + "/small";
    const int status = onSmallFileSystem(small, "1m", "storeOnFullDisk", { small });
    if (status == kNoSmallFileSystem)
        GTEST_SKIP() << "no private small file system on this machine";
    EXPECT_EQ(status, 0);
}
