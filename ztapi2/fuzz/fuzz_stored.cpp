// What the stored-file reader takes from the writer's folder, where a damaged or planted file
// is as untrusted as a peer: the index (JSON) and a data file (bzip2 stream of records), read
// through the public reader. The first byte picks whether the index is the input or a sound
// one naming the data file that the input becomes.
#include "ztapi2.h"
#include "ztapi2/writer/Index.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Dravon::writer;

namespace
{

const std::string &folder()
{
    static const std::string dir = [] {
        char name[] = "/tmp/zt-fuzz-stored-XXXXXX";
        const char *made = ::mkdtemp(name);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return dir;
}

void put(const std::string &path, const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int selector = data[0];
    ++data, --size;
    const std::string dir = folder();
    const std::string file = dataFileName(20260101, 1);
    ::unlink(storagePath(dir, file).c_str());
    if (selector & 1) {
        put(storagePath(dir, kDefaultIndexName), data, size);
        RecordIndex index;
        index.fromJson(std::string(reinterpret_cast<const char *>(data), size));
        index.toJson();
    } else {
        RecordIndex index(storagePath(dir, kDefaultIndexName));
        DataFileEntry e;
        e.name = file;
        e.finished = selector & 2 ? 1 : 0;
        index.add(e);
        index.save();
        put(storagePath(dir, file), data, size);
    }
    const char *error = nullptr;
    zt2_buffer_reader *reader = zt2_buffer_open(dir.c_str(), 0, 0x7FFFFFFF, &error);
    while (zt2_buffer_batch *batch = zt2_buffer_next(reader)) {
        int id, time;
        unsigned short status;
        double value;
        while (zt2_buffer_get_from_result(batch, &id, &time, &status, &value)) { }
        zt2_buffer_free_result(batch);
    }
    zt2_buffer_close(reader);
    return 0;
}
