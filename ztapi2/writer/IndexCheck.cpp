#include "ztapi2/writer/IndexCheck.h"

#include "ztapi2/base/FileSystem.h"
#include "ztapi2/writer/StorageFile.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Dravon::writer
{

namespace
{

constexpr size_t kInspectPiece = 16u << 20;

struct FileContent {
    uint64_t records = 0; // what the upload would hand out
    bool whole = false; // every stream ends properly: the file was finished
};

// The file read as the upload reads it.
FileContent inspect(const std::string &path)
{
    FileContent c;
    StoredFile file;
    if (!file.open(path, true))
        return c;
    std::vector<ValueRecord> piece;
    while (!file.atEnd()) {
        piece.clear();
        file.readPiece(kInspectPiece, piece);
        c.records += piece.size();
    }
    piece.clear();
    file.finish(piece);
    c.records += piece.size();
    c.whole = !file.damaged();
    return c;
}

// Copies listed under one name: the one that uploaded least, so nothing is skipped.
DataFileEntry leastProgress(std::vector<DataFileEntry>::const_iterator first,
    std::vector<DataFileEntry>::const_iterator last)
{
    return *std::min_element(first, last, [](const DataFileEntry &a, const DataFileEntry &b) {
        return a.uploaded != b.uploaded ? a.uploaded < b.uploaded : a.location < b.location;
    });
}

std::string stateText(const DataFileEntry &e)
{
    return "location " + std::to_string(e.location) + ", finished " + std::to_string(e.finished)
        + ", uploaded " + std::to_string(e.uploaded);
}

std::string notACount(bool isNumber, const char *unit)
{
    return isNumber ? std::string(" is not a whole count of ") + unit + ";" : " is not a number;";
}

struct Prefix {
    bool endsStream = false; // the bytes before the offset are whole streams, ending there
    uint64_t records = 0; // and hold this many records
};

// The file's first `size` bytes decoded.
Prefix decodePrefix(const std::string &path, uint64_t size)
{
    Prefix p;
    if (size == 0) {
        p.endsStream = true;
        return p;
    }
    std::unique_ptr<BzDeCompress, void (*)(BzDeCompress *)> d(
        newBzDeCompress(), [](BzDeCompress *x) { deleteStream(x); });
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(openRegularFile(path), &std::fclose);
    if (!d || !file)
        return p;
    d->setConcatenated(true);
    d->init(0);
    std::vector<unsigned char> piece(std::min<uint64_t>(size, kInspectPiece));
    uint64_t bytes = 0;
    for (uint64_t left = size; left > 0 && !d->error().failed();) {
        const size_t n = std::fread(
            piece.data(), 1, size_t(std::min<uint64_t>(left, piece.size())), file.get());
        if (n == 0)
            return p;
        left -= n;
        d->push(piece.data(), n);
        bytes += d->checked();
        d->drop(d->checked());
    }
    p.endsStream = !d->error().failed() && d->streamEnded();
    p.records = bytes / kValueRecordSize;
    return p;
}

// Re-derives what the entry cannot be from its file; the message, or empty when it held.
// `changed` is set also where the entry was only brought up to date.
std::string rederive(
    DataFileEntry &e, const std::string &path, bool sized, uint64_t fileSize, bool &changed)
{
    // The writer records only bytes that reached the disk, and a finished file got no more:
    // a listed size above the file's, or beside a finished file another, names another file.
    // A size that is no count of bytes says nothing of the file either.
    bool sizeWrong = sized
        && (e.sizeSuspect || fileSize < e.size
            || (e.finished == 1 && !e.stateSuspect && fileSize != e.size));
    // An unfinished file (the last one of a writer that stopped) lists its size where one of
    // its streams ends, and how far the upload went within the records before it: an entry
    // that belongs to another file fails one or the other. Such files are few.
    std::string unfinishedWrong;
    if (sized && !sizeWrong && e.finished == 0 && !e.stateSuspect && e.size < fileSize) {
        const Prefix p = decodePrefix(path, e.size);
        if (!p.endsStream)
            unfinishedWrong = " size " + std::to_string(e.size)
                + " does not end a whole stream of the file's " + std::to_string(fileSize)
                + " bytes;";
        else if (!e.locationSuspect && e.location > p.records)
            unfinishedWrong = " location " + std::to_string(e.location) + " not within the "
                + std::to_string(p.records) + " records before its size " + std::to_string(e.size)
                + ";";
        // The bytes behind it reached the disk after the last save of the index.
        e.size = fileSize;
        changed = true;
    }
    sizeWrong = sizeWrong || !unfinishedWrong.empty();
    // The upload marks a file uploaded with the count of its records, none only when empty.
    const bool uploadedEarly = e.uploaded == 1 && !e.stateSuspect && !e.locationSuspect
        && e.location == 0 && sized && fileSize > 0;
    // A value the reader refused where no known member's lies: the state is not to be trusted.
    if (!e.garbled.empty()) {
        e.stateSuspect = true;
        e.location = 0;
    }
    if (!(sizeWrong || uploadedEarly || e.stateSuspect || e.locationSuspect
            || (e.uploaded == 0 && e.location > 0)))
        return {};
    const FileContent c = inspect(path);
    std::string wrong;
    if (!e.garbled.empty())
        wrong += " " + e.garbled + " unreadable;";
    else if (e.stateSuspect)
        wrong += " state values not 0 or 1;";
    if (e.locationSuspect)
        wrong += " location " + e.locationText + notACount(e.locationIsNumber, "records");
    else if (e.location > c.records)
        wrong += " location " + std::to_string(e.location) + " not within its "
            + std::to_string(c.records) + " records;";
    if (uploadedEarly && c.records > 0)
        wrong += " uploaded 1 with location 0 but " + std::to_string(c.records) + " records;";
    if (!unfinishedWrong.empty())
        wrong += unfinishedWrong;
    else if (e.sizeSuspect)
        wrong += " size " + e.sizeText + notACount(e.sizeIsNumber, "bytes");
    else if (sizeWrong)
        wrong += " size " + std::to_string(e.size) + " but the file has " + std::to_string(fileSize)
            + " bytes;";
    if (wrong.empty())
        return {};
    changed = true;
    if (sizeWrong) {
        // How far another file's upload went says nothing of this one: all of it goes again.
        e.size = fileSize;
        e.location = 0;
        e.finished = c.whole ? 1 : 0;
        e.uploaded = c.records == 0 ? 1 : 0;
    } else {
        if (e.locationSuspect || e.location > c.records)
            e.location = 0; // sent again rather than lost
        if (e.stateSuspect) {
            e.finished = c.whole ? 1 : 0;
            e.uploaded = c.records > 0 && e.location >= c.records ? 1 : 0;
        }
        // A file with records of which none is known to be sent is not uploaded: it goes up
        // again in its place, before the newer files, rather than after them.
        if (e.uploaded == 1 && e.location == 0 && c.records > 0)
            e.uploaded = 0;
    }
    return " zt_writer index entry " + e.name + " did not match its file:" + wrong
        + " re-derived from the file: " + stateText(e) + ".";
}

// Entries dropped at load, by why. One is named in a line of its own; more are counted in one
// line, so that an index of many bogus entries cannot flood the status output.
class DroppedEntries
{
public:
    // The text as a line may hold it (lineText()).
    void add(std::string text, const std::string &why)
    {
        Reason &r = byWhy_[why];
        if (r.examples.size() < 3)
            r.examples.push_back(std::move(text));
        ++r.count;
        ++total_;
    }
    void report(const std::function<void(const std::string &)> &report) const
    {
        if (total_ == 1) {
            const auto &[why, r] = *byWhy_.begin();
            report(" zt_writer index entry " + r.examples.front() + " " + why);
            return;
        }
        if (total_ == 0)
            return;
        std::string line = " zt_writer index: " + std::to_string(total_)
            + " entries dropped, nothing of them read or removed.";
        const char *sep = " ";
        for (const auto &[why, r] : byWhy_) {
            line += sep + why.substr(0, why.find(';')) + ": " + std::to_string(r.count) + " (";
            for (size_t i = 0; i < r.examples.size(); ++i)
                line += (i > 0 ? ", " : "") + r.examples[i];
            line += r.count > r.examples.size() ? ", ...)" : ")";
            sep = "; ";
        }
        report(line + ".");
    }
    bool any() const { return total_ > 0; }

private:
    struct Reason {
        size_t count = 0;
        std::vector<std::string> examples;
    };
    std::map<std::string, Reason> byWhy_;
    size_t total_ = 0;
};

} // namespace

uint64_t storedRecords(const std::string &path)
{
    return inspect(path).records;
}

void checkIndexAgainstFolder(
    RecordIndex &index, const std::function<void(const std::string &)> &report)
{
    const std::string folder = os::parentPath(index.path());
    const std::vector<DataFileEntry> &listed = index.entries(); // sorted: copies lie together
    std::vector<DataFileEntry> kept;
    std::set<std::string> names;
    size_t missing = 0;
    bool changed = false;
    DroppedEntries dropped;
    for (const DroppedEntry &d : index.dropped())
        dropped.add(d.text, d.why + "; dropped, nothing of it read or removed.");
    // One listing tells a data file from a folder or a link of its name, without touching it.
    std::map<std::string, FileKind> kinds;
    const bool folderListed = listDataFiles(folder, kinds);
    for (auto at = listed.begin(); at != listed.end();) {
        auto end = at;
        while (end != listed.end() && end->name == at->name)
            ++end;
        const size_t copies = size_t(end - at);
        const std::string path = storagePath(folder, at->name);
        names.insert(at->name);
        // Only a file the writer names holds data: the index itself, its reserve or anything
        // else would be read as a damaged data file and deleted as the oldest one.
        if (!isDataFileName(at->name)) {
            dropped.add(lineText(at->name), "names no data file; dropped.");
            at = end;
            continue;
        }
        const auto kind = kinds.find(at->name);
        const FileKind found = !folderListed ? fileKind(path)
            : kind == kinds.end()            ? FileKind::Missing
                                             : kind->second;
        if (found == FileKind::Missing) {
            missing += copies;
            at = end;
            continue;
        }
        // Read, uploaded or removed as the oldest file, it would be another file's data or
        // a folder taken for this writer's.
        if (found == FileKind::Other) {
            dropped.add(at->name, kNotOwnFile + 1);
            at = end;
            continue;
        }
        DataFileEntry e = leastProgress(at, end);
        if (copies > 1) {
            report(" zt_writer index listed " + e.name + " " + std::to_string(copies)
                + " times; merged into one entry: " + stateText(e) + ".");
            changed = true;
        }
        uint64_t fileSize = 0;
        const bool sized = fileKind(path, &fileSize) == FileKind::Regular;
        const std::string wrong = rederive(e, path, sized, sized ? fileSize : 0, changed);
        if (!wrong.empty())
            report(wrong);
        e.stateSuspect = e.sizeSuspect = e.locationSuspect = false;
        e.sizeText.clear();
        e.locationText.clear();
        e.garbled.clear();
        kept.push_back(std::move(e));
        at = end;
    }
    dropped.report(report);
    changed = changed || dropped.any();
    if (missing > 0) {
        report(" zt_writer index " + index.path() + ": " + std::to_string(missing)
            + " entries of data files that no longer exist dropped.");
        changed = true;
    }
    for (const auto &[name, kind] : kinds) {
        if (kind != FileKind::Regular || names.count(name) != 0)
            continue;
        const std::string path = storagePath(folder, name);
        uint64_t size = 0;
        if (fileKind(path, &size) != FileKind::Regular)
            continue;
        const FileContent c = inspect(path);
        DataFileEntry e;
        e.name = name;
        e.size = size;
        e.finished = c.whole ? 1 : 0;
        report(" zt_writer index did not list data file " + name
            + "; taken in: " + std::to_string(c.records) + " records to upload.");
        kept.push_back(std::move(e));
        changed = true;
    }
    if (changed)
        index.replace(std::move(kept));
}

} // namespace Dravon::writer
