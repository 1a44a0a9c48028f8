#include "WriterFixture.h"

#include "ztapi2/writer/Index.h"

#include <map>

namespace
{

using Dravon::writer::DataFileEntry;
using Dravon::writer::RecordIndex;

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

// Hand-edited lies in an index that still parses: each is mended at load with one status line
// per correction, and every stored value goes up.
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

    const struct {
        const char *what;
        std::function<void(RecordIndex &)> lie;
        std::vector<std::string> lines; // each told once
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
        EXPECT_EQ(distinctArrived(), size_t(handed));
        size_t told = 0;
        for (size_t at = lines.find(" zt_writer index"); at != std::string::npos;
             at = lines.find(" zt_writer index", at + 1))
            ++told;
        EXPECT_EQ(told, c.lines.size()) << lines;
        for (const std::string &line : c.lines)
            EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
        const auto entries = index().entries();
        EXPECT_EQ(entries.size(), 3u);
    }
    fs::remove_all(pristine);
}

} // namespace
