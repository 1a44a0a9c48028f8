/*
 * Checks the OS layer: time normalisation and formatting, threads bound to member functions, a
 * critical section that its holder can enter again, directory creation, stat, listing, path
 * helpers and SHA-1. File-system tests work in a fresh directory under /tmp, created in SetUp and
 * removed in TearDown.
 */
#include "ztapi2/base/Exceptions.h"
#include "ztapi2/base/FileSystem.h"
#include "ztapi2/base/Mutex.h"
#include "ztapi2/base/Sha1.h"
#include "ztapi2/base/Thread.h"
#include "ztapi2/base/Time.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

TEST(Time, NormalisesMicroseconds)
{
    struct Case {
        int64_t s, us, wantS, wantUs;
    } cases[] = { { 5, -1, 4, 999999 }, { 0, 2500000, 2, 500000 }, { 0, -2500000, -3, 500000 },
        { 7, 0, 7, 0 } };
    for (const auto &c : cases) {
        Dravon::Time t(c.s, c.us);
        EXPECT_EQ(t.seconds(), c.wantS) << c.s << " " << c.us;
        EXPECT_EQ(t.microseconds(), c.wantUs) << c.s << " " << c.us;
    }
}

TEST(Time, FormatLeavesMicrosecondsUnpadded)
{
    std::string out = ">";
    Dravon::Time::format(Dravon::Time(0, 5), out);
    // Output is appended after the existing text: a 19-character date and time with the date's
    // first dash at index 5 and the space at index 11, then ".5" for 5 microseconds, with no zero
    // padding.
    ASSERT_EQ(out.size(), 1 + 19 + 2u);
    EXPECT_EQ(out.substr(out.size() - 2), ".5");
    EXPECT_EQ(out[5], '-');
    EXPECT_EQ(out[11], ' ');
}

namespace
{

struct Worker {
    std::atomic<int> runs { 0 };
    bool throwIt = false;
    void body()
    {
        ++runs;
        if (throwIt)
            throw std::runtime_error("quiet");
    }
};

} // namespace

TEST(Thread, RunsMemberFunctionAndJoinsOnce)
{
    Worker w;
    Dravon::os::Thread t;
    t.bind(&w, &Worker::body);
    ASSERT_TRUE(t.start());
    // A second start fails while the first thread exists; join succeeds twice, the body ran once,
    // and data is cleared.
    EXPECT_FALSE(t.start());
    EXPECT_TRUE(t.join());
    EXPECT_TRUE(t.join());
    EXPECT_EQ(w.runs, 1);
    EXPECT_EQ(t.data, nullptr);
}

TEST(Thread, ExceptionInBodyEndsThreadQuietly)
{
    Worker w;
    w.throwIt = true;
    Dravon::os::Thread t;
    t.bind(&w, &Worker::body);
    ASSERT_TRUE(t.start());
    EXPECT_TRUE(t.join());
    EXPECT_EQ(w.runs, 1);
}

TEST(Thread, ClosedThreadRunsOnWithItsStartData)
{
    // Static so that it outlives the thread, which keeps running after close.
    static Worker w; // outlives the detached thread
    std::atomic<bool> release { false };
    struct Gate {
        std::atomic<bool> *release;
        void body()
        {
            // Holds the body back until release is set, so close is called while the thread is
            // still running.
            while (!release->load())
                Dravon::os::sleepFor(Dravon::Time(0, 1000));
            w.body();
        }
    };
    static Gate gate;
    gate.release = &release;
    {
        Dravon::os::Thread t;
        t.bind(&gate, &Gate::body);
        ASSERT_TRUE(t.start());
        // close returns without the body having run; the loop after the scope then waits until it
        // does.
        EXPECT_TRUE(t.close());
        EXPECT_FALSE(t.running());
    }
    release = true;
    while (w.runs.load() == 0)
        Dravon::os::sleepFor(Dravon::Time(0, 1000));
}

TEST(CriticalSection, CanBeEnteredAgainByItsHolder)
{
    Dravon::os::CriticalSection cs;
    Dravon::os::CriticalSectionLock outer(cs);
    Dravon::os::CriticalSectionLock inner(cs);
    inner.unlock();
    inner.unlock();
}

class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ztapi2-fs-XXXXXX";
        // mkdtemp replaces the X characters to make a unique directory.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};

TEST_F(FileSystemTest, MakeDirectoriesCreatesMissingParents)
{
    fs::create_directory(root + "/a");
    Dravon::os::FileInfo info(root + "/a/b/c");
    ASSERT_TRUE(Dravon::os::makeDirectories(info));
    EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
    EXPECT_TRUE(Dravon::os::exists(root + "/a/b/c/"));
    EXPECT_FALSE(Dravon::os::exists(root + "/a/missing"));

    std::FILE *f = std::fopen((root + "/file").c_str(), "w");
    std::fclose(f);
    Dravon::os::FileInfo blocked(root + "/file/sub");
    // A path through a regular file cannot be created, and the failure is kept in the FileInfo's
    // error.
    EXPECT_FALSE(Dravon::os::makeDirectories(blocked));
    EXPECT_TRUE(blocked.error().failed());
}

TEST_F(FileSystemTest, StatStripsTrailingSlashes)
{
    Dravon::os::FileInfo info(root + "//");
    ASSERT_TRUE(info.stat());
    // Trailing slashes are stripped from the path, but "/" alone is left as it is.
    EXPECT_EQ(info.path(), root);
    EXPECT_TRUE(info.isDirectory());

    Dravon::os::FileInfo slash("/");
    EXPECT_TRUE(slash.stat());
    EXPECT_EQ(slash.path(), "/");
}

TEST_F(FileSystemTest, DirIteratorListsEntriesOrReportsTheError)
{
    fs::create_directory(root + "/d");
    std::fclose(std::fopen((root + "/f").c_str(), "w"));
    Dravon::os::DirIterator it;
    ASSERT_TRUE(it.open(root));
    std::set<std::string> names;
    for (; !it.atEnd(); it.next()) {
        names.insert(it.name());
        EXPECT_EQ(it.isDirectory(), it.name() == "d");
    }
    EXPECT_EQ(names, (std::set<std::string> { "d", "f" }));

    Dravon::os::DirIterator missing;
    EXPECT_FALSE(missing.open(root + "/none"));
    // An OS failure code is kOsErrorBase plus errno, here ENOENT for the missing directory.
    EXPECT_EQ(missing.error().code(), Dravon::kOsErrorBase + ENOENT);
}

TEST(Paths, ParentAndJoin)
{
    struct Case {
        const char *path, *parent;
    } cases[] = { { "a/b/", "a" }, { "a/b", "a" }, { "abc", "." }, { "", "." }, { "/abc", "/" } };
    for (const auto &c : cases)
        EXPECT_EQ(Dravon::os::parentPath(c.path), c.parent) << c.path;
    EXPECT_EQ(Dravon::os::joinPath("dir", "x.dat"), "dir/x.dat");
}

TEST(Sha1, KnownDigest)
{
    auto d = Dravon::os::sha1("abc", 3);
    // The well-known SHA-1 digest of "abc".
    const uint8_t expected[20] = { 0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e, 0x25,
        0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d };
    EXPECT_EQ(0, std::memcmp(d.data(), expected, 20));
}
