#pragma once

#include "ztapi2/base/Bz2Stream.h"
#include "ztapi2/base/InternalApi.h"
#include "ztapi2/writer/Index.h"
#include "ztapi2/writer/StorageFile.h"
#include "ztapi2/writer/ValueRecord.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Dravon::writer
{

// Absent or non-positive counts fall back to limits that keep data rather than refuse it.
constexpr int kDefaultStorageFileQuantity = 100000;
constexpr int kDefaultStorageTimeLimit = 3660;
constexpr int kDefaultSingleFileCapacity = 1024;
constexpr int kDefaultSizeForEachUpload = 10;
// Milliseconds within which stored values reach the disk in a whole stream.
constexpr int kDefaultFlushInterval = 1000;

// What the storage reads of the writer's configuration, read again at each call.
struct StorageSettings {
    std::string location; // "storage_location"
    std::string recordFilename = kDefaultIndexName; // "record_filename"
    int storageCapacity = 0; // "storage_capacity", MiB
    int singleFileCapacity = kDefaultSingleFileCapacity; // "single_file_capacity", MiB
    int storageFileQuantity = -1; // "storage_file_quantity"; <= 0: the default
    int storageTimeLimit = -1; // "storage_time_limit" in days; <= 0: the default
    int sizeForEachUpload = kDefaultSizeForEachUpload; // "size_for_each_upload", MiB

    std::string indexPath() const { return storagePath(location, recordFilename); }
    int fileQuantity() const;
    int timeLimit() const;
    // Bytes at which an open data file is rotated.
    uint64_t fileLimitBytes() const;
    // Whole MiB of stored data at which the storage counts as full.
    int64_t capacityLimitMiB() const;
};

// Today's local date as YYYYMMDD; tests replace it.
using DayClock = std::function<int32_t()>;
ZT_INTERNAL_API int32_t today();

// Where the storage tells of damage and losses: one message, starting with a space. The
// writer's status lines; the library writes nothing on the standard error stream.
using StorageReport = std::function<void(const std::string &)>;

// Appends batches to the current data file and rotates and removes files. The folder and the
// files it makes are readable by their owner only.
class ZT_INTERNAL_API StorageWriter
{
public:
    using SettingsSource = std::function<StorageSettings()>;

    StorageWriter(SettingsSource settings, DayClock clock, StorageReport report);
    // Finishes the open file.
    ~StorageWriter();
    StorageWriter(const StorageWriter &) = delete;
    StorageWriter &operator=(const StorageWriter &) = delete;

    void loadIndexOnce();
    // 0 stored, -1 refused (no room, a removal that failed, a file not created, a failed write).
    int write(const ValueRecord *records, size_t count);
    int write(const std::vector<ValueRecord> &batch) { return write(batch.data(), batch.size()); }
    // Ends the compressed stream of what was written since the last flush and puts it on the
    // disk, so that a process killed afterwards loses none of it; 0 or -1.
    int flush();
    // Finishes and closes the open file, saves the index and forgets it; 0 or -1.
    int closeFile();
    // Records that an earlier write() took and that then did not reach the disk (a stream cut
    // off after a failed write, a file deleted while open), since the last call.
    uint64_t takeLost();
    std::string currentFileName() const { return currentName_; }
    const RecordIndex &index() const { return index_; }
    size_t pendingCount() const { return pendingCount_; }

private:
    int append(const ValueRecord *records, size_t count);
    int compressBlock(const unsigned char *bytes, size_t size);
    int writeOutput();
    // Lists the size up to the last whole stream as the open file's size.
    void listGoodSize();
    // Cuts the file back to its last whole stream; the records of the cut one are lost. -1.
    int dropStream();
    int endStream();
    int finishFile();
    bool prepareFolder();
    void abandonFile();
    bool overCapacity() const;
    void pruneMissing();
    bool removeOldest();
    int removeOldestDay();

    SettingsSource settingsSource_;
    StorageSettings settings_;
    DayClock clock_;
    StorageReport report_;
    RecordIndex index_;
    int fd_ = -1;
    std::string path_;
    uint64_t fileSize_ = 0; // bytes written to the open file
    uint64_t goodSize_ = 0; // where its last whole stream ends
    bool broken_ = false; // it ends in a stream that could not be cut off
    uint64_t streamRecords_ = 0; // records taken into the stream not yet on the disk whole
    uint64_t lost_ = 0;
    std::unique_ptr<BzCompress, void (*)(BzCompress *)> compressor_;
    std::string currentName_;
    unsigned char pending_[10 * kValueRecordSize] = {};
    size_t pendingCount_ = 0;
    int32_t notedDay_ = 0;
    bool indexLoaded_ = false;
    // Records went into the stream since it was last ended.
    bool dirty_ = false;
    // The folder's change time when listed files were last looked for.
    timespec prunedFolder_ {};
    bool prunedFolderKnown_ = false;
};

// Hands stored records back for the history upload, file by file and resumably.
class ZT_INTERNAL_API StorageReader
{
public:
    using SettingsSource = std::function<StorageSettings()>;

    StorageReader(SettingsSource settings, StorageReport report);
    StorageReader(const StorageReader &) = delete;
    StorageReader &operator=(const StorageReader &) = delete;

    void loadIndexOnce();
    // The next records to upload; empty when there is nothing at this step. Until commit() the
    // same batch comes back. When no file is left to upload, the files marked uploaded are read
    // once more, one at a time, for records past their location.
    const std::vector<ValueRecord> &readNext();
    void commit();
    void close();
    // True when the last readNext() found nothing left to upload or to look through.
    bool idle() const { return idle_; }
    std::string currentFileName() const { return currentName_; }
    const RecordIndex &index() const { return index_; }

private:
    // How many records a data file held when it was last read through, and which file that was.
    struct Counted {
        uint64_t records = 0;
        uint64_t size = 0, inode = 0;
        int64_t modifiedNs = 0;
    };
    void endOfFile();
    // The first uploaded entry whose file is not known to hold no records past its location.
    DataFileEntry nextToRecheck() const;
    bool countedFor(const std::string &folder, const std::string &name, Counted &counted) const;
    void rememberCount(const std::string &name, uint64_t records);
    // A recheck found records past the location: they go up from there, as for any entry.
    void recordsPastLocation();

    SettingsSource settingsSource_;
    StorageReport report_;
    RecordIndex index_;
    StoredFile file_;
    std::vector<ValueRecord> batch_;
    std::string currentName_;
    uint64_t recordsRead_ = 0;
    // Records of the open file to pass over before handing out, when resuming.
    uint64_t resumeAt_ = 0;
    bool pending_ = false;
    bool resume_ = false;
    // The file is read to its end: the next commit marks it uploaded.
    bool readToEnd_ = false;
    bool indexLoaded_ = false;
    // The open file's entry says uploaded: it is read for records past its location.
    bool rechecking_ = false;
    // Every uploaded entry of the loaded index was looked through: until the index is loaded
    // again only this reader changes it, and what it marks uploaded it has counted, so the
    // idle steps of the writer's thread need not look at each file again.
    bool rechecked_ = false;
    bool idle_ = false;
    // Files read through in this process, by name. The writer never appends to an uploaded file,
    // so each needs reading through once.
    std::map<std::string, Counted> counted_;
};

} // namespace Dravon::writer
