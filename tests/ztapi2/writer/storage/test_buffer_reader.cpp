/*
 * Tests the C buffer-reading calls against data stored through StorageWriter. readRange opens a
 * folder for a time range and drains every batch record by record, checking the batch protocol
 * along the way. The cases cover how stored data splits by date and time range, folders that are
 * missing or empty or hold a broken index, damaged or deleted data files, and an index that lists
 * one file twice.
 */
#include "StorageFixture.h"

#include "ztapi2.h"

#include <fstream>

namespace
{

int32_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    return zt2_encode_time(year, month, day, hour, minute, second);
}

std::vector<ValueRecord> readRange(const std::string &folder, int32_t begin, int32_t end)
{
    const char *error = nullptr;
    // On failure open returns null and may point error at a message; the message is streamed only
    // when set.
    zt2_buffer_reader *r = zt2_buffer_open(folder.c_str(), begin, end, &error);
    EXPECT_NE(r, nullptr) << (error ? error : "");
    std::vector<ValueRecord> out;
    // zt2_buffer_next gives null once no batch is left; each batch is freed before the next is
    // fetched.
    while (zt2_buffer_batch *b = zt2_buffer_next(r)) {
        ValueRecord v;
        int before = static_cast<int>(out.size());
        while (zt2_buffer_get_from_result(b, &v.id, &v.time, &v.status, &v.value) == 1)
            out.push_back(v);
        EXPECT_GT(static_cast<int>(out.size()), before) << "no empty batches";
        // The sentinel -7 shows that a get after the last record returns 0 and leaves its output
        // untouched.
        int id = -7;
        EXPECT_EQ(zt2_buffer_get_from_result(b, &id, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(id, -7);
        zt2_buffer_free_result(b);
    }
    // Close is called even when open failed, and ReaderOfAnEmptyOrMissingFolder shows that close
    // accepts null.
    zt2_buffer_close(r);
    return out;
}

} // namespace

TEST_F(StorageTest, StoredFilesAreReadBackByDateAndTime)
{
    // The dots in a parent folder of the store must not disturb reading, although data file names
    // are dotted too.
    settings.location = root + "/with.dots/store";
    const int32_t mayFirst = localTime(2024, 5, 1, 0, 0, 0);
    const int32_t maySecond = localTime(2024, 5, 2, 0, 0, 0);
    // Records of 1 May straddle into 2 May; the file of 2 May holds 2 May only.
    const auto first = makeRecords(30000, maySecond - 20000, 1);
    const auto second = makeRecords(50, maySecond + 100, 9);
    const auto early = makeRecords(20, mayFirst - 3600, 4); // 30 April, stored in the 1 May file
    {
        auto w = writer();
        ASSERT_EQ(w->write(early), 0);
        ASSERT_EQ(w->write(first), 0);
        // Changing day between writes starts a file of the new date; the explicit closeFile then
        // ends that file before 3 May begins.
        day = 20240502;
        ASSERT_EQ(w->write(second), 0);
        w->closeFile();
        day = 20240503; // unfinished, never listed in the range
        ASSERT_EQ(w->write(makeRecords(5, maySecond + 86400 + 10, 2)), 0);
    }

    // The range ends one second before 2 May, so only the 20000 records of first that lie on 1 May
    // are expected; early lies before mayFirst and falls outside.
    const auto got = readRange(settings.location, mayFirst, maySecond - 1);
    std::vector<ValueRecord> want;
    for (const auto &v : first)
        if (v.time < maySecond)
            want.push_back(v);
    EXPECT_TRUE(sameRecords(got, want)) << got.size() << " of " << want.size();

    // Records come file by file: the 1 May file gives early, then the 20201 records of first up to
    // maySecond + 200, and then the 2 May file gives second; the 3 May records lie past the range.
    const auto both = readRange(settings.location, mayFirst - 3600, maySecond + 200);
    std::vector<ValueRecord> all = early;
    for (const auto &v : first)
        if (v.time <= maySecond + 200)
            all.push_back(v);
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_TRUE(sameRecords(both, all)) << both.size() << " of " << all.size();
}

TEST_F(StorageTest, ReaderOfAnEmptyOrMissingFolder)
{
    const std::string missing = root + "/nowhere";
    const char *error = nullptr;
    // A missing folder fails to open and sets error, and only the end of the message is compared.
    EXPECT_EQ(zt2_buffer_open(missing.c_str(), 0, 2000000000, &error), nullptr);
    ASSERT_NE(error, nullptr);
    const std::string tail = "open specified directory: " + missing + " failed";
    const std::string text = error;
    // Takes the last tail.size() characters, or the whole text when it is shorter, so a short
    // message fails the comparison instead of throwing from substr.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
    EXPECT_EQ(zt2_buffer_open(nullptr, 0, 1, &error), nullptr);

    // A folder without an index, or with a broken one, has nothing to read.
    fs::create_directories(settings.location);
    EXPECT_TRUE(readRange(settings.location, 0, 2000000000).empty());
    // The index is cut off inside its array, so it does not parse, and reading still yields
    // nothing rather than failing.
    std::ofstream(settings.location + "/zt.writer.json") << "{\"dataFile\": [";
    EXPECT_TRUE(readRange(settings.location, 0, 2000000000).empty());

    // Each call given null returns null or 0, or does nothing.
    EXPECT_EQ(zt2_buffer_next(nullptr), nullptr);
    EXPECT_EQ(zt2_buffer_get_from_result(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    zt2_buffer_free_result(nullptr);
    zt2_buffer_close(nullptr);
}

TEST_F(StorageTest, ReaderSkipsDamagedAndMissingFiles)
{
    const int32_t t0 = localTime(2024, 5, 1, 8, 0, 0);
    const auto kept = makeRecords(40, t0 + 1000, 3);
    {
        auto w = writer();
        ASSERT_EQ(w->write(makeRecords(40, t0, 1)), 0);
        w->closeFile();
        ASSERT_EQ(w->write(makeRecords(40, t0 + 500, 2)), 0);
        w->closeFile();
        ASSERT_EQ(w->write(kept), 0);
    }
    const RecordIndex i = index();
    // Entries come in file order: the first file's bytes are replaced by text that is no valid
    // data, and the second file is deleted, which leaves only kept to be read.
    std::ofstream(settings.location + "/" + i.entries()[0].name, std::ios::trunc) << "garbage!";
    fs::remove(settings.location + "/" + i.entries()[1].name);
    const auto got = readRange(settings.location, t0 - 10, t0 + 86000);
    EXPECT_TRUE(sameRecords(got, kept));
}

// An index that lists a file twice still hands its records out once.
TEST_F(StorageTest, ReaderReadsAFileListedTwiceOnce)
{
    const int32_t t0 = localTime(2024, 5, 1, 8, 0, 0);
    const auto all = makeRecords(40, t0, 1);
    {
        auto w = writer();
        ASSERT_EQ(w->write(all), 0);
    }
    RecordIndex i = index();
    // Adding the first entry again saves it twice, and count confirms this after a reload from
    // disk.
    i.add(i.first());
    ASSERT_EQ(index().count(), 2u);
    EXPECT_TRUE(sameRecords(readRange(settings.location, t0 - 10, t0 + 86000), all));
}
