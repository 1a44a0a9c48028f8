#include "ztapi2/writer/Storage.h"

#include "ztapi2/base/FileSystem.h"
#include "ztapi2/writer/IndexCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravon::writer
{

namespace
{

constexpr uint64_t kMiB = 1048576;
constexpr size_t kBlockRecords = 10;

void loadIndex(RecordIndex &index, const StorageReport &report)
{
    IndexLoad load = index.loadOrRebuild();
    if (index.found() == IndexFound::Foreign) {
        // Read, it could hold the thread (a pipe) or be another file's text (a link, a second
        // name); replaced by a save, a folder would refuse every save.
        std::string aside;
        const std::string what = whatLiesAt(index.path());
        const bool moved = setAside(index.path(), &aside);
        report(" zt_writer index " + index.path() + " is " + what
            + ", not the writer's own file; nothing of it read, "
            + (moved ? "moved aside as " + aside : "it could not be moved aside") + ".");
        if (moved)
            load = index.loadOrRebuild();
    }
    if (load == IndexLoad::Rebuilt) {
        const IndexFound found = index.found();
        report(" zt_writer index " + index.path()
            + (found == IndexFound::Missing          ? " missing"
                    : found == IndexFound::NoEntries ? " lists no data file (an empty list)"
                                                     : " unreadable or not an index")
            + ", rebuilt from " + std::to_string(index.count()) + " data files.");
        index.save();
    }
    checkIndexAgainstFolder(index, report);
}

} // namespace

int StorageSettings::fileQuantity() const
{
    return storageFileQuantity > 0 ? storageFileQuantity : kDefaultStorageFileQuantity;
}

int StorageSettings::timeLimit() const
{
    return storageTimeLimit > 0 ? storageTimeLimit : kDefaultStorageTimeLimit;
}

uint64_t StorageSettings::fileLimitBytes() const
{
    const int capacity = singleFileCapacity >= 2 && singleFileCapacity <= 2048
        ? singleFileCapacity
        : kDefaultSingleFileCapacity;
    return static_cast<uint64_t>(capacity - 1) * kMiB;
}

int64_t StorageSettings::capacityLimitMiB() const
{
    // Ten MiB are kept in reserve; a capacity too small for that still bounds the folder.
    return std::max<int64_t>(static_cast<int64_t>(storageCapacity) - 10, 1);
}

int32_t today()
{
    return localDay(static_cast<int64_t>(std::time(nullptr)));
}

StorageWriter::StorageWriter(SettingsSource settings, DayClock clock, StorageReport report)
    : settingsSource_(std::move(settings))
    , settings_(settingsSource_())
    , clock_(std::move(clock))
    , report_(std::move(report))
    , index_(settings_.indexPath())
    , compressor_(newBzCompress(), [](BzCompress *c) { deleteStream(c); })
    , notedDay_(clock_())
{
    index_.setReport(report_);
    if (compressor_)
        compressor_->init(5);
}

StorageWriter::~StorageWriter()
{
    closeFile();
}

void StorageWriter::loadIndexOnce()
{
    if (indexLoaded_)
        return;
    loadIndex(index_, report_);
    indexLoaded_ = true;
}

int StorageWriter::writeOutput()
{
    if (compressor_->empty())
        return 0;
    const unsigned char *data = compressor_->data();
    const size_t size = compressor_->size();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    compressor_->clear();
    fileSize_ += done;
    return done < size ? -1 : 0;
}

void StorageWriter::listGoodSize()
{
    // Only where a stream ends, so that the check at load can tell an unfinished file's entry
    // by its size. An index that cannot be saved now lists fewer bytes, which a later save or
    // the check at load puts right.
    DataFileEntry entry = index_.find(currentName_);
    entry.size = goodSize_;
    entry.finished = 0;
    index_.update(currentName_, entry);
}

int StorageWriter::compressBlock(const unsigned char *bytes, size_t size)
{
    compressor_->clear();
    compressor_->push(bytes, size);
    return writeOutput();
}

int StorageWriter::dropStream()
{
    lost_ += streamRecords_;
    streamRecords_ = 0;
    pendingCount_ = 0;
    dirty_ = false;
    compressor_->restart(5);
    // Cut back to the last whole stream: the file then holds only what can be read back, and
    // its listed size only bytes that reached the disk. The index goes first, so that it never
    // lists more than the file holds, whenever the process ends.
    listGoodSize();
    DataFileEntry entry = index_.find(currentName_);
    if (::ftruncate(fd_, static_cast<off_t>(goodSize_)) == 0
        && ::lseek(fd_, static_cast<off_t>(goodSize_), SEEK_SET) >= 0) {
        fileSize_ = goodSize_;
    } else {
        broken_ = true;
        entry.size = fileSize_;
        index_.update(currentName_, entry);
    }
    return -1;
}

int StorageWriter::append(const ValueRecord *records, size_t count)
{
    dirty_ = dirty_ || count > 0;
    if (count + pendingCount_ < kBlockRecords) {
        for (size_t i = 0; i < count; ++i)
            encodeValueRecord(records[i], pending_ + (pendingCount_ + i) * kValueRecordSize);
        pendingCount_ += count;
        streamRecords_ += count;
        return 0;
    }
    size_t used = 0;
    if (pendingCount_ > 0) {
        for (; pendingCount_ < kBlockRecords; ++pendingCount_, ++used)
            encodeValueRecord(records[used], pending_ + pendingCount_ * kValueRecordSize);
        pendingCount_ = 0;
        if (compressBlock(pending_, sizeof pending_) != 0)
            return dropStream();
    }
    const size_t whole = (count - used) / kBlockRecords * kBlockRecords;
    if (whole > 0) {
        std::vector<unsigned char> bytes(whole * kValueRecordSize);
        for (size_t i = 0; i < whole; ++i)
            encodeValueRecord(records[used + i], bytes.data() + i * kValueRecordSize);
        if (compressBlock(bytes.data(), bytes.size()) != 0)
            return dropStream();
        used += whole;
    }
    for (; used < count; ++used, ++pendingCount_)
        encodeValueRecord(records[used], pending_ + pendingCount_ * kValueRecordSize);
    streamRecords_ += count;
    return 0;
}

int StorageWriter::endStream()
{
    if (!dirty_)
        return 0;
    if (pendingCount_ > 0 && compressBlock(pending_, pendingCount_ * kValueRecordSize) != 0)
        return dropStream();
    pendingCount_ = 0;
    compressor_->clear();
    compressor_->finish();
    if (writeOutput() != 0 || ::fdatasync(fd_) != 0)
        return dropStream();
    // The next records start a stream of their own in the same file.
    compressor_->restart(5);
    dirty_ = false;
    goodSize_ = fileSize_;
    streamRecords_ = 0;
    listGoodSize();
    return 0;
}

int StorageWriter::flush()
{
    return fd_ < 0 ? 0 : endStream();
}

int StorageWriter::finishFile()
{
    if (fd_ < 0)
        return 0;
    int rc = endStream();
    if (::close(fd_) != 0)
        rc = -1;
    fd_ = -1;
    // A stream that did not reach the disk whole was cut off, unless the cut failed too.
    DataFileEntry entry = index_.find(currentName_);
    entry.finished = broken_ ? 0 : 1;
    if (!index_.update(currentName_, entry))
        rc = -1;
    compressor_->restart(5);
    currentName_.clear();
    path_.clear();
    pendingCount_ = 0;
    dirty_ = false;
    broken_ = false;
    return rc;
}

void StorageWriter::abandonFile()
{
    lost_ += streamRecords_;
    streamRecords_ = 0;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (compressor_)
        compressor_->restart(5);
    currentName_.clear();
    path_.clear();
    pendingCount_ = 0;
    dirty_ = false;
    broken_ = false;
}

uint64_t StorageWriter::takeLost()
{
    const uint64_t lost = lost_;
    lost_ = 0;
    return lost;
}

bool StorageWriter::prepareFolder()
{
    os::FileInfo folder(settings_.location);
    if (!settings_.location.empty() && !(folder.stat() && folder.isDirectory())) {
        if (!os::makeDirectories(folder))
            return false;
        ::chmod(settings_.location.c_str(), 0700);
    }
    return index_.keepReserve();
}

int StorageWriter::closeFile()
{
    if (!indexLoaded_)
        return 0;
    int rc = finishFile();
    if (!index_.save())
        rc = -1;
    index_.forget();
    indexLoaded_ = false;
    return rc;
}

bool StorageWriter::overCapacity() const
{
    uint64_t total = 0;
    for (const DataFileEntry &e : index_.entries()) {
        // The open file's stream not yet ended is on the disk but not listed.
        const uint64_t size = e.name == currentName_ ? std::max(e.size, fileSize_) : e.size;
        total = total + size < total ? UINT64_MAX : total + size; // sizes come from a file
    }
    return static_cast<int64_t>(total / kMiB) >= settings_.capacityLimitMiB();
}

void StorageWriter::pruneMissing()
{
    // Deleting a file changes its folder. Looking at every listed file on every batch would
    // make storing slower the longer the index grows, until values wait in memory.
    struct stat folder {
    };
    const bool known
        = ::stat(settings_.location.empty() ? "." : settings_.location.c_str(), &folder) == 0;
    if (known && prunedFolderKnown_ && folder.st_mtim.tv_sec == prunedFolder_.tv_sec
        && folder.st_mtim.tv_nsec == prunedFolder_.tv_nsec)
        return;
    prunedFolderKnown_ = known;
    prunedFolder_ = folder.st_mtim;
    std::vector<std::string> missing;
    std::map<std::string, FileKind> kinds;
    const bool listed = listDataFiles(settings_.location, kinds);
    for (const DataFileEntry &e : index_.entries()) {
        const auto at = kinds.find(e.name);
        const FileKind kind = !listed ? fileKind(storagePath(settings_.location, e.name))
            : at == kinds.end()       ? FileKind::Missing
                                      : at->second;
        // Replaced by a folder or a link since the index was loaded: not this writer's data.
        if (kind == FileKind::Other)
            report_(" zt_writer index entry " + e.name + kNotOwnFile);
        if (kind == FileKind::Missing || kind == FileKind::Other)
            missing.push_back(e.name);
    }
    for (const std::string &name : missing)
        if (name == currentName_)
            abandonFile();
    index_.removeAll(missing);
}

bool StorageWriter::removeOldest()
{
    const DataFileEntry oldest = index_.first();
    if (oldest.name.empty())
        return true;
    const std::string path = storagePath(settings_.location, oldest.name);
    // Only a file of this writer is removed; a folder, a link or a second name put in its place
    // is left alone and takes no room of the rules.
    if (fileKind(path) == FileKind::Other) {
        bool saved = true;
        index_.popFront(&saved);
        report_(" zt_writer index entry " + oldest.name + kNotOwnFile);
        return saved;
    }
    // The rules keep the newest values; what goes with the oldest file is told, never silent.
    uint64_t unsent = 0;
    if (oldest.uploaded == 0) {
        const uint64_t records = storedRecords(path);
        unsent = records > oldest.location ? records - oldest.location : 0;
    }
    bool saved = true;
    index_.popFront(&saved);
    if (::unlink(path.c_str()) != 0) {
        report_(" zt_writer storage rules could not remove data file " + oldest.name + " ("
            + std::strerror(errno) + "); its entry dropped, the file left on the disk.");
        return false;
    }
    if (unsent > 0)
        report_(" zt_writer storage rules removed data file " + oldest.name
            + " before its upload: " + std::to_string(unsent) + " values dropped.");
    return saved;
}

int StorageWriter::removeOldestDay()
{
    const std::string day = dataFileDate(index_.first().name);
    int rc = 0;
    while (index_.count() > 0 && dataFileDate(index_.first().name) == day)
        if (!removeOldest())
            rc = -1;
    return rc;
}

int StorageWriter::write(const ValueRecord *records, size_t count)
{
    if (!compressor_)
        return -1;
    const StorageSettings fresh = settingsSource_();
    // The folder and the index name stay those of construction, so the index and its files agree.
    const std::string location = settings_.location;
    const std::string recordFilename = settings_.recordFilename;
    settings_ = fresh;
    settings_.location = location;
    settings_.recordFilename = recordFilename;
    loadIndexOnce();
    // Without room for the index a full disk could lose how far the upload went.
    if (!prepareFolder())
        return -1;

    // A file whose failed stream could not be cut off takes no more.
    if (fd_ >= 0 && broken_)
        finishFile();
    if (fd_ >= 0) {
        const int32_t day = clock_();
        if (day != notedDay_) {
            finishFile();
            notedDay_ = day;
        } else if (fileSize_ >= settings_.fileLimitBytes()) {
            finishFile();
        } else {
            pruneMissing();
            if (fd_ >= 0 && overCapacity())
                finishFile();
        }
        if (fd_ >= 0)
            return append(records, count);
    }

    pruneMissing();
    const size_t quantity = static_cast<size_t>(settings_.fileQuantity());
    int rc = 0;
    if (index_.count() >= quantity) {
        for (size_t surplus = index_.count() - quantity + 1; surplus > 0; --surplus)
            if (!removeOldest())
                rc = -1;
    }
    if (overCapacity() && !removeOldest())
        rc = -1;
    if (rc != 0 || index_.count() >= quantity || overCapacity())
        return -1;

    const int32_t day = clock_();
    char dayText[16];
    std::snprintf(dayText, sizeof dayText, "%08d", day);
    int32_t sequence = 0;
    std::set<std::string> days;
    for (const DataFileEntry &e : index_.entries()) {
        const std::string date = dataFileDate(e.name);
        days.insert(date);
        if (date == dayText)
            sequence = std::max(sequence, dataFileSequence(e.name) + 1);
    }
    if (sequence > 999999)
        return -1;
    days.insert(dayText);
    if (days.size() > static_cast<size_t>(settings_.timeLimit()) && removeOldestDay() != 0)
        return -1;

    // The file is made fresh: whatever lies under the name (a folder, a link, a pipe, a second
    // name of a file outside, a file that appeared since the index was loaded) is left alone
    // and the name after it taken, so that storing goes on and nothing of it is truncated or
    // written.
    std::string name;
    for (;; ++sequence) {
        if (sequence > 999999)
            return -1;
        name = dataFileName(day, sequence);
        path_ = storagePath(settings_.location, name);
        bool foreign = false;
        fd_ = openOwnFile(path_, O_WRONLY | O_CREAT | O_EXCL, &foreign);
        if (fd_ >= 0 || !foreign)
            break;
        report_(" zt_writer storage folder holds " + whatLiesAt(path_) + " under the name " + name
            + ", not the writer's own file; left untouched, the next name taken.");
    }
    if (fd_ < 0) {
        path_.clear();
        return -1;
    }
    fileSize_ = goodSize_ = 0;
    currentName_ = name;
    DataFileEntry entry;
    entry.name = name;
    if (!index_.add(entry)) {
        // A file the index does not list would never be uploaded.
        abandonFile();
        index_.remove(name);
        ::unlink(storagePath(settings_.location, name).c_str());
        return -1;
    }
    notedDay_ = day;
    if (append(records, count) != 0) {
        abandonFile();
        return -1;
    }
    return 0;
}

StorageReader::StorageReader(SettingsSource settings, StorageReport report)
    : settingsSource_(std::move(settings))
    , report_(std::move(report))
    , index_(settingsSource_().indexPath())
{
    index_.setReport(report_);
}

void StorageReader::loadIndexOnce()
{
    if (indexLoaded_)
        return;
    loadIndex(index_, report_);
    indexLoaded_ = true;
}

void StorageReader::endOfFile()
{
    const std::string path = file_.path();
    file_.finish(batch_);
    if (file_.damaged())
        report_(" zt_writer data file " + path + " damaged: " + std::to_string(file_.damagedParts())
            + " damaged parts skipped, " + std::to_string(file_.recordsOut()) + " records kept.");
    // A resume that reached the end short of its place finds the rest of its records here.
    if (recordsRead_ < resumeAt_) {
        const uint64_t skip = std::min<uint64_t>(resumeAt_ - recordsRead_, batch_.size());
        batch_.erase(batch_.begin(), batch_.begin() + static_cast<ptrdiff_t>(skip));
        recordsRead_ += skip;
    }
    resume_ = false;
    resumeAt_ = 0;
    readToEnd_ = true;
    // The file counts as uploaded once its last records went up, with the count of its records.
    if (!batch_.empty()) {
        if (rechecking_)
            recordsPastLocation();
        pending_ = true;
        recordsRead_ += batch_.size();
    } else if (rechecking_) {
        // The entry told the truth; it stays as it is.
        rememberCount(currentName_, recordsRead_);
        rechecking_ = readToEnd_ = false;
        recordsRead_ = 0;
        currentName_.clear();
    } else {
        commit();
    }
}

bool StorageReader::countedFor(
    const std::string &folder, const std::string &name, Counted &counted) const
{
    const auto at = counted_.find(name);
    if (at == counted_.end())
        return false;
    struct stat st {
    };
    const std::string path = storagePath(folder, name);
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    counted = at->second;
    return counted.size == uint64_t(st.st_size) && counted.inode == uint64_t(st.st_ino)
        && counted.modifiedNs == int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void StorageReader::rememberCount(const std::string &name, uint64_t records)
{
    struct stat st {
    };
    const std::string path = storagePath(settingsSource_().location, name);
    if (::lstat(path.c_str(), &st) != 0) {
        counted_.erase(name);
        return;
    }
    counted_[name] = { records, uint64_t(st.st_size), uint64_t(st.st_ino),
        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

DataFileEntry StorageReader::nextToRecheck() const
{
    // The writer marks a file uploaded only after its last record went up, and never appends
    // to it afterwards: an entry that says uploaded with records past its location is a lie
    // (an index edited by hand, or restored from an older copy), and trusting it would leave
    // those records on the disk, never uploaded, without a word.
    const std::string folder = settingsSource_().location;
    for (const DataFileEntry &e : index_.entries()) {
        if (!e.uploaded)
            continue;
        Counted counted;
        if (!countedFor(folder, e.name, counted) || counted.records > e.location)
            return e;
    }
    return {};
}

void StorageReader::recordsPastLocation()
{
    DataFileEntry entry = index_.find(currentName_);
    report_(" zt_writer index entry " + currentName_
        + " did not match its file: uploaded 1 but records lie past its location "
        + std::to_string(entry.location) + "; re-derived from the file: location "
        + std::to_string(entry.location) + ", finished " + std::to_string(entry.finished)
        + ", uploaded 0.");
    entry.uploaded = 0;
    index_.update(currentName_, entry);
    counted_.erase(currentName_);
    rechecking_ = false;
}

const std::vector<ValueRecord> &StorageReader::readNext()
{
    if (pending_)
        return batch_;
    batch_.clear();
    const StorageSettings settings = settingsSource_();
    loadIndexOnce();

    if (!file_.isOpen()) {
        DataFileEntry entry = index_.firstNotUploaded();
        rechecking_ = entry.name.empty() && !rechecked_;
        if (rechecking_) {
            entry = nextToRecheck();
            rechecked_ = entry.name.empty();
        }
        idle_ = entry.name.empty();
        if (idle_) {
            rechecking_ = false;
            return batch_;
        }
        const std::string path = storagePath(settings.location, entry.name);
        if (!file_.open(path, entry.finished != 0)) {
            // An uploaded file that cannot be read is not looked at again in this process; one
            // that is gone is dropped, else it would be tried again at every step.
            const int failure = errno;
            const std::string what = whatLiesAt(path);
            const bool kept = rechecking_ && what != "nothing";
            report_(" zt_writer data file " + entry.name + " cannot be read ("
                + (what == "a file" ? std::string(std::strerror(failure))
                                    : "the folder holds " + what + " under its name")
                + "); "
                + (kept ? "not looked at again until the writer starts anew."
                        : "its entry dropped, nothing of it read or removed."));
            if (kept)
                rememberCount(entry.name, entry.location);
            else
                index_.remove(entry.name);
            rechecking_ = false;
            return batch_;
        }
        currentName_ = entry.name;
        recordsRead_ = 0;
        resume_ = entry.location != 0;
        resumeAt_ = entry.location;
        readToEnd_ = false;
    }

    if (file_.atEnd()) {
        endOfFile();
        return batch_;
    }

    const int mib = settings.sizeForEachUpload >= 1 && settings.sizeForEachUpload <= 1024
        ? settings.sizeForEachUpload
        : kDefaultSizeForEachUpload;
    const size_t piece = static_cast<size_t>(mib) * kMiB;
    if (resume_) {
        const uint64_t location = index_.find(currentName_).location;
        std::vector<ValueRecord> records;
        for (;;) {
            records.clear();
            file_.readPiece(piece, records);
            if (recordsRead_ + records.size() >= location) {
                batch_.assign(records.begin() + static_cast<ptrdiff_t>(location - recordsRead_),
                    records.end());
                recordsRead_ = location;
                resume_ = false;
                break;
            }
            recordsRead_ += records.size();
            if (file_.atEnd()) {
                resume_ = false;
                break;
            }
            // A file looked through goes a piece per step, like an upload, so that a step of
            // the writer's thread stays short; the next call goes on from here.
            if (rechecking_)
                break;
        }
    } else {
        file_.readPiece(piece, batch_);
    }

    if (!batch_.empty()) {
        if (rechecking_)
            recordsPastLocation();
        pending_ = true;
        recordsRead_ += batch_.size();
    }
    return batch_;
}

void StorageReader::commit()
{
    if (!currentName_.empty()) {
        DataFileEntry entry = index_.find(currentName_);
        entry.location = recordsRead_;
        if (readToEnd_)
            entry.uploaded = 1;
        index_.update(currentName_, entry);
        if (readToEnd_)
            rememberCount(currentName_, recordsRead_);
    }
    if (readToEnd_) {
        readToEnd_ = false;
        recordsRead_ = 0;
        currentName_.clear();
    }
    pending_ = false;
}

void StorageReader::close()
{
    if (!indexLoaded_)
        return;
    file_.close();
    resume_ = false;
    resumeAt_ = 0;
    readToEnd_ = false;
    rechecking_ = rechecked_ = false;
    pending_ = false;
    recordsRead_ = 0;
    currentName_.clear();
    index_.save();
    index_.forget();
    indexLoaded_ = false;
}

} // namespace Dravon::writer
