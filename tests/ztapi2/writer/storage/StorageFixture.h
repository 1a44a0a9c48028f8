/*
 * Shared scaffolding for the storage writer and reader tests. Each test gets a fresh temporary
 * folder and settings that point into it. The writer and reader factories read `settings` and
 * `day` through lambdas, so a change a test makes after building one still reaches its next call.
 * Every message the storage reports is collected in `reports`. The helpers build repeatable record
 * batches, compare them field by field, reload the index from disk, and drain an upload reader
 * while committing as they go.
 */
#pragma once

#include "ztapi2/writer/Storage.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Dravon::writer;

// Seeds the generator from n + id, so equal arguments give equal vectors every call; tests rely on
// this to compare what they wrote with what they read back. Times rise one second per record from
// firstTime, and ids cycle through id to id + 4.
inline std::vector<ValueRecord> makeRecords(
    size_t n, int32_t firstTime = 1714521600, int32_t id = 1)
{
    std::vector<ValueRecord> out(n);
    std::mt19937 gen(static_cast<unsigned>(n + id));
    for (size_t i = 0; i < n; ++i) {
        out[i].id = id + static_cast<int32_t>(i % 5);
        out[i].time = firstTime + static_cast<int32_t>(i);
        out[i].value = static_cast<double>(gen()) / 7.0; // poorly compressible
        // Every third record (i = 0, 3, 6...) gets status 100; the others take their index modulo
        // 65536, so i = 4 gives 4.
        out[i].status = static_cast<uint16_t>(i % 3 == 0 ? 100 : i % 65536);
    }
    return out;
}

// Order matters, and doubles are compared with exact ==, so a match means every value came back
// bit for bit.
inline bool sameRecords(const std::vector<ValueRecord> &a, const std::vector<ValueRecord> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].time != b[i].time || a[i].value != b[i].value
            || a[i].status != b[i].status)
            return false;
    return true;
}

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the made folder's
        // name; if it fails, the fatal ASSERT ends SetUp and the test body does not run.
        char pattern[] = "/tmp/zt_storage_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The store is one level below the temporary root and is not made here.
        settings.location = root + "/store";
        settings.storageCapacity = 1000;
    }
    // Removes the root with everything a test wrote or planted in it, outside folders included.
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<StorageWriter> writer()
    {
        // Both lambdas capture this and return the current values at each call. A test that sets
        // day = 20240502 after building the writer therefore sends its next write to a file of
        // that date.
        return std::make_unique<StorageWriter>(
            [this] { return settings; }, [this] { return day; }, keepReport());
    }
    std::unique_ptr<StorageReader> reader()
    {
        return std::make_unique<StorageReader>([this] { return settings; }, keepReport());
    }
    StorageReport keepReport()
    {
        return [this](const std::string &message) { reports.push_back(message); };
    }
    RecordIndex index() const
    {
        RecordIndex i(settings.indexPath());
        i.load();
        return i;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        const RecordIndex i = index();
        for (const auto &e : i.entries())
            out.push_back(e.name);
        return out;
    }
    // Everything the upload reader hands out, committing each batch.
    std::vector<ValueRecord> uploadAll(StorageReader &r)
    {
        std::vector<ValueRecord> all;
        // The guard caps the loop at 10000 batches, so a reader that never goes idle ends the test
        // instead of hanging it.
        for (int guard = 0; guard < 10000; ++guard) {
            const auto &batch = r.readNext();
            // An empty batch alone does not end the loop; only an empty batch while the reader is
            // idle does.
            if (batch.empty() && r.idle())
                break;
            all.insert(all.end(), batch.begin(), batch.end());
            // Each batch is committed before the next readNext, so tests can afterwards check in
            // the index how far the upload was recorded.
            r.commit();
        }
        return all;
    }

    std::string root;
    StorageSettings settings;
    std::vector<std::string> reports;
    int32_t day = 20240501;
};
