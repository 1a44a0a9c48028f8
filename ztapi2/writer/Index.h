#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstdint>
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
// Local calendar day of a time as YYYYMMDD.
ZT_INTERNAL_API int32_t localDay(int64_t seconds);

// The JSON index of a storage folder, kept sorted by name (oldest first). Every change rewrites
// the file through a temporary file and a rename, so a reader never sees half an index.
class ZT_INTERNAL_API RecordIndex
{
public:
    explicit RecordIndex(std::string path = {});

    void setPath(const std::string &path) { path_ = path; }
    const std::string &path() const { return path_; }

    // A missing, unreadable or invalid file gives an empty list (and false). Entries without a
    // usable name are left out.
    bool load();
    // False when the file could not be replaced; the previous file is then left as it was.
    bool save() const;
    void forget() { entries_.clear(); }

    bool add(const DataFileEntry &entry);
    bool update(const std::string &name, const DataFileEntry &entry);
    bool remove(const std::string &name);
    // The removed first entry; an empty entry when the list is empty. Saves.
    DataFileEntry popFront(bool *saved = nullptr);

    DataFileEntry find(const std::string &name) const;
    DataFileEntry first() const;
    DataFileEntry firstNotUploaded() const;

    const std::vector<DataFileEntry> &entries() const { return entries_; }
    size_t count() const { return entries_.size(); }

    // The text that save() writes: null without entries, else {"dataFile": [...]}.
    std::string toJson() const;
    // Replaces the list; false (list empty) when the text is no index.
    bool fromJson(const std::string &text);

private:
    std::string path_;
    std::vector<DataFileEntry> entries_;
};

} // namespace Dravon::writer
