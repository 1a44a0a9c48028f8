/*
 * Tests for the storage writer and upload reader, run through a fixture that supplies writers,
 * readers, settings, the current day and helpers that read the index and file names. Writers keep
 * records pending and write them in blocks of ten to data files named by day and sequence. An
 * index entry for each file tracks its size, whether it is finished, whether it is uploaded and a
 * commit location. Readers hand out batches that are handed out again until commit, and closing a
 * reader records upload progress in the index. The fixture's settings and day are changed between
 * calls to steer rotation, capacity and rollover.
 */
#include "StorageFixture.h"

#include <fstream>

TEST_F(StorageTest, BatchesGatherInBlocksOfTen)
{
    auto w = writer();
    // Seven records are under a block of ten, so all stay pending and the new file is still empty
    // on disk.
    ASSERT_EQ(w->write(makeRecords(7)), 0);
    EXPECT_EQ(w->currentFileName(), "zt_writer.20240501.000000.data");
    EXPECT_EQ(w->pendingCount(), 7u);
    EXPECT_EQ(fs::file_size(settings.location + "/" + w->currentFileName()), 0u);
    // 7 + 5 = 12: one block of ten is written and 2 stay pending. Then 2 + 23 = 25: two more
    // blocks are written and 5 stay pending.
    ASSERT_EQ(w->write(makeRecords(5)), 0);
    EXPECT_EQ(w->pendingCount(), 2u);
    ASSERT_EQ(w->write(makeRecords(23)), 0);
    EXPECT_EQ(w->pendingCount(), 5u);
}

TEST_F(StorageTest, WrittenRecordsComeBackInOrderAndTheFileIsMarked)
{
    std::vector<ValueRecord> all;
    {
        auto w = writer();
        // The sizes fall below, on and far above block boundaries. Each batch's times start where
        // the previous batch ended, so the records form one ordered sequence.
        for (size_t n : { 3u, 17u, 1u, 40000u, 9u, 10u, 2u }) {
            const auto batch = makeRecords(n, 1714521600 + static_cast<int32_t>(all.size()));
            ASSERT_EQ(w->write(batch), 0);
            all.insert(all.end(), batch.begin(), batch.end());
        }
        // Closing writes what is pending and marks the entry finished, with an index size equal to
        // the file size on disk.
        ASSERT_EQ(w->closeFile(), 0);
        const DataFileEntry e = index().first();
        EXPECT_EQ(e.finished, 1);
        EXPECT_EQ(e.size, fs::file_size(settings.location + "/" + e.name));
    }
    auto r = reader();
    EXPECT_TRUE(sameRecords(uploadAll(*r), all));
    r->close();
    // Closing the reader after everything was read marks the file uploaded.
    EXPECT_EQ(index().first().uploaded, 1);
}

TEST_F(StorageTest, FilesRollByDayAndSequence)
{
    auto w = writer();
    ASSERT_EQ(w->write(makeRecords(4, 100)), 0);
    ASSERT_EQ(w->closeFile(), 0);
    ASSERT_EQ(w->write(makeRecords(4, 200)), 0);
    day = 20240502; // after midnight: the open file is finished, the batch goes to the new one
    ASSERT_EQ(w->write(makeRecords(4, 300)), 0);
    ASSERT_EQ(w->closeFile(), 0);
    // Closing a file moves the same day on to sequence 000001, and a new day starts again at
    // 000000.
    EXPECT_EQ(names(),
        (std::vector<std::string> { "zt_writer.20240501.000000.data",
            "zt_writer.20240501.000001.data", "zt_writer.20240502.000000.data" }));
    const RecordIndex listed = index();
    for (const auto &e : listed.entries())
        EXPECT_EQ(e.finished, 1) << e.name;

    auto r = reader();
    std::vector<int32_t> firstTimes;
    // A small finished file gives all its records at its end, in one batch.
    for (int guard = 0; guard < 20 && firstTimes.size() < 3; ++guard) {
        const auto &batch = r->readNext();
        if (!batch.empty()) {
            firstTimes.push_back(batch.front().time);
            EXPECT_EQ(batch.size(), 4u);
        }
        r->commit();
    }
    EXPECT_EQ(firstTimes, (std::vector<int32_t> { 100, 200, 300 }));
}

TEST_F(StorageTest, RotationRulesRemoveTheOldestFiles)
{
    struct Case {
        const char *what;
        int quantity, timeLimit;
        std::vector<int32_t> days; // one file per write, closed after it
        std::vector<std::string> kept;
    } cases[] = {
        { "count", 2, 30, { 20240501, 20240501, 20240501 },
            { "zt_writer.20240501.000001.data", "zt_writer.20240501.000002.data" } },
        { "days", 100, 2, { 20240501, 20240501, 20240502, 20240503 },
            { "zt_writer.20240502.000000.data", "zt_writer.20240503.000000.data" } },
    };
    // Count case: a limit of two keeps only the two newest files. Days case: a limit of two days
    // removes both files from 20240501.
    for (const auto &c : cases) {
        // Each case starts from an empty directory, so sequence numbers and rotation do not carry
        // over between cases.
        fs::remove_all(settings.location);
        settings.storageFileQuantity = c.quantity;
        settings.storageTimeLimit = c.timeLimit;
        auto w = writer();
        for (int32_t d : c.days) {
            day = d;
            ASSERT_EQ(w->write(makeRecords(12)), 0) << c.what;
            ASSERT_EQ(w->closeFile(), 0);
        }
        EXPECT_EQ(names(), c.kept) << c.what;
        // Counting .data files on disk checks that rotation deletes the files themselves and not
        // only their index entries.
        size_t onDisk = 0;
        for (const auto &f : fs::directory_iterator(settings.location))
            onDisk += f.path().extension() == ".data";
        EXPECT_EQ(onDisk, c.kept.size()) << c.what;
    }
}

TEST_F(StorageTest, CapacityAndFilesDeletedByHand)
{
    // Large files, sparse: 5 MiB and 90 MiB against a limit of 100 - 10.
    fs::create_directories(settings.location);
    RecordIndex i(settings.indexPath());
    const struct {
        const char *name;
        uint64_t size;
    } big[] = { { "zt_writer.20240429.000000.data", 5u << 20 },
        { "zt_writer.20240430.000000.data", 90u << 20 } };
    for (const auto &b : big) {
        // The temporary stream creates an empty file, and resize_file then gives it the declared
        // size without writing data.
        std::ofstream(settings.location + "/" + b.name);
        fs::resize_file(settings.location + "/" + b.name, b.size);
        i.add({ b.name, b.size, 0, 1, 0 });
    }
    settings.storageCapacity = 100;
    auto w = writer();
    // Only the oldest 5 MiB file is removed. The 90 MiB file still fills the limit, so the write
    // fails and no file is opened.
    EXPECT_EQ(w->write(makeRecords(3)), -1);
    EXPECT_EQ(w->currentFileName(), "");
    EXPECT_EQ(names(), std::vector<std::string> { "zt_writer.20240430.000000.data" });
    EXPECT_FALSE(fs::exists(settings.location + "/zt_writer.20240429.000000.data"));

    // Once the big file is gone by hand, its entry goes at the next call and storing resumes.
    fs::remove(settings.location + "/zt_writer.20240430.000000.data");
    // The entry for the missing file is dropped, and a fresh file for the current day is opened at
    // sequence 000000.
    EXPECT_EQ(w->write(makeRecords(3)), 0);
    EXPECT_EQ(names(), std::vector<std::string> { "zt_writer.20240501.000000.data" });
}

TEST_F(StorageTest, SettingsWithoutLimitsKeepData)
{
    StorageSettings s;
    EXPECT_EQ(s.fileQuantity(), kDefaultStorageFileQuantity);
    EXPECT_EQ(s.timeLimit(), kDefaultStorageTimeLimit);
    // Capacities 0, 1 and 5000 all give the 1023 MiB limit, while 2 gives 1 MiB.
    for (int capacity : { 0, 1, 5000 }) {
        s.singleFileCapacity = capacity;
        EXPECT_EQ(s.fileLimitBytes(), 1023ull << 20) << capacity;
    }
    s.singleFileCapacity = 2;
    EXPECT_EQ(s.fileLimitBytes(), 1ull << 20);

    auto w = writer(); // quantity and days absent (-1)
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(w->write(makeRecords(3)), 0);
        ASSERT_EQ(w->closeFile(), 0);
    }
    // With no quantity or day limit, all three files survive.
    EXPECT_EQ(names().size(), 3u);
}

TEST_F(StorageTest, UploadResumesWhereItsCommitStopped)
{
    // A one-unit upload size makes the first batch smaller than the whole file, so a resume point
    // exists partway through it.
    settings.sizeForEachUpload = 1;
    const auto all = makeRecords(200000);
    {
        auto w = writer();
        ASSERT_EQ(w->write(all), 0);
    } // the destructor finishes the file

    std::vector<ValueRecord> got;
    {
        auto r = reader();
        const auto &first = r->readNext();
        ASSERT_FALSE(first.empty());
        ASSERT_LT(first.size(), all.size());
        EXPECT_TRUE(sameRecords(r->readNext(), first)) << "uncommitted batch comes again";
        got = first;
        r->commit();
        r->readNext(); // handed out, never committed: the connection went away
        r->close();
    }
    // The location counts only the committed first batch. The batch handed out afterwards was not
    // committed, so the next reader starts again from it.
    EXPECT_EQ(index().first().location, got.size());
    auto r = reader();
    const auto rest = uploadAll(*r);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_TRUE(sameRecords(got, all));
}

TEST_F(StorageTest, TruncatedOrDamagedFilesYieldWhatTheyHold)
{
    const auto all = makeRecords(120000);
    {
        auto w = writer();
        ASSERT_EQ(w->write(all), 0);
    }
    const std::string path = settings.location + "/" + index().first().name;
    const auto full = fs::file_size(path);

    struct Case {
        const char *what;
        uintmax_t keep;
        int finished;
    } cases[] = { { "cut, marked finished", full * 2 / 3, 1 }, { "cut, unfinished", full / 2, 0 },
        { "empty", 0, 1 } };
    for (const auto &c : cases) {
        // The cases run in order on the same file, each one cutting it shorter.
        fs::resize_file(path, c.keep);
        RecordIndex i(settings.indexPath());
        i.load();
        DataFileEntry e = i.first();
        // Rewinding the entry makes the reader start from the beginning of the cut file under the
        // chosen finished flag.
        e.finished = c.finished;
        e.uploaded = 0;
        e.location = 0;
        i.update(e.name, e);

        auto r = reader();
        const auto got = uploadAll(*r);
        ASSERT_LE(got.size(), all.size()) << c.what;
        // Whatever a damaged file gives must be an exact prefix of what was written.
        EXPECT_TRUE(
            sameRecords(got, std::vector<ValueRecord>(all.begin(), all.begin() + got.size())))
            << c.what;
        if (c.keep > 0) {
            EXPECT_GT(got.size(), 0u) << c.what;
        }
        r->close();
        // Even a cut or empty file ends up marked uploaded once it has been read.
        EXPECT_EQ(index().first().uploaded, 1) << c.what;
    }
}

TEST_F(StorageTest, MissingDataFileIsDroppedFromTheUpload)
{
    {
        auto w = writer();
        ASSERT_EQ(w->write(makeRecords(5, 100)), 0);
        ASSERT_EQ(w->closeFile(), 0);
        ASSERT_EQ(w->write(makeRecords(5, 200)), 0);
    }
    // The writer's destructor finished the second file. Removing the first leaves only the second
    // file's five records, starting at time 100 + 100 = 200.
    fs::remove(settings.location + "/zt_writer.20240501.000000.data");
    auto r = reader();
    const auto got = uploadAll(*r);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got.front().time, 200);
    // The entry whose file is missing is removed from the index.
    EXPECT_EQ(names(), std::vector<std::string> { "zt_writer.20240501.000001.data" });
}

// A file marked uploaded that is deleted once the index is loaded: the look for records past
// its location finds no file, drops its entry and goes idle, instead of trying to open it again
// at every step.
TEST_F(StorageTest, UploadedFileDeletedWhileConnectedIsDroppedOnce)
{
    const std::string name = "zt_writer.20240501.000000.data";
    {
        auto w = writer();
        ASSERT_EQ(w->write(makeRecords(5, 100)), 0);
    }
    {
        RecordIndex i = index();
        DataFileEntry e = i.find(name);
        // A location of 5 equals the file's record count, so nothing is left to upload from it.
        e.location = 5;
        e.uploaded = 1;
        i.update(name, e);
    }
    auto r = reader();
    // The index is loaded while the file still exists, so the deletion is only seen when the
    // reader looks for records.
    r->loadIndexOnce();
    fs::remove(settings.location + "/" + name);
    bool idle = false;
    for (int step = 0; step < 3 && !idle; ++step) {
        EXPECT_TRUE(r->readNext().empty());
        idle = r->idle();
    }
    EXPECT_TRUE(idle);
    r->close();
    // The dropped entry leaves the index with no files.
    EXPECT_EQ(names(), std::vector<std::string> {});
}
