// The storage folder may be one other users can write to. Whatever they put under the names
// of the writer's own files, a storing and an upload lifetime change and make nothing outside
// the folder, never hang, and upload every value once; each status line stays one line.
#include "WriterFixture.h"

#include "ztapi2/writer/Index.h"

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Dravon::writer::dataFileName;
using Dravon::writer::localDay;

constexpr int kLifetimeValues = 40000, kBatch = 10000;

std::string slurpFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What lies under a folder: each name with its type, and a file's bytes and change time.
std::map<std::string, std::string> lookUnder(const std::string &folder)
{
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (const auto &in : fs::recursive_directory_iterator(folder, ec)) {
        struct stat st {
        };
        const std::string path = in.path().string();
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " "
            + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            what += " " + slurpFile(path);
        seen[path] = what;
    }
    return seen;
}

class WriterNeighbours : public Writer
{
protected:
    void TearDown() override
    {
        fs::remove_all(outside());
        fs::remove_all(base());
        Writer::TearDown();
    }
    std::string outside() const { return folder + ".outside"; }
    std::string base() const { return folder + ".base"; }

    // Stores the values while the server refuses every connection, then uploads them with the
    // server back. Its status lines go to *lines.
    void lifetime(int first, std::string *lines)
    {
        const int id = server->id_of("W3.U1.TEMP");
        testing::internal::CaptureStdout();
        server->set_fault(rtdbsim::Fault::Refuse);
        {
            WriterHandle w = openWriter();
            for (int at = 0; at < kLifetimeValues; at += kBatch) {
                Values v(id, kT0 + first + at, kBatch, first + at);
                EXPECT_EQ(send(w.get(), v), 0);
            }
            EXPECT_TRUE(
                eventually([&] { return zt_writer_get_status(w.get(), "cache_status") == 1; }));
        }
        server->set_fault(rtdbsim::Fault::None);
        {
            WriterHandle w = openWriter();
            Values none(id, kT0, 0, 0.0);
            send(w.get(), none); // starts the upload
            EXPECT_TRUE(eventually([&] {
                arrived();
                const auto entries = index().entries();
                return zt_writer_get_status(w.get(), "upload_status") == 0
                    && std::all_of(entries.begin(), entries.end(),
                        [](const Dravon::writer::DataFileEntry &e) { return e.uploaded == 1; });
            }));
        }
        arrived();
        *lines = testing::internal::GetCapturedStdout();
    }
};

TEST_F(WriterNeighbours, NothingOutsideTheFolderIsTouchedAndEveryValueGoesUpOnce)
{
    startServer();
    // A first lifetime leaves an uploaded data file, its index and the index's reserve.
    std::string lines;
    lifetime(0, &lines);
    ASSERT_EQ(arrivals.size(), size_t(kLifetimeValues)) << lines;
    ASSERT_EQ(index().count(), 1u);
    const std::string uploaded = index().first().name;
    fs::copy(folder, base(), fs::copy_options::recursive);

    const std::string target = outside() + "/target", copy = outside() + "/copy.data";
    const auto at = [this](const std::string &name) { return folder + "/" + name; };
    const auto indexWith = [&](const std::string &entries) {
        std::ofstream(at("zt.writer.json"), std::ios::trunc)
            << R"({"dataFile": [)" << entries << R"({"name": ")" << uploaded << R"(", "size": )"
            << fs::file_size(at(uploaded))
            << R"(, "location": 40000, "finished": 1, "uploaded": 1}]})";
    };
    struct Case {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        { "the index's temporary file a link to a file outside",
            [&] { fs::create_symlink(target, at("zt.writer.json.tmp")); } },
        { "the reserve a link to a file outside",
            [&] {
                fs::remove(at("zt.writer.json.reserve"));
                fs::create_symlink(target, at("zt.writer.json.reserve"));
            } },
        { "the reserve a link to nothing outside",
            [&] {
                fs::remove(at("zt.writer.json.reserve"));
                fs::create_symlink(outside() + "/made", at("zt.writer.json.reserve"));
            } },
        { "the index a pipe",
            [&] {
                // With the earlier file gone too: an index lost costs a second upload of what
                // it said went up.
                fs::remove(at(uploaded));
                fs::remove(at("zt.writer.json"));
                ASSERT_EQ(::mkfifo(at("zt.writer.json").c_str(), 0600), 0);
            } },
        { "the next data file's name hard-linked to a file outside",
            [&] {
                // The name the storing writer takes next, whichever day it starts on.
                const int32_t day = localDay(std::time(nullptr));
                for (int sequence : { 0, 1 })
                    if (!fs::exists(at(dataFileName(day, sequence))))
                        fs::create_hard_link(target, at(dataFileName(day, sequence)));
            } },
        { "an older data file's name hard-linked to a copy outside of uploaded values",
            [&] {
                fs::copy_file(at(uploaded), copy);
                fs::create_hard_link(copy, at("zt_writer.19990101.000000.data"));
            } },
        { "an index entry whose name holds a line end",
            [&] {
                indexWith(R"({"name": "zt_writer.19990101.000001.data\nforged line", )"
                          R"("size": 0, "location": 0, "finished": 1, "uploaded": 0}, )");
            } },
        { "100,000 bogus index entries",
            [&] {
                std::string entries;
                for (int i = 0; i < 100000; ++i)
                    entries += R"({"name": ")" + std::string(i % 2 ? "../x" : "bogus")
                        + std::to_string(i) + R"(", "size": 1, "location": 0, "finished": 1, )"
                        + R"("uploaded": 0}, )";
                indexWith(entries);
            } },
    };
    int changedOutside = 0, hung = 0;
    size_t twice = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::copy(base(), folder, fs::copy_options::recursive);
        fs::remove_all(outside());
        fs::create_directories(outside());
        std::ofstream(target) << "not the writer's\n";
        c.plant();
        const auto outsideBefore = lookUnder(outside());
        arrivals.clear();
        // One bound for the whole lifetime, above those of its own waits, there only to end a
        // hang.
        std::atomic<bool> done { false };
        std::thread run([&] {
            lifetime(kLifetimeValues, &lines);
            done = true;
        });
        if (!eventually([&] { return done.load(); }, std::chrono::seconds(300))) {
            ++hung;
            // Lets a writer blocked on the pipe go on, so that the other cases are measured.
            const bool freed = eventually([&] {
                const int fd = ::open(at("zt.writer.json").c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                return done.load();
            });
            if (!freed) {
                std::fprintf(stderr, "the writer of \"%s\" stays hung\n", c.what);
                std::abort();
            }
        }
        run.join();
        const auto outsideAfter = lookUnder(outside());
        for (const auto &[path, what] : outsideAfter)
            changedOutside += outsideBefore.count(path) == 0 || outsideBefore.at(path) != what;
        std::map<int, int> times;
        for (const auto &x : arrivals)
            ++times[x.time - kT0];
        size_t once = 0;
        for (const auto &[time, n] : times) {
            const bool ours = time >= kLifetimeValues && time < 2 * kLifetimeValues;
            twice += size_t(ours ? n - 1 : n);
            once += ours;
        }
        EXPECT_EQ(once, size_t(kLifetimeValues)) << lines;
        // Every status line is one line, and what was found is said in few of them.
        std::istringstream in(lines);
        int told = 0;
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d{4}:\d\d:\d\d-\d\d:\d\d:\d\d )")))
                << line;
            told += line.find("zt_writer detect network") == std::string::npos
                && line.find("zt_writer try connect") == std::string::npos;
        }
        EXPECT_LE(told, 4) << lines;
    }
    std::printf("planted neighbours: files outside changed or made %d, writers hung %d, values "
                "uploaded twice %zu\n",
        changedOutside, hung, twice);
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(twice, 0u);
}

} // namespace
