/*
 * Reads the value records that a writer stored in a folder, limited to a time range, batch by
 * batch through a C interface. zt2_buffer_open loads the folder's index, or rebuilds it, without
 * saving it, and keeps the data files whose date falls within the days of the range, each file
 * once. Each zt2_buffer_next call runs nextStep, which opens the kept files in order, reads pieces
 * of each and keeps only records inside the range. The batch it returns points into the reader's
 * result, so it is only good until the next zt2_buffer_next or zt2_buffer_close on that reader.
 */
#include "ztapi2.h"

#include "ztapi2/base/ErrorValue.h"
#include "ztapi2/base/FileSystem.h"
#include "ztapi2/base/LastError.h"
#include "ztapi2/writer/Index.h"
#include "ztapi2/writer/StorageFile.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

using Dravon::writer::ValueRecord;

struct zt2_buffer_reader {
    struct Listed {
        std::string path;
        bool finished;
    };

    Dravon::ErrorValue error;
    int begin = 0;
    int end = 0;
    // Paths in index order with their finished flag; nextSelected is the position of the next one
    // to open.
    std::vector<Listed> selected;
    size_t nextSelected = 0;
    Dravon::writer::StoredFile file;
    // piece holds the raw records of one read step; result holds those of them inside [begin,
    // end], and nextStep clears both at the start of each step.
    std::vector<ValueRecord> piece;
    std::vector<ValueRecord> result;
};

struct zt2_buffer_batch {
    // Points into the reader's result rather than owning records; cursor counts the records
    // already handed out.
    const std::vector<ValueRecord> *records;
    size_t cursor;
};

namespace
{

// Bytes read from an open file per step (10 MiB).
constexpr size_t kPieceBytes = 10485760;

// Messages handed to callers outlive every reader; each distinct text is kept once.
const char *keepMessage(const std::string &text)
{
    // A deque keeps its elements in place on push_back, so earlier c_str pointers stay valid;
    // messages are never removed.
    static std::mutex lock;
    static std::deque<std::string> messages;
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string &m : messages)
        if (m == text)
            return m.c_str();
    messages.push_back(text);
    return messages.back().c_str();
}

std::string dayText(int seconds)
{
    char text[16];
    // Zero-padded to eight digits, so that at open these strings compare the way the day numbers
    // do.
    std::snprintf(text, sizeof text, "%08d", Dravon::writer::localDay(seconds));
    return text;
}

void nextStep(zt2_buffer_reader &r)
{
    // Steps on until one step yields a record inside the range or the files run out; a file that
    // fails to open is skipped.
    for (;;) {
        r.piece.clear();
        r.result.clear();
        if (!r.file.isOpen()) {
            if (r.nextSelected >= r.selected.size())
                return;
            const zt2_buffer_reader::Listed &f = r.selected[r.nextSelected++];
            if (!r.file.open(f.path, f.finished))
                continue;
        }
        if (r.file.atEnd()) {
            const std::string path = r.file.path();
            // At the end of a file the remaining records are taken; a damaged file is reported
            // through the last error, and reading still goes on.
            r.file.finish(r.piece);
            if (r.file.damaged())
                Dravon::setLastError("read file: %s damaged, %d damaged parts skipped",
                    path.c_str(), r.file.damagedParts());
        } else
            r.file.readPiece(kPieceBytes, r.piece);
        for (const ValueRecord &v : r.piece)
            if (v.time >= r.begin && v.time <= r.end)
                r.result.push_back(v);
        if (!r.result.empty())
            return;
    }
}

} // namespace

extern "C" {

zt2_buffer_reader *zt2_buffer_open(
    const char *folder, int begin_time, int end_time, const char **error_text)
{
    try {
        // A null folder is treated as an empty path.
        const std::string dir = folder == nullptr ? std::string() : std::string(folder);
        auto reader = std::make_unique<zt2_buffer_reader>();
        reader->begin = begin_time;
        reader->end = end_time;
        Dravon::os::DirIterator listing;
        // The listing only checks that the folder opens and is closed again straight away.
        if (!listing.open(dir)) {
            reader->error
                = Dravon::ErrorValue(5, ("open specified directory: " + dir + " failed").c_str());
            // Kept so that error_text stays valid after the reader is freed on return.
            const char *message = keepMessage(reader->error.what());
            if (error_text != nullptr)
                *error_text = message;
            return nullptr;
        }
        listing.close();

        Dravon::writer::RecordIndex index(
            Dravon::writer::storagePath(dir, Dravon::writer::kDefaultIndexName));
        // Never saved from here: the folder may belong to a running writer.
        index.loadOrRebuild();
        const std::string first = dayText(begin_time);
        const std::string last = dayText(end_time);
        std::string previous;
        for (const Dravon::writer::DataFileEntry &e : index.entries()) {
            // The list is sorted: a file listed twice is read once.
            if (e.name == previous)
                continue;
            previous = e.name;
            const std::string date = Dravon::writer::dataFileDate(e.name);
            // Inclusive on both ends: when begin and end fall on the same day, only that day's
            // files are read.
            if (date >= first && date <= last)
                reader->selected.push_back(
                    { Dravon::writer::storagePath(dir, e.name), e.finished != 0 });
        }
        return reader.release();
    } catch (const std::exception &) {
        // Any std::exception is reported as out of memory; error_text then points to a string
        // literal.
        if (error_text != nullptr)
            *error_text = "out of memory";
        return nullptr;
    }
}

zt2_buffer_batch *zt2_buffer_next(zt2_buffer_reader *reader)
{
    if (reader == nullptr)
        return nullptr;
    try {
        nextStep(*reader);
        // An empty result means nothing in the range is left; the caller sees null.
        if (reader->result.empty())
            return nullptr;
        // Freed with zt2_buffer_free_result; freeing it leaves the reader's records alone.
        return new zt2_buffer_batch { &reader->result, 0 };
    } catch (const std::exception &) {
        return nullptr;
    }
}

int zt2_buffer_get_from_result(
    zt2_buffer_batch *batch, int *id, int *time, unsigned short *status, double *value)
{
    // Returns 0 once the batch is used up; each output pointer may be null.
    if (batch == nullptr || batch->cursor >= batch->records->size())
        return 0;
    const ValueRecord &v = (*batch->records)[batch->cursor++];
    if (id != nullptr)
        *id = v.id;
    if (time != nullptr)
        *time = v.time;
    if (status != nullptr)
        *status = v.status;
    if (value != nullptr)
        *value = v.value;
    return 1;
}

void zt2_buffer_free_result(zt2_buffer_batch *batch)
{
    delete batch;
}

void zt2_buffer_close(zt2_buffer_reader *reader)
{
    delete reader;
}

} // extern "C"
