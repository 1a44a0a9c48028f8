#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Dravon::writer
{

struct DataFileEntry {
    std::string name; // file name in the storage folder; empty for "no entry"
    uint64_t size = 0; // compressed bytes written so far
    uint64_t location = 0; // records already uploaded
    int finished = 0;
    int uploaded = 0;
    // Read from an index whose values were not what the writer writes: a state other than 0
    // or 1, a size or location that is no whole number. Not saved; the storage re-derives them.
    bool stateSuspect = false;
    bool sizeSuspect = false;
    bool locationSuspect = false;
    // A suspect size or location as the index file holds it ("x", -5, 20000.0), and whether it
    // is a number at all.
    std::string sizeText {};
    std::string locationText {};
    bool sizeIsNumber = false;
    bool locationIsNumber = false;
    // Text of the entry the JSON reader could not take (a number out of range, a broken escape)
    // where it holds no known member's value; how far the upload went is then unknown.
    std::string garbled {};
};

constexpr const char *kDefaultIndexName = "zt.writer.json";

// Folder and name joined with one '/'.
ZT_INTERNAL_API std::string storagePath(const std::string &folder, const std::string &name);
// "zt_writer." + YYYYMMDD + "." + six-digit sequence + ".data".
ZT_INTERNAL_API std::string dataFileName(int32_t day, int32_t sequence);
// The eight characters after the first '.'; empty when the name is shorter.
ZT_INTERNAL_API std::string dataFileDate(const std::string &name);
// The number between the second and third '.'; -1 when there is none.
ZT_INTERNAL_API int32_t dataFileSequence(const std::string &name);
// A name that stays inside the storage folder: not empty, no '/', not "." or "..".
ZT_INTERNAL_API bool isSafeFileName(const std::string &name);
// A name as dataFileName() makes them.
ZT_INTERNAL_API bool isDataFileName(const std::string &name);
// What lies at a path, the last component not followed when it is a link. Only a regular file
// with no other name is Regular: a hard link may share its data with a file outside the folder.
enum class FileKind { Missing, Regular, Other, Unknown };
// A regular file's size goes to *size.
ZT_INTERNAL_API FileKind fileKind(const std::string &path, uint64_t *size = nullptr);
// The names of a folder that isDataFileName() accepts, with what each is, from one listing: a
// folder or a link is told from a data file without touching it. False when it cannot be read.
ZT_INTERNAL_API bool listDataFiles(const std::string &folder, std::map<std::string, FileKind> &out);
// What lies at a path, for a status line: "a link", "a pipe", "a file with another name too"...
ZT_INTERNAL_API std::string whatLiesAt(const std::string &path);
// Opens a file of the writer's own, never following a link nor waiting on a pipe: the file
// opened must be regular with no other name, else -1 with *foreign set (also for an existing
// name under O_CREAT | O_EXCL). The descriptor is blocking and closed on exec.
ZT_INTERNAL_API int openOwnFile(const std::string &path, int flags, bool *foreign = nullptr);
// Moves what lies at a path aside under a free name beside it ("<name>.aside.<n>"), touching
// nothing it points to; false when it could not. The new name goes to *asName.
ZT_INTERNAL_API bool setAside(const std::string &path, std::string *asName);
// A text from a file put on one status line: control characters as spaces, at most 40 bytes.
ZT_INTERNAL_API std::string lineText(std::string text);
// Local calendar day of a time as YYYYMMDD.
ZT_INTERNAL_API int32_t localDay(int64_t seconds);

enum class IndexLoad { Read, Rebuilt, Empty };
// What load() found in the index file. Foreign: something that is not the writer's own file
// lies under its name (a link, a pipe, a folder, a file with another name); nothing was read.
enum class IndexFound { Missing, Unreadable, Foreign, NoEntries, Entries };

// An entry of the index text left out, as the text writes it, and why.
struct DroppedEntry {
    std::string text;
    std::string why; // "names no file of the storage folder", "is unreadable"
};

// Where the index tells what it set aside to save itself.
using IndexReport = std::function<void(const std::string &)>;

// The JSON index of a storage folder, kept sorted by name (oldest first). Every change rewrites
// the file through a temporary file and a rename, so a reader never sees half an index. Files
// are made readable by their owner only.
class ZT_INTERNAL_API RecordIndex
{
public:
    explicit RecordIndex(std::string path = {});

    void setPath(const std::string &path) { path_ = path; }
    void setReport(IndexReport report) { report_ = std::move(report); }
    const std::string &path() const { return path_; }

    // A missing, unreadable or invalid file gives an empty list (and false). Entries without a
    // usable name are left out.
    bool load();
    // As load(), but an index that is missing, unreadable or empty while data files lie in its
    // folder is replaced in memory by those files, none of them uploaded: uploading some values
    // twice beats orphaning them all. An unreadable index that nothing replaced is never
    // overwritten with an empty list.
    IndexLoad loadOrRebuild();
    IndexFound found() const { return found_; }
    // False when the file could not be replaced; the previous file is then left as it was. A
    // full disk gives up the reserve (below) to save the index.
    bool save() const;
    // Keeps a preallocated file beside the index whose room a save on a full disk may use, so
    // that how far the upload went is never lost to a full disk. False when there is no room.
    bool keepReserve() const;
    std::string reservePath() const { return path_ + ".reserve"; }
    void forget() { entries_.clear(); }

    bool add(const DataFileEntry &entry);
    bool update(const std::string &name, const DataFileEntry &entry);
    bool remove(const std::string &name);
    // Removes every entry named, with one save; true when nothing was to be removed.
    bool removeAll(const std::vector<std::string> &names);
    // Replaces the list (kept sorted) and saves.
    bool replace(std::vector<DataFileEntry> entries);
    // The removed first entry; an empty entry when the list is empty. Saves.
    DataFileEntry popFront(bool *saved = nullptr);

    DataFileEntry find(const std::string &name) const;
    DataFileEntry first() const;
    DataFileEntry firstNotUploaded() const;

    const std::vector<DataFileEntry> &entries() const { return entries_; }
    size_t count() const { return entries_.size(); }

    // The text that save() writes: null without entries, else {"dataFile": [...]}.
    std::string toJson() const;
    // Replaces the list; false (list empty) when the text is no index. A value the JSON reader
    // refuses (a number out of range, a broken escape) costs only its own entry or member.
    bool fromJson(const std::string &text);
    // Elements of the last text read that name no file of the folder (a path, a name that is
    // not text, a name the reader could not take): each as the text writes it and why; left out.
    const std::vector<DroppedEntry> &dropped() const { return dropped_; }

private:
    bool write(const std::string &text) const;
    // Opens a fresh file of the name: a leftover of the writer's own goes, anything else is set
    // aside with one line. -1 when no fresh file could be made.
    int makeFresh(const std::string &path, int flags) const;

    std::string path_;
    IndexReport report_;
    std::vector<DataFileEntry> entries_;
    std::vector<DroppedEntry> dropped_;
    bool unreadable_ = false;
    IndexFound found_ = IndexFound::Missing;
};

} // namespace Dravon::writer
