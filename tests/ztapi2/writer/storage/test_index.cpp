/*
 * Tests RecordIndex, the JSON index of data files kept beside the data, and how StorageWriter and
 * StorageReader treat it. The cases run from name helpers and a plain save-and-load round trip to
 * foreign or malformed index text. They go on to entries that disagree with their files, entries
 * naming files that are gone or are not the writer's data, and things planted under the names of
 * data and index files. Most tests write through writer(), rewrite the index or plant files by
 * hand, then drain the upload with uploadAll. They then check the records, every line in reports,
 * and what is left on disk.
 */
#include "StorageFixture.h"

#include "ztapi2/writer/IndexCheck.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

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

// Names read zt_writer.<date>.<sequence>.data with the sequence zero-padded, so 3 becomes 000003.
// A sequence part that is missing or not all digits gives -1. storagePath joins with a single
// slash whether or not the folder already ends in one.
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
    // The braced fields are name, size, location, finished and uploaded, as the checks below show;
    // the size above 2^32 checks that sizes survive saving at full width.
    ASSERT_TRUE(i.add({ "zt_writer.20240502.000000.data", 5000000000ull, 7, 1, 0 }));
    ASSERT_TRUE(i.add({ "zt_writer.20240501.000001.data", 12, 0, 0, 1 }));
    RecordIndex back(settings.indexPath());
    ASSERT_TRUE(back.load());
    ASSERT_EQ(back.count(), 2u);
    // The 20240501 entry is first although it was added second, so entries are not kept in the
    // order they were added.
    EXPECT_EQ(back.first().name, "zt_writer.20240501.000001.data");
    const DataFileEntry e = back.find("zt_writer.20240502.000000.data");
    EXPECT_EQ(e.size, 5000000000ull);
    EXPECT_EQ(e.location, 7u);
    EXPECT_EQ(e.finished, 1);
    EXPECT_EQ(e.uploaded, 0);
    // The 20240501 entry has uploaded 1, so the first entry not yet uploaded is the 20240502 one.
    EXPECT_EQ(back.firstNotUploaded().name, e.name);

    EXPECT_EQ(back.popFront().name, "zt_writer.20240501.000001.data");
    EXPECT_TRUE(back.remove(e.name));
    // An emptied index is saved as the JSON null, and loading that gives zero entries. popFront on
    // an empty index returns an entry whose name is empty.
    EXPECT_EQ(slurp(settings.indexPath()), "null\n");
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.count(), 0u);
    EXPECT_EQ(back.popFront().name, "");
}

TEST_F(StorageTest, ForeignIndexTextIsReadSafely)
{
    // Text that is no JSON or has the wrong shape loads as no entries. In the last case only the
    // entry with a plain string name inside the folder survives, and its wrongly typed or negative
    // numbers fall back to 0. Entries with no string name, a name with .., or a slash are dropped,
    // and so is the bare 3.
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
        // Each case overwrites the same index file before a fresh RecordIndex loads it, so no case
        // sees the previous one's entries.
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
    // A name so long that nothing can be moved aside beside it (".aside.1" makes it too long).
    settings.recordFilename = std::string(251 - 5, 'i') + ".json";
    fs::create_directories(settings.location);
    RecordIndex i(settings.indexPath());
    i.setReport(keepReport());
    ASSERT_TRUE(i.add({ "zt_writer.20240501.000000.data", 1, 0, 0, 0 }));
    const std::string before = slurp(settings.indexPath());
    EXPECT_FALSE(fs::exists(settings.indexPath() + ".tmp"));

    // The temporary file cannot be made: the old index stays as it was.
    fs::create_directory(settings.indexPath() + ".tmp");
    // A folder under the .tmp name blocks the temporary file. Because it cannot be moved aside
    // either, add returns false, the saved index stays as it was, and exactly one line says why.
    EXPECT_FALSE(i.add({ "zt_writer.20240501.000001.data", 1, 0, 0, 0 }));
    EXPECT_EQ(slurp(settings.indexPath()), before);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("a folder under the name " + settings.recordFilename
                  + ".tmp, not the writer's own file; it could not be moved aside"),
        std::string::npos)
        << reports[0];

    // A writer whose index cannot be saved refuses rather than storing unlisted data.
    auto w = writer();
    // The writer returns -1 and opens no data file when the new file cannot be listed in the
    // index, so no data is stored without a listing.
    EXPECT_EQ(w->write(makeRecords(3)), -1);
    EXPECT_EQ(w->currentFileName(), "");
    EXPECT_EQ(slurp(settings.indexPath()), before);
}

// An index that parses but does not match its files: what is wrong comes from the file, and
// no stored value is skipped or counted as sent.
TEST_F(StorageTest, IndexEntriesAreHeldAgainstTheirFiles)
{
    // The 40000 records go into one file of day 20240501 with sequence 0, the name used below.
    const auto all = makeRecords(40000);
    const std::string name = "zt_writer.20240501.000000.data";
    // uploaded is what the upload should hand out. For a trusted location of 39990 that is 40000 -
    // 39990 = 10; when the location is re-derived from the file as 0, it is all 40000.
    struct Case {
        const char *what;
        std::string entry; // the members after "name"
        size_t uploaded; // records the upload hands out
        const char *report; // part of the status line; empty: none
    } cases[] = {
        { "a state value of 2", R"("location": 0, "finished": 1, "uploaded": 2)", 40000,
            "state values not 0 or 1; re-derived from the file: location 0, finished 1, "
            "uploaded 0." },
        { "a location past the file", R"("location": 1e12, "finished": 1, "uploaded": 0)", 40000,
            "location 1e12 is not a whole count of records; re-derived from the file: "
            "location 0" },
        { "a whole location past the file", R"("location": 40001, "finished": 1, "uploaded": 0)",
            40000, "location 40001 not within its 40000 records" },
        { "a state that is text", R"("location": 0, "finished": "yes", "uploaded": 0)", 40000,
            "state values not 0 or 1" },
        { "an honest resume", R"("location": 39990, "finished": 1, "uploaded": 0)", 10, "" },
        { "an honest upload", R"("location": 40000, "finished": 1, "uploaded": 1)", 0, "" },
        { "uploaded short of its end", R"("location": 30000, "finished": 1, "uploaded": 1)", 10000,
            "uploaded 1 but records lie past its location 30000; re-derived from the file: "
            "location 30000, finished 1, uploaded 0." },
    };
    {
        auto w = writer();
        ASSERT_EQ(w->write(all), 0);
    }
    const auto size = fs::file_size(settings.location + "/" + name);
    // Each case replaces the index with one hand-written entry whose size matches the file, so
    // only the members in entry differ. A fresh reader then checks them against the file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        std::ofstream(settings.indexPath()) << R"({"dataFile": [{"name": ")" << name
                                            << R"(", "size": )" << size << ", " << c.entry << "}]}";
        auto r = reader();
        EXPECT_EQ(uploadAll(*r).size(), c.uploaded);
        std::string said;
        // All report lines are joined, so a case's expected text may be found in any of them.
        for (const std::string &line : reports)
            said += line + "\n";
        // An empty report text means the entry is trusted, and then no line at all may be
        // reported.
        if (*c.report)
            EXPECT_NE(said.find(c.report), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
}

TEST_F(StorageTest, EntriesOfFilesThatAreGoneAreDroppedOnce)
{
    {
        auto w = writer();
        ASSERT_EQ(w->write(makeRecords(5, 100)), 0);
    }
    RecordIndex i = index();
    // dataFileName(20240430, n) names 300 files of another date that were never written, so none
    // of them exists in the folder.
    for (int n = 1; n <= 300; ++n) {
        DataFileEntry gone;
        gone.name = dataFileName(20240430, n);
        gone.finished = 1;
        i.add(gone);
    }
    ASSERT_EQ(index().count(), 301u);
    // One reader drops all 300 entries, says so in a single line that counts them, and still
    // uploads the 5 real records.
    auto r = reader();
    EXPECT_EQ(uploadAll(*r).size(), 5u);
    // names() reloads the index from disk, so this shows that the drop was saved and not only held
    // in memory.
    EXPECT_EQ(names(), std::vector<std::string> { "zt_writer.20240501.000000.data" });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(": 300 entries of data files that no longer exist dropped."),
        std::string::npos)
        << reports[0];
}

// The index and its reserve lie in the storage folder: listed by an index, they are neither
// data to read nor the oldest files to delete.
TEST_F(StorageTest, EntriesThatNameNoDataFileAreDropped)
{
    settings.storageFileQuantity = 3;
    {
        auto w = writer();
        // Twelve records make data file 000000, which is closed so that the next writer starts a
        // new file.
        ASSERT_EQ(w->write(makeRecords(12, 100)), 0);
        ASSERT_EQ(w->closeFile(), 0);
    }
    const std::string reserve = settings.indexPath() + ".reserve";
    // The reserve is made by hand only if the writer left none, so from here on it exists in
    // either case.
    if (!fs::exists(reserve))
        std::ofstream(reserve) << std::string(4096, '\0');
    const auto entry = [this](const std::string &name) {
        return R"({"name": ")" + name + R"(", "size": )"
            + std::to_string(fs::file_size(settings.location + "/" + name))
            + R"(, "location": 0, "finished": 1, "uploaded": 0})";
    };
    // The hand-made index lists the index file twice and its reserve once, each with its true
    // size, beside the one real data file, which comes last.
    const std::string listed = R"({"dataFile": [)" + entry("zt.writer.json") + ", "
        + entry("zt.writer.json.reserve") + ", " + entry("zt.writer.json") + ", "
        + entry("zt_writer.20240501.000000.data") + "]}";
    std::ofstream(settings.indexPath()) << listed;
    {
        auto w = writer();
        // Three more files push the real data files past the count of 3, so 000000 is the one
        // deleted, while the index and reserve, though listed first, are kept.
        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(w->write(makeRecords(12, 100 + 12 * i)), 0);
            ASSERT_EQ(w->closeFile(), 0);
        }
    }
    EXPECT_TRUE(fs::exists(settings.indexPath()));
    EXPECT_TRUE(fs::exists(reserve));
    EXPECT_EQ(names(),
        (std::vector<std::string> { "zt_writer.20240501.000001.data",
            "zt_writer.20240501.000002.data", "zt_writer.20240501.000003.data" }));
    auto r = reader();
    EXPECT_EQ(uploadAll(*r).size(), 36u);
    std::vector<std::string> foreign;
    // No line may speak of damage. Lines that mention the index name are gathered, and exactly the
    // one line below is expected among them.
    for (const std::string &line : reports) {
        EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
        if (line.find("zt.writer.json") != std::string::npos)
            foreign.push_back(line);
    }
    EXPECT_EQ(foreign,
        (std::vector<std::string> { " zt_writer index: 2 entries dropped, nothing of them read or "
                                    "removed. names no data file: 2 (zt.writer.json, "
                                    "zt.writer.json.reserve)." }));
}

// An entry marked uploaded whose location cannot be trusted goes up again at once, before the
// newer files, so that each point's values still arrive oldest first; said in one line.
TEST_F(StorageTest, UploadedEntryWithAnUntrustedLocationGoesUpAgainInOrder)
{
    // older holds 20000 records and newer 40000 that follow it in time, each in a file of its own.
    const auto older = makeRecords(20000, 1714521600);
    const auto newer = makeRecords(40000, 1714521600 + 20000);
    {
        auto w = writer();
        ASSERT_EQ(w->write(older), 0);
        ASSERT_EQ(w->closeFile(), 0);
        ASSERT_EQ(w->write(newer), 0);
        ASSERT_EQ(w->closeFile(), 0);
    }
    const std::string first = "zt_writer.20240501.000000.data";
    const std::string second = "zt_writer.20240501.000001.data";
    const auto size = [this](const std::string &name) {
        return std::to_string(fs::file_size(settings.location + "/" + name));
    };
    auto expected = older;
    expected.insert(expected.end(), newer.begin(), newer.end());
    struct Case {
        const char *location;
        const char *said;
    } cases[] = {
        { "2e4", "location 2e4 is not a whole count of records;" },
        { R"("2e4")", R"(location "2e4" is not a number;)" },
    };
    // Both cases mark the first file uploaded with a location that is no whole count: 2e4 as a
    // number, or as a string. The reader re-derives location 0, sends the first file whole again
    // before the second, and reports exactly one line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        reports.clear();
        std::ofstream(settings.indexPath())
            << R"({"dataFile": [{"name": ")" << first << R"(", "size": )" << size(first)
            << R"(, "location": )" << c.location << R"(, "finished": 1, "uploaded": 1}, )"
            << R"({"name": ")" << second << R"(", "size": )" << size(second)
            << R"(, "location": 0, "finished": 1, "uploaded": 0}]})";
        auto r = reader();
        // Expected is older then newer, 60000 records in that order.
        EXPECT_TRUE(sameRecords(uploadAll(*r), expected));
        EXPECT_EQ(reports,
            std::vector<std::string> { " zt_writer index entry " + first
                + " did not match its file: " + c.said
                + " re-derived from the file: location 0, finished 1, uploaded 0." });
    }
}

// Only a regular file of the writer's naming in its folder is its data. Anything else the index
// names is dropped with one line and never read, uploaded or removed, and it takes no room of the
// count, capacity and age rules, each of which would remove it first as the oldest file.
TEST_F(StorageTest, EntriesThatAreNoDataFileOfTheFolderAreLeftAlone)
{
    const std::string store = settings.location, outside = root + "/outside";
    const std::string planted = "zt_writer.19990101.000002.data";
    const std::string real = "zt_writer.20240501.000000.data";
    const std::string noRegularFile = kNotOwnFile;
    const std::string noFileHere
        = " names no file of the storage folder; dropped, nothing of it read or removed.";
    struct Case {
        const char *what;
        std::string name; // as the index lists it
        std::function<void()> plant;
        std::string said;
    } cases[] = {
        { "an empty folder", planted, [&] { fs::create_directory(store + "/" + planted); },
            planted + noRegularFile },
        { "a folder with a file", planted,
            [&] {
                fs::create_directory(store + "/" + planted);
                std::ofstream(store + "/" + planted + "/inner") << "kept";
            },
            planted + noRegularFile },
        { "a link to a file outside", planted,
            [&] { fs::create_symlink(outside + "/file", store + "/" + planted); },
            planted + noRegularFile },
        { "a link to a folder outside", planted,
            [&] { fs::create_directory_symlink(outside, store + "/" + planted); },
            planted + noRegularFile },
        { "a link to the folder's own data file", planted,
            [&] { fs::create_symlink(real, store + "/" + planted); }, planted + noRegularFile },
        { "a link to nothing", planted,
            [&] { fs::create_symlink(outside + "/gone", store + "/" + planted); },
            planted + noRegularFile },
        { "a pipe", planted, [&] { ASSERT_EQ(::mkfifo((store + "/" + planted).c_str(), 0600), 0); },
            planted + noRegularFile },
        { "a second name of a file outside", planted,
            [&] { fs::create_hard_link(outside + "/file", store + "/" + planted); },
            planted + noRegularFile },
        { "a path up and out", "../outside/file", [] {}, R"("../outside/file")" + noFileHere },
        { "an absolute path", outside + "/file", [] {}, "\"" + outside + "/file\"" + noFileHere },
        { "a path into a folder", "sub/" + planted,
            [&] {
                fs::create_directory(store + "/sub");
                std::ofstream(store + "/sub/" + planted) << "kept";
            },
            "\"sub/" + planted + "\"" + noFileHere },
    };
    // Each rule is set alone and is tight enough that, by itself, it would remove the oldest
    // listed file; the planted entry is listed as that file.
    struct Rule {
        const char *what;
        std::function<void(StorageSettings &)> set;
    } rules[] = {
        { "count", [](StorageSettings &s) { s.storageFileQuantity = 2; } },
        { "capacity", [](StorageSettings &s) { s.storageCapacity = 11; } }, // 1 MiB
        { "age", [](StorageSettings &s) { s.storageTimeLimit = 1; } },
    };
    // What lies at a path, a link's target included, and what a file holds.
    const auto look = [](const std::string &path) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        // The status type number is part of the text, so a link, folder or file with the same
        // content still compares as different.
        std::string seen = std::to_string(int(status.type()));
        if (fs::is_symlink(status))
            seen += " -> " + fs::read_symlink(path, ec).string();
        else if (fs::is_regular_file(status))
            seen += " " + slurp(path);
        else if (fs::is_directory(status))
            for (const auto &in : fs::directory_iterator(path, ec))
                seen += " " + in.path().filename().string() + ":" + slurp(in.path().string());
        return seen;
    };
    for (const Rule &rule : rules) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(rule.what) + " rule, " + c.what);
            fs::remove_all(store);
            fs::remove_all(outside);
            fs::create_directories(outside + "/folder");
            std::ofstream(outside + "/file") << "not the writer's";
            // Settings are reset each round so that one rule does not carry into the next case.
            settings = StorageSettings {};
            settings.location = store;
            settings.storageCapacity = 1000;
            rule.set(settings);
            const auto older = makeRecords(12, 100), newer = makeRecords(12, 200);
            {
                auto w = writer();
                ASSERT_EQ(w->write(older), 0);
                ASSERT_EQ(w->closeFile(), 0);
            }
            // The plant is made after the first writer has closed, so only the index written next
            // names it.
            c.plant();
            // Any relative name, with or without a slash, is taken under the store, and only a
            // name starting with / stands as it is.
            const std::string placed = c.name.find('/') == std::string::npos
                ? store + "/" + c.name
                : (c.name[0] == '/' ? c.name : store + "/" + c.name);
            const std::string before = look(placed), outsideBefore = look(outside + "/file");
            // Listed with a size above the capacity, oldest of all.
            std::ofstream(settings.indexPath())
                << R"({"dataFile": [{"name": ")" << c.name
                << R"(", "size": 2000000, "location": 0, "finished": 1, "uploaded": 0}, )"
                << R"({"name": ")" << real << R"(", "size": )" << fs::file_size(store + "/" + real)
                << R"(, "location": 0, "finished": 1, "uploaded": 0}]})";
            reports.clear();
            {
                auto w = writer();
                // The write and closeFile still succeed with the planted entry listed as oldest
                // and over capacity.
                EXPECT_EQ(w->write(newer), 0);
                EXPECT_EQ(w->closeFile(), 0);
            }
            auto r = reader();
            auto expected = older;
            expected.insert(expected.end(), newer.begin(), newer.end());
            EXPECT_TRUE(sameRecords(uploadAll(*r), expected));
            r->close();
            // The index keeps just the two real data files: the planted entry is dropped, and no
            // rule took the real file in its place.
            EXPECT_EQ(
                names(), (std::vector<std::string> { real, "zt_writer.20240501.000001.data" }));
            // Whatever was planted, and the file outside, look exactly as they did before the
            // writer and the reader ran.
            EXPECT_EQ(look(placed), before);
            EXPECT_EQ(look(outside + "/file"), outsideBefore);
            // Exactly one line is reported, naming the entry as the case expects.
            EXPECT_EQ(reports, std::vector<std::string> { " zt_writer index entry " + c.said });
        }
    }
}

// A value the JSON reader refuses (a number out of range, a broken escape) costs only what it
// stands for: the other entries keep how far their upload went, no value goes up twice, and
// the line names the entry.
TEST_F(StorageTest, ValueTheReaderRefusesCostsOnlyItsEntry)
{
    // Three files of 2000 records each, with sequences 0, 1 and 2, all of day 20240501.
    const auto first = makeRecords(2000, 100), second = makeRecords(2000, 3000),
               third = makeRecords(2000, 6000);
    {
        auto w = writer();
        for (const std::vector<ValueRecord> &batch : { first, second, third }) {
            ASSERT_EQ(w->write(batch), 0);
            ASSERT_EQ(w->closeFile(), 0);
        }
    }
    const auto size = [this](int n) {
        return std::to_string(fs::file_size(settings.location + "/" + dataFileName(20240501, n)));
    };
    // Sequence 2 names the third file, the one whose entry each case spoils.
    const std::string name = dataFileName(20240501, 2);
    const std::string mended = "re-derived from the file: location 0, finished 1, uploaded 0.";
    struct Case {
        const char *what;
        std::string entry; // the third file's
        std::vector<std::string> said;
    } cases[] = {
        { "a location out of range",
            R"({"name": ")" + name + R"(", "size": )" + size(2)
                + R"(, "location": 1e309, "finished": 1, "uploaded": 0})",
            { " zt_writer index entry " + name
                + " did not match its file: location 1e309 is not a whole count of records; "
                + mended } },
        { "a size out of range",
            R"({"name": ")" + name
                + R"(", "size": -1e309, "location": 0, "finished": 1, "uploaded": 0})",
            { " zt_writer index entry " + name
                + " did not match its file: size -1e309 is not a whole count of bytes; "
                + mended } },
        { "a state out of range",
            R"({"name": ")" + name + R"(", "size": )" + size(2)
                + R"(, "location": 0, "finished": 1, "uploaded": 1e400})",
            { " zt_writer index entry " + name
                + " did not match its file: state values not 0 or 1; " + mended } },
        { "a member of no meaning out of range",
            R"({"name": ")" + name + R"(", "size": )" + size(2)
                + R"(, "location": 0, "finished": 1, "uploaded": 0, "note": 1e309})",
            { " zt_writer index entry " + name + " did not match its file: 1e309 unreadable; "
                + mended } },
        { "a member name with a broken escape",
            R"({"name": ")" + name + R"(", "size": )" + size(2)
                + R"(, "location": 0, "finished": 1, "upl\oaded": 1})",
            { " zt_writer index entry " + name
                + R"( did not match its file: "upl\oaded" unreadable; )" + mended } },
        { "a name with a broken escape",
            R"({"name": "zt_writer.20240501.000002.d\ud800ata", "size": )" + size(2)
                + R"(, "location": 0, "finished": 1, "uploaded": 0})",
            { R"( zt_writer index entry "zt_writer.20240501.000002.d\ud800ata" is unreadable; )"
              "dropped, nothing of it read or removed.",
                " zt_writer index did not list data file " + name
                    + "; taken in: 2000 records to upload." } },
    };
    // In the last case the refused entry is dropped, and the third file, now unlisted, is taken in
    // from the folder. That is why its 2000 records still go up and a second line says so.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        // The first file went up whole, the second half-way, the third not at all.
        std::ofstream(settings.indexPath())
            << R"({"dataFile": [{"name": ")" << dataFileName(20240501, 0) << R"(", "size": )"
            << size(0) << R"(, "location": 2000, "finished": 1, "uploaded": 1},)"
            << R"( {"name": ")" << dataFileName(20240501, 1) << R"(", "size": )" << size(1)
            << R"(, "location": 1000, "finished": 1, "uploaded": 0}, )" << c.entry << "]}";
        auto r = reader();
        // The first file counts as sent and the second resumes at location 1000, so 1000 records
        // of second and then all 2000 of third are expected, 3000 in all.
        auto expected = std::vector<ValueRecord>(second.begin() + 1000, second.end());
        expected.insert(expected.end(), third.begin(), third.end());
        EXPECT_TRUE(sameRecords(uploadAll(*r), expected));
        r->close();
        EXPECT_EQ(reports, c.said);
        const RecordIndex after = index();
        // After the upload every entry is marked uploaded, the re-derived or re-listed third one
        // included.
        for (const DataFileEntry &e : after.entries())
            EXPECT_EQ(e.uploaded, 1) << e.name;
    }
}

// A new data file is made fresh: whatever appeared under its name after the index was loaded
// (planted between a load and a rotation) is left as it is, with one line, and the name after
// it taken. Nothing outside the folder is written or made through it.
TEST_F(StorageTest, NewDataFileNeverOpensWhatLiesUnderItsName)
{
    const std::string store = settings.location, outside = root + "/outside";
    const std::string target = outside + "/file", planted = "zt_writer.20240502.000000.data";
    struct Case {
        const char *what;
        std::function<void(const std::string &)> plant;
    } cases[] = {
        { "a hard link to a file outside",
            [&](const std::string &at) { fs::create_hard_link(target, at); } },
        { "a link to a file outside",
            [&](const std::string &at) { fs::create_symlink(target, at); } },
        { "a link to nothing outside",
            [&](const std::string &at) { fs::create_symlink(outside + "/made", at); } },
        { "a pipe", [&](const std::string &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); } },
        { "a folder", [&](const std::string &at) { fs::create_directory(at); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(store);
        fs::remove_all(outside);
        fs::create_directories(outside);
        std::ofstream(target) << "not the writer's";
        // day and reports are reset each round, since the previous round moved day on to 20240502.
        day = 20240501;
        reports.clear();
        const auto older = makeRecords(12, 100), newer = makeRecords(12, 200);
        {
            auto w = writer();
            ASSERT_EQ(w->write(older), 0);
            // The plant is made after the first write has loaded the index and made its file, so
            // the writer cannot have seen it then.
            c.plant(store + "/" + planted);
            day = 20240502; // rotates to a name the loaded index does not know of
            EXPECT_EQ(w->write(newer), 0);
            EXPECT_EQ(w->closeFile(), 0);
        }
        EXPECT_EQ(slurp(target), "not the writer's");
        // fs::exists on symlink_status shows that nothing was made at the missing target through a
        // dangling link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside + "/made")));
        // The planted name is left alone and sequence 000001 is taken for 2 May; names() reads the
        // index from disk.
        EXPECT_EQ(names(),
            (std::vector<std::string> {
                "zt_writer.20240501.000000.data", "zt_writer.20240502.000001.data" }));
        ASSERT_EQ(reports.size(), 1u);
        // The single line names the planted file that was passed over.
        EXPECT_NE(reports[0].find(planted), std::string::npos) << reports[0];
        auto r = reader();
        auto expected = older;
        expected.insert(expected.end(), newer.begin(), newer.end());
        EXPECT_TRUE(sameRecords(uploadAll(*r), expected));
        r->close();
        // The file outside is checked again after the upload, so the reader did not write through
        // the plant either.
        EXPECT_EQ(slurp(target), "not the writer's");
    }
}

// Whatever lies under the names of the index, its temporary file or its reserve, storing and
// the upload go on: it is moved aside with one line (an index moved aside is rebuilt from the
// data files, said in a second line), nothing outside the folder is read, written or made, and
// every record comes back once. The writer's own leftovers are used without a word.
TEST_F(StorageTest, IndexFilesNeverLeadOutsideTheFolder)
{
    const std::string store = settings.location, outside = root + "/outside";
    const std::string target = outside + "/file";
    struct Kind {
        const char *what;
        std::function<void(const std::string &)> plant;
        bool foreign;
    } kinds[] = {
        { "a link to a file outside",
            [&](const std::string &at) { fs::create_symlink(target, at); }, true },
        { "a link to nothing outside",
            [&](const std::string &at) { fs::create_symlink(outside + "/made", at); }, true },
        { "a second name of a file outside",
            [&](const std::string &at) { fs::create_hard_link(target, at); }, true },
        { "a pipe", [&](const std::string &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
            true },
        { "a folder", [&](const std::string &at) { fs::create_directory(at); }, true },
        { "a file of the writer's own", [&](const std::string &at) { std::ofstream(at) << "left"; },
            false },
    };
    const std::string names[]
        = { "zt.writer.json", "zt.writer.json.tmp", "zt.writer.json.reserve" };
    for (const std::string &name : names) {
        for (const Kind &k : kinds) {
            // The index itself as a file of the writer's own is no case: it is the index.
            if (!k.foreign && name == "zt.writer.json")
                continue;
            SCOPED_TRACE(name + " " + k.what);
            fs::remove_all(store);
            fs::remove_all(outside);
            fs::create_directories(outside);
            std::ofstream(target) << "not the writer's";
            const auto older = makeRecords(12, 100), newer = makeRecords(12, 200);
            {
                auto w = writer();
                ASSERT_EQ(w->write(older), 0);
                ASSERT_EQ(w->closeFile(), 0);
            }
            // The writer's own file under that name is removed first, so the plant takes its
            // place.
            fs::remove(store + "/" + name);
            k.plant(store + "/" + name);
            reports.clear();
            {
                auto w = writer();
                EXPECT_EQ(w->write(newer), 0);
                EXPECT_EQ(w->closeFile(), 0);
            }
            auto r = reader();
            auto expected = older;
            expected.insert(expected.end(), newer.begin(), newer.end());
            EXPECT_TRUE(sameRecords(uploadAll(*r), expected));
            r->close();
            EXPECT_EQ(slurp(target), "not the writer's");
            // outside holds only the target afterwards, so nothing was made there through a link.
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
            // Something foreign gives one line for being moved aside. Under the index name it
            // gives a second, because the index is then rebuilt. The writer's own leftover gives
            // none.
            const size_t lines = !k.foreign ? 0 : name == "zt.writer.json" ? 2 : 1;
            ASSERT_EQ(reports.size(), lines) << (reports.empty() ? "" : reports[0]);
            if (k.foreign) {
                // The first line names where it went: the original name with .aside.1 appended.
                EXPECT_NE(reports[0].find(name + ".aside.1"), std::string::npos) << reports[0];
            }
        }
    }
}
