#include "WriterFixture.h"
#include "tests/support/SmallFileSystem.h"

#include "ztapi2/writer/Index.h"

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

namespace
{

using Dravon::writer::DataFileEntry;
using Dravon::writer::RecordIndex;

constexpr int kStorageValues = 200000, kStorageBatch = 1000;

class WriterRecovery : public Writer
{
protected:
    // Stores the values while the server refuses every connection; one data file per writer.
    void storeFiles(const std::vector<int> &counts)
    {
        const int id = server->id_of("W3.U1.TEMP");
        server->set_fault(rtdbsim::Fault::Refuse);
        int offset = 0;
        for (int count : counts) {
            WriterHandle w = openWriter();
            for (int at = 0; at < count; at += 10000) {
                Values v(id, kT0 + offset + at, std::min(10000, count - at), offset + at);
                ASSERT_EQ(send(w.get(), v), 0);
            }
            offset += count;
            ASSERT_TRUE(
                eventually([&] { return zt_writer_get_status(w.get(), "cache_status") == 1; }));
        }
        server->set_fault(rtdbsim::Fault::None);
        handed = offset;
    }

    // Distinct values that arrived; a value that arrived wrong fails the test.
    size_t distinctArrived()
    {
        std::map<int, double> byTime;
        for (const auto &x : arrivals) {
            EXPECT_EQ(x.value, double(x.time - kT0)) << x.time;
            byTime[x.time] = x.value;
        }
        return byTime.size();
    }

    int handed = 0;
};

// Values the status lines say were dropped: each refusal's last running total, and what went
// with each data file that the storage rules removed.
size_t droppedTold(const std::string &lines)
{
    static const std::regex removed(
        R"( zt_writer storage rules removed data file \S+ before its upload: (\d+) values)");
    size_t fromRemovals = 0;
    for (std::sregex_iterator m(lines.begin(), lines.end(), removed), end; m != end; ++m)
        fromRemovals += std::stoul((*m)[1]);
    static const std::regex counted(
        R"( zt_writer storage (refused|still refused|works again), (\d+) values)");
    size_t total = 0, running = 0;
    for (std::sregex_iterator m(lines.begin(), lines.end(), counted), end; m != end; ++m) {
        running = std::stoul((*m)[2]);
        if ((*m)[1] == "works again") {
            total += running;
            running = 0;
        }
    }
    return total + running + fromRemovals;
}

// Hand-edited lies in an index that still parses: each is mended with one status line per
// correction (at load, or for an entry marked uploaded when the upload has nothing else left),
// and every stored value goes up that the index does not rightly count as sent.
TEST_F(WriterRecovery, IndexThatLiesLosesNoStoredValue)
{
    startServer();
    storeFiles({ 30000, 40000, 50000 });
    ASSERT_EQ(handed, 120000);
    const std::string pristine = folder + ".pristine";
    fs::copy(folder, pristine, fs::copy_options::recursive);
    const auto names = [&] {
        std::vector<std::string> out;
        const RecordIndex i = index();
        for (const auto &e : i.entries())
            out.push_back(e.name);
        return out;
    }();
    ASSERT_EQ(names.size(), 3u);
    const std::string &second = names[1];
    const auto bytesOf = [&](const std::string &name) {
        return std::to_string(fs::file_size(folder + "/" + name));
    };
    // Of the first two files, the one with fewer bytes and the other.
    const bool firstSmaller
        = fs::file_size(folder + "/" + names[0]) < fs::file_size(folder + "/" + second);
    const std::string &smaller = firstSmaller ? names[0] : second;
    const std::string &larger = firstSmaller ? second : names[0];
    // The second entry's size or location as a hand-edited index may hold it.
    const auto memberText
        = [&](RecordIndex &i, uint64_t DataFileEntry::*member, const std::string &text) {
              DataFileEntry e = i.find(second);
              e.*member = 777777;
              i.update(second, e);
              std::string json = i.toJson();
              json.replace(json.find("777777"), 6, text);
              std::ofstream(i.path(), std::ios::trunc) << json;
          };
    const auto locationText = [&](RecordIndex &i, const std::string &text) {
        memberText(i, &DataFileEntry::location, text);
    };
    // Marked uploaded with only the first `location` records of the file up.
    const auto uploadedAt = [&](RecordIndex &i, const std::string &name, uint64_t location) {
        DataFileEntry e = i.find(name);
        e.location = location;
        e.uploaded = 1;
        i.update(name, e);
    };
    // As a writer stopped mid-file leaves it: a stream cut short behind the listed size (here
    // the start of another file's stream, whose values are the same).
    const auto cutOff = [&](RecordIndex &i, const std::string &name) {
        std::ifstream other(folder + "/" + names[2], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(other)), {});
        std::ofstream(folder + "/" + name, std::ios::binary | std::ios::app)
            << bytes.substr(0, bytes.size() / 2);
        DataFileEntry e = i.find(name);
        e.finished = 0;
        i.update(name, e);
    };

    const auto past = [&](const std::string &name, int location) {
        const std::string at = std::to_string(location);
        return " zt_writer index entry " + name
            + " did not match its file: uploaded 1 but records lie past its location " + at
            + "; re-derived from the file: location " + at;
    };

    const struct {
        const char *what;
        std::function<void(RecordIndex &)> lie;
        std::vector<std::string> lines; // each told once
        size_t files = 3; // listed after the upload
        // Values before the locations of entries marked uploaded: the index says they went up
        // (they never did here), so they are not sent again.
        int uploadedBefore = 0;
    } cases[] = {
        { "an entry listed twice", [&](RecordIndex &i) { i.add(i.find(second)); },
            { " zt_writer index listed " + second
                + " 2 times; merged into one entry: location 0, "
                  "finished 1, uploaded 0." } },
        { "the entry of a data file removed", [&](RecordIndex &i) { i.remove(second); },
            { " zt_writer index did not list data file " + second
                + "; taken in: 40000 records to upload." } },
        { "uploaded without a location",
            [&](RecordIndex &i) {
                DataFileEntry e = i.find(second);
                e.uploaded = 1;
                i.update(second, e);
            },
            { " zt_writer index entry " + second
                + " did not match its file: uploaded 1 with location 0 but 40000 records; "
                  "re-derived from the file: location 0, finished 1, uploaded 0." } },
        { "names swapped, the first file uploaded",
            [&](RecordIndex &i) {
                DataFileEntry a = i.find(names[0]), b = i.find(second);
                a.location = 30000;
                a.uploaded = 1;
                i.update(names[0], b);
                i.update(second, a);
            },
            { " zt_writer index entry " + names[0] + " did not match its file: size ",
                " zt_writer index entry " + second + " did not match its file: size " } },
        { "names swapped between two unfinished files, the smaller one's upload gone far",
            [&](RecordIndex &i) {
                DataFileEntry a = i.find(smaller), b = i.find(larger);
                a.location = 30000;
                a.finished = b.finished = 0;
                i.update(smaller, b);
                i.update(larger, a);
            },
            { " zt_writer index entry " + smaller + " did not match its file: size "
                    + bytesOf(larger) + " but the file has " + bytesOf(smaller)
                    + " bytes; re-derived from the file: location 0, finished 1, uploaded 0.",
                " zt_writer index entry " + larger + " did not match its file: size "
                    + bytesOf(smaller) + " does not end a whole stream of the file's "
                    + bytesOf(larger)
                    + " bytes; re-derived from the file: location 0, finished 1, uploaded 0." } },
        { "a file cut off by a stopped writer, listed up to its last whole stream",
            [&](RecordIndex &i) { cutOff(i, second); }, {} },
        { "uploaded 1 with half its records up",
            [&](RecordIndex &i) { uploadedAt(i, second, 20000); },
            { past(second, 20000) + ", finished 1, uploaded 0." }, 3, 20000 },
        { "the last file uploaded 1 short of its end",
            [&](RecordIndex &i) { uploadedAt(i, names[2], 30000); },
            { past(names[2], 30000) + ", finished 1, uploaded 0." }, 3, 30000 },
        { "two files uploaded 1 partway",
            [&](RecordIndex &i) {
                uploadedAt(i, names[0], 10000);
                uploadedAt(i, second, 30000);
            },
            { past(names[0], 10000), past(second, 30000) }, 3, 40000 },
        { "an unfinished file of two streams marked uploaded, listed up to its first",
            [&](RecordIndex &i) {
                // The first file's stream written after the second's, in the second's file.
                std::ifstream first(folder + "/" + names[0], std::ios::binary);
                std::ofstream(folder + "/" + second, std::ios::binary | std::ios::app)
                    << first.rdbuf();
                first.close();
                fs::remove(folder + "/" + names[0]);
                i.remove(names[0]);
                DataFileEntry e = i.find(second);
                e.finished = 0;
                i.update(second, e);
                uploadedAt(i, second, 40000);
            },
            { past(second, 40000) + ", finished 0, uploaded 0." }, 2, 40000 },
        { "a size that is text",
            [&](RecordIndex &i) { memberText(i, &DataFileEntry::size, "\"x\""); },
            { " zt_writer index entry " + second
                + " did not match its file: size \"x\" is not a number; re-derived from the file: "
                  "location 0, finished 1, uploaded 0." } },
        { "a location of 20000.0", [&](RecordIndex &i) { locationText(i, "20000.0"); },
            { " zt_writer index entry " + second
                + " did not match its file: location 20000.0 is not a whole count of records; "
                  "re-derived from the file: location 0, finished 1, uploaded 0." } },
        { "a location of -5", [&](RecordIndex &i) { locationText(i, "-5"); },
            { " zt_writer index entry " + second
                + " did not match its file: location -5 is not a whole count of records; "
                  "re-derived from the file: location 0, finished 1, uploaded 0." } },
        { "a location that is text", [&](RecordIndex &i) { locationText(i, "\"abc\""); },
            { " zt_writer index entry " + second
                + " did not match its file: location \"abc\" is not a number;" } },
        { "an index that is an empty list",
            [&](RecordIndex &i) { std::ofstream(i.path(), std::ios::trunc) << "null\n"; },
            { " zt_writer index " + folder
                + "/zt.writer.json lists no data file (an empty list), rebuilt from 3 data "
                  "files." } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::copy(pristine, folder, fs::copy_options::recursive);
        RecordIndex i = index();
        c.lie(i);
        arrivals.clear();
        server->take_writes();

        const std::string lines = uploadStored();
        EXPECT_EQ(distinctArrived(), size_t(handed - c.uploadedBefore)) << lines;
        size_t told = 0;
        for (size_t at = lines.find(" zt_writer index"); at != std::string::npos;
             at = lines.find(" zt_writer index", at + 1))
            ++told;
        EXPECT_EQ(told, c.lines.size()) << lines;
        for (const std::string &line : c.lines)
            EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
        const auto entries = index().entries();
        EXPECT_EQ(entries.size(), c.files);
    }
    fs::remove_all(pristine);
}

// Sends batch by batch to a writer on the small storage folder (args[0]) while the server
// (port args[1], point args[2]) refuses, until the folder is full; then copies the folder as
// the disk holds it to args[3], for the upload outside that file system.
ZENDRIK_CHILD_SCENARIO(fillSmallStorage)
{
    const std::string &small = args.at(0), &copyTo = args.at(3);
    const int id = std::stoi(args.at(2));
    WriterHandle w(zt_writer_open(
        1, "127.0.0.1", std::stoi(args.at(1)), "sis", "secret", 2, small.c_str(), 100, 0, nullptr));
    quicken(w.get());
    zt_writer_set_property_int(w.get(), "net_probe_interval", 1000000);
    zt_writer_set_property_int(w.get(), "storage_flush_interval", 10);
    // Batch by batch until the folder is full, so that some values are on the disk.
    const auto listed = [&] {
        RecordIndex i(small + "/zt.writer.json");
        i.load();
        uint64_t bytes = 0;
        for (const DataFileEntry &e : i.entries())
            bytes += e.size;
        return bytes;
    };
    bool full = false;
    for (int at = 0; at < kStorageValues; at += kStorageBatch) {
        Values v(id, kT0 + at, kStorageBatch, at);
        const uint64_t before = listed();
        if (send(w.get(), v) != 0)
            return 1;
        if (!full && !eventually([&] {
                full = zt_writer_get_status(w.get(), "has_storage_space") == 0;
                return full || listed() > before;
            }))
            return 2;
    }
    w.reset();
    for (const auto &f : fs::directory_iterator(small))
        if (f.path().extension() == ".data" || f.path().filename() == "zt.writer.json")
            fs::copy_file(f.path(), copyTo + "/" + f.path().filename().string());
    return 0;
}

// The storage folder fills while the server is away: every value handed over either arrives
// once the server is back or is counted as dropped in a status line, and the index lists only
// bytes that reached the disk.
TEST_F(WriterRecovery, FullStorageAccountsForEveryValue)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    server->set_fault(rtdbsim::Fault::Refuse);
    const std::string small = folder + ".small";
    testing::internal::CaptureStdout();
    const int status = onSmallFileSystem(small, "128k", "fillSmallStorage",
        { small, std::to_string(server->port()), std::to_string(id), folder });
    const std::string stored = testing::internal::GetCapturedStdout();
    fs::remove_all(small);
    server->set_fault(rtdbsim::Fault::None);
    if (status == kNoSmallFileSystem)
        GTEST_SKIP() << "no private small file system on this machine (user namespaces or "
                        "tmpfs mounts not allowed)";
    ASSERT_EQ(status, 0) << stored;

    const RecordIndex listed = index();
    ASSERT_GT(listed.count(), 0u) << stored;
    for (const DataFileEntry &e : listed.entries())
        EXPECT_EQ(e.size, fs::file_size(folder + "/" + e.name)) << e.name;

    const std::string uploaded = uploadStored();
    const size_t arrivedCount = distinctArrived(), dropped = droppedTold(stored);
    EXPECT_GT(arrivedCount, 0u);
    EXPECT_GT(dropped, 0u) << "the storage did not fill";
    EXPECT_EQ(arrivedCount + dropped, size_t(kStorageValues)) << stored << uploaded;
    EXPECT_EQ(uploaded.find("damaged"), std::string::npos) << uploaded;
}

// The storage rules make room by removing the oldest data file, uploaded or not: what it held
// that was not yet uploaded is counted as dropped, and everything else arrives.
TEST_F(WriterRecovery, ValuesOfFilesRemovedByTheStorageRulesAreCounted)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    server->set_fault(rtdbsim::Fault::Refuse);
    constexpr int kValues = 300000, kBatch = 10000;
    testing::internal::CaptureStdout();
    {
        // 11 MiB leave room for 1 MiB of data; files are rotated at 1 MiB.
        WriterHandle w(zt_writer_open(
            1, "127.0.0.1", server->port(), "sis", "secret", 2, folder.c_str(), 11, 0, nullptr));
        quicken(w.get());
        zt_writer_set_property_int(w.get(), "net_probe_interval", 1000000);
        zt_writer_set_property_int(w.get(), "single_file_capacity", 2);
        for (int at = 0; at < kValues; at += kBatch) {
            Values v(id, kT0 + at, kBatch, at);
            for (int i = 0; i < kBatch; ++i) // compresses poorly, and still tells its time
                v.values[size_t(i)]
                    = at + i + double(uint32_t(at + i) * 2654435761u) / 4294967296.0;
            ASSERT_EQ(send(w.get(), v), 0);
        }
    }
    const std::string stored = testing::internal::GetCapturedStdout();
    server->set_fault(rtdbsim::Fault::None);
    const std::string uploaded = uploadStored();
    std::set<int> times;
    for (const auto &x : arrivals)
        times.insert(x.time);
    const size_t arrivedCount = times.size(), dropped = droppedTold(stored);
    EXPECT_NE(stored.find(" zt_writer storage rules removed data file "), std::string::npos)
        << stored;
    EXPECT_GT(arrivedCount, 0u);
    EXPECT_EQ(arrivedCount + dropped, size_t(kValues)) << stored << uploaded;
}

} // namespace
