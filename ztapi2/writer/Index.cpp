/*
 * Keeps the list of the writer's data files (name, size, location, finished and uploaded flags) as
 * a JSON index file, along with the file-system helpers it needs. load reads the index and gives
 * up only one entry for a single refused value. loadOrRebuild falls back to listing the data files
 * in the index's folder. Every change is saved at once through write, which fills a fresh
 * temporary and renames it over the index; when the disk is full, a reserve file is removed to
 * make room. Entries stay sorted by name, and files are opened without following links and used
 * only when they are regular files with one name.
 */
#include "ztapi2/writer/Index.h"

#include "ztapi2/base/FileSystem.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravon::writer
{

std::string storagePath(const std::string &folder, const std::string &name)
{
    // An empty folder yields the bare name, which is then relative to the current folder; a
    // trailing slash is not doubled.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string dataFileName(int32_t day, int32_t sequence)
{
    char text[64];
    // Day and sequence are zero-padded to 8 and 6 digits: day 123, sequence 7 gives
    // zt_writer.00000123.000007.data. Wider values are not cut, and the longer name then fails
    // isDataFileName's fixed length.
    std::snprintf(text, sizeof text, "zt_writer.%08d.%06d.data", day, sequence);
    return text;
}

std::string dataFileDate(const std::string &name)
{
    // The eight characters after the first dot, without a digit check; empty when fewer than eight
    // follow it.
    const size_t dot = name.find('.');
    if (dot == std::string::npos || name.size() < dot + 9)
        return {};
    return name.substr(dot + 1, 8);
}

int32_t dataFileSequence(const std::string &name)
{
    const size_t first = name.find('.');
    const size_t second = first == std::string::npos ? first : name.find('.', first + 1);
    const size_t third = second == std::string::npos ? second : name.find('.', second + 1);
    // The sequence lies between the second and third dots and must be 1 to 9 digits, so at most
    // 999999999 and within int32. Any non-digit gives -1.
    if (third == std::string::npos || third == second + 1 || third - second - 1 > 9)
        return -1;
    int32_t value = 0;
    for (size_t i = second + 1; i < third; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

bool isSafeFileName(const std::string &name)
{
    // An index entry's name must pass this before it is joined to the folder, so that it names an
    // entry directly inside that folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool isDataFileName(const std::string &name)
{
    static const std::string head = "zt_writer.", tail = ".data";
    // Exactly the head, eight digits, a dot, six digits and the tail: the form dataFileName gives
    // for values within its padding.
    if (name.size() != head.size() + 8 + 1 + 6 + tail.size()
        || name.compare(0, head.size(), head) != 0
        || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < name.size() - tail.size(); ++i) {
        const bool dot = i == head.size() + 8;
        if (dot ? name[i] != '.' : (name[i] < '0' || name[i] > '9'))
            return false;
    }
    return true;
}

namespace
{

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileKind kindOf(const struct stat &st)
{
    // A regular file with a second hard link counts as Other, like any non-regular file.
    return S_ISREG(st.st_mode) && st.st_nlink == 1 ? FileKind::Regular : FileKind::Other;
}

} // namespace

FileKind fileKind(const std::string &path, uint64_t *size)
{
    struct stat st {
    };
    // lstat looks at the name itself, not at a link's target. A missing file or path part is
    // Missing, and any other failure is Unknown; size is set only when lstat succeeds.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unknown;
    if (size != nullptr)
        *size = static_cast<uint64_t>(st.st_size);
    return kindOf(st);
}

bool listDataFiles(const std::string &folder, std::map<std::string, FileKind> &out)
{
    out.clear();
    // out is cleared first; false only when the folder cannot be opened. Names not in the
    // data-file form are skipped.
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent *d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (!isDataFileName(name))
            continue;
        FileKind kind
            = d->d_type == DT_REG || d->d_type == DT_UNKNOWN ? FileKind::Unknown : FileKind::Other;
        struct stat st {
        };
        // A regular file may have another name; the look-up must not follow a link either.
        if (kind == FileKind::Unknown
            && ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            kind = kindOf(st);
        out[name] = kind;
    }
    ::closedir(dir);
    return true;
}

std::string whatLiesAt(const std::string &path)
{
    struct stat st {
    };
    // For status lines. lstat is used so that a link is told as a link, not as what it points to.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT
            ? "nothing"
            : std::string("what cannot be looked at (") + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode))
        return "a link";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a pipe";
    if (!S_ISREG(st.st_mode))
        return "a device or socket";
    return st.st_nlink == 1 ? "a file" : "a file with another name too";
}

int openOwnFile(const std::string &path, int flags, bool *foreign)
{
    if (foreign != nullptr)
        *foreign = false;
    // Not blocking, so that a pipe of that name cannot hold the thread; the type is taken from
    // the file opened, so that nothing swapped in after a look-up is used.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // foreign marks a failure caused by what lies at the name: a link (ELOOP under
        // O_NOFOLLOW), a pipe without a reader (ENXIO), a folder, or an existing name when O_EXCL
        // asked for a new file. errno is restored for the caller.
        const int failure = errno;
        if (foreign != nullptr)
            *foreign = failure == ELOOP || failure == ENXIO || failure == EISDIR
                || ((flags & O_EXCL) != 0 && failure == EEXIST);
        errno = failure;
        return -1;
    }
    struct stat st {
    };
    const bool stated = ::fstat(fd, &st) == 0;
    const bool other = stated && kindOf(st) != FileKind::Regular;
    // The opened file itself is checked. A non-regular or multiply linked file is closed with
    // EINVAL and foreign set, while a failed fstat or a failure to clear O_NONBLOCK gives EIO. A
    // returned descriptor is blocking again.
    if (!stated || other || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        if (foreign != nullptr)
            *foreign = other;
        errno = other ? EINVAL : EIO;
        return -1;
    }
    return fd;
}

bool setAside(const std::string &path, std::string *asName)
{
    // Tries path.aside.1 through path.aside.100, moving on only while the candidate name already
    // exists; any other failure stops at once. asName receives the new base name.
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = path + ".aside." + std::to_string(n);
        // Renaming moves the name only: a link or a second name keeps pointing where it did.
        int rc = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot refuse to replace: look first.
            struct stat st {
            };
            if (::lstat(aside.c_str(), &st) == 0)
                continue;
            rc = std::rename(path.c_str(), aside.c_str());
        }
        if (rc == 0) {
            *asName = baseName(aside);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

std::string lineText(std::string text)
{
    // Cut to 40 characters plus "..."; control characters and DEL become spaces, so text read from
    // a file stays on one status line.
    if (text.size() > 40)
        text = text.substr(0, 40) + "...";
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return text;
}

int32_t localDay(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    // Local calendar day as year*10000 + month*100 + day, eight digits for years 1000 to 9999; 0
    // when the time cannot be converted.
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

namespace
{

uint64_t unsignedMember(const Json::Value &v, const char *key)
{
    const Json::Value &m = v[key];
    // Anything not readable as an unsigned 64-bit number, a missing member included, reads as 0;
    // plainCount tells which readings are suspect.
    return m.isUInt64() ? m.asUInt64() : 0;
}

// Written as a whole number: the reader takes 1e12 or 2.0 as integral too.
bool isWholeNumber(const Json::Value &m)
{
    return m.type() == Json::intValue || m.type() == Json::uintValue;
}

int flagMember(const Json::Value &v, const char *key, bool &suspect)
{
    const Json::Value &m = v[key];
    // A missing member reads as 0 with no suspicion, and true/false or a whole 0 or 1 are taken as
    // they are. Anything else, such as 2, 1.0 or a string, reads as 0 and sets suspect.
    if (m.isNull())
        return 0;
    if (m.isBool())
        return m.asBool() ? 1 : 0;
    if (isWholeNumber(m) && m.isUInt64() && m.asUInt64() <= 1)
        return int(m.asUInt64());
    suspect = true;
    return 0;
}

// A count the writer wrote: a whole number without fraction or exponent.
bool plainCount(const Json::Value &v, const char *key)
{
    const Json::Value &m = v[key];
    // A missing member counts as plain, so only a present value that is not a whole unsigned
    // number is suspect.
    return m.isNull() || (isWholeNumber(m) && m.isUInt64());
}

// A member as the index file writes it.
std::string memberText(const Json::Value &m, const std::string &text)
{
    const ptrdiff_t start = m.getOffsetStart(), limit = m.getOffsetLimit();
    // Prefers the member's exact text from the file, through the offsets the reader kept; a value
    // without usable offsets is serialised again instead.
    return lineText(start >= 0 && limit > start && size_t(limit) <= text.size()
            ? text.substr(size_t(start), size_t(limit - start))
            : m.toStyledString());
}

// Values the reader refused one by one, after which it read the text to its end. Each costs a
// parse of the whole text; an index damaged in more places than this is read as unreadable.
constexpr int kMostRefusedValues = 32;

struct RefusedValue {
    // Byte range in the index text, start to limit, of a value the reader refused.
    ptrdiff_t start = 0, limit = 0;
};

// The reader's complaint is about one value (a number out of range, a broken escape), not
// about the shape of the text.
bool refusesOneValue(const std::string &message)
{
    static const std::string number = "is not a number.";
    return (message.size() >= number.size()
               && message.compare(message.size() - number.size(), number.size(), number) == 0)
        || message.find("in string") != std::string::npos
        || message.find("surrogate pair") != std::string::npos;
}

// Parses the text. Where the reader refuses a value, the value is blanked (to 0 or "", the
// text keeping its length, so offsets still point into the original) and the text is read
// again: one bad number then costs its entry, not the whole index.
bool parseIndexText(std::string text, Json::Value &root, std::vector<RefusedValue> &refused)
{
    Json::CharReaderBuilder builder;
    // Comments are not collected, so they do not attach to values.
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (int round = 0;; ++round) {
        std::string errors;
        root = Json::Value();
        if (reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return true;
        if (round == kMostRefusedValues)
            return false;
        // The library's older reader tells where the value it refused lies.
        Json::Reader locate;
        Json::Value ignored;
        // When the older reader accepts the text the newer one refused, there is no single value
        // to blank, and the index counts as unreadable.
        if (locate.parse(text.data(), text.data() + text.size(), ignored, false))
            return false;
        const std::vector<Json::Reader::StructuredError> found = locate.getStructuredErrors();
        if (found.empty() || !refusesOneValue(found.front().message))
            return false;
        const ptrdiff_t start = found.front().offset_start, limit = found.front().offset_limit;
        if (start < 0 || limit <= start || size_t(limit) > text.size())
            return false;
        // A string is blanked to "" and any other value to 0, padded with spaces to the refused
        // length: a refused 25-character number becomes 0 and 24 spaces. A range shorter than its
        // blank cannot be blanked.
        const std::string blank = text[size_t(start)] == '"' ? "\"\"" : "0";
        if (size_t(limit - start) < blank.size())
            return false;
        for (const RefusedValue &r : refused)
            if (r.start == start)
                return false; // blanking it did not help
        text.replace(size_t(start), size_t(limit - start),
            blank + std::string(size_t(limit - start) - blank.size(), ' '));
        refused.push_back({ start, limit });
    }
}

// The member's value is the refused one.
bool refusedAt(const Json::Value &item, const char *key, const RefusedValue &r)
{
    // Matched by start offset, which the blank keeps from the refused value.
    return item.isMember(key) && item[key].getOffsetStart() == r.start;
}

bool byName(const DataFileEntry &a, const DataFileEntry &b)
{
    return a.name < b.name;
}

} // namespace

RecordIndex::RecordIndex(std::string path)
    : path_(std::move(path))
{
}

std::string RecordIndex::toJson() const
{
    Json::Value root; // null without entries
    if (!entries_.empty()) {
        Json::Value files(Json::arrayValue);
        for (const DataFileEntry &e : entries_) {
            Json::Value item(Json::objectValue);
            item["name"] = e.name;
            item["size"] = Json::UInt64(e.size);
            item["location"] = Json::UInt64(e.location);
            // Flags are written as 0 or 1, the form flagMember reads without suspicion.
            item["finished"] = e.finished ? 1 : 0;
            item["uploaded"] = e.uploaded ? 1 : 0;
            files.append(item);
        }
        root["dataFile"] = files;
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, root) + "\n";
}

bool RecordIndex::fromJson(const std::string &text)
{
    // Both lists are cleared first. A null root, or a dataFile member that is missing or null,
    // reads as no entries; a root that is not an object, or a dataFile that is not an array, is
    // unreadable.
    entries_.clear();
    dropped_.clear();
    Json::Value root;
    std::vector<RefusedValue> refused;
    if (!parseIndexText(text, root, refused))
        return false;
    if (root.isNull())
        return true;
    if (!root.isObject())
        return false;
    const Json::Value &files = root["dataFile"];
    if (!files.isArray())
        return files.isNull();
    for (const Json::Value &item : files) {
        std::vector<RefusedValue> inside;
        // Refused values whose start falls within this item's byte range belong to it.
        for (const RefusedValue &r : refused)
            if (r.start >= item.getOffsetStart() && r.start < item.getOffsetLimit())
                inside.push_back(r);
        // The text the file holds at the refused value, at the item's name or anywhere in it.
        const auto refusedText = [&text](const RefusedValue &r) {
            return lineText(text.substr(size_t(r.start), size_t(r.limit - r.start)));
        };
        std::string refusedName;
        for (const RefusedValue &r : inside)
            if (item.isObject() && refusedAt(item, "name", r))
                refusedName = refusedText(r);
        // An item whose name was refused cannot be tied to a file, so it is dropped, showing the
        // refused text.
        if (!refusedName.empty()) {
            dropped_.push_back({ refusedName, "is unreadable" });
            continue;
        }
        // An item that is not an object or lacks a string name is dropped, showing its name member
        // if it has one, else the whole item.
        if (!item.isObject() || !item["name"].isString()) {
            dropped_.push_back(
                { memberText(item.isObject() && item.isMember("name") ? item["name"] : item, text),
                    "names no file of the storage folder" });
            continue;
        }
        DataFileEntry e;
        e.name = item["name"].asString();
        if (!isSafeFileName(e.name)) {
            dropped_.push_back(
                { memberText(item["name"], text), "names no file of the storage folder" });
            continue;
        }
        // A size or location that is present but not a plain count keeps the value read and is
        // marked suspect, with its original text and whether it was numeric.
        e.size = unsignedMember(item, "size");
        e.location = unsignedMember(item, "location");
        e.finished = flagMember(item, "finished", e.stateSuspect);
        e.uploaded = flagMember(item, "uploaded", e.stateSuspect);
        e.sizeSuspect = !plainCount(item, "size");
        if (e.sizeSuspect) {
            e.sizeText = memberText(item["size"], text);
            e.sizeIsNumber = item["size"].isNumeric();
        }
        e.locationSuspect = !plainCount(item, "location");
        if (e.locationSuspect) {
            e.locationText = memberText(item["location"], text);
            e.locationIsNumber = item["location"].isNumeric();
        }
        // A refused value reads as its blank; what it was decides as any suspect value would.
        for (const RefusedValue &r : inside) {
            const std::string was = refusedText(r);
            // A refused value not beginning with a quote was a number.
            const bool number = was.empty() || was[0] != '"';
            if (refusedAt(item, "size", r)) {
                e.size = 0;
                e.sizeSuspect = true;
                e.sizeText = was;
                e.sizeIsNumber = number;
            } else if (refusedAt(item, "location", r)) {
                e.location = 0;
                e.locationSuspect = true;
                e.locationText = was;
                e.locationIsNumber = number;
            } else if (refusedAt(item, "finished", r) || refusedAt(item, "uploaded", r)) {
                e.stateSuspect = true;
            } else if (e.garbled.empty()) {
                e.garbled = was;
            }
        }
        entries_.push_back(std::move(e));
    }
    // A stable sort keeps the file's order among entries of the same name.
    std::stable_sort(entries_.begin(), entries_.end(), byName);
    return true;
}

bool RecordIndex::load()
{
    entries_.clear();
    dropped_.clear();
    unreadable_ = false;
    bool foreign = false;
    const int fd = openOwnFile(path_, O_RDONLY, &foreign);
    if (fd < 0) {
        // Any failure except a missing file marks the index unreadable; found_ records whether it
        // was Foreign, Unreadable or Missing.
        unreadable_ = foreign || errno != ENOENT;
        found_ = foreign  ? IndexFound::Foreign
            : unreadable_ ? IndexFound::Unreadable
                          : IndexFound::Missing;
        return false;
    }
    std::string text;
    char piece[65536];
    for (;;) {
        // Reads to the end of the file, retrying on EINTR. A read error marks the index unreadable
        // even if some text arrived.
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            unreadable_ = n < 0;
            break;
        }
        text.append(piece, size_t(n));
    }
    ::close(fd);
    // Unreadable after a read error or when fromJson rejects the text; otherwise NoEntries or
    // Entries.
    unreadable_ = unreadable_ || !fromJson(text);
    found_ = unreadable_   ? IndexFound::Unreadable
        : entries_.empty() ? IndexFound::NoEntries
                           : IndexFound::Entries;
    return !unreadable_;
}

IndexLoad RecordIndex::loadOrRebuild()
{
    // An index with entries is used as read. Otherwise the folder is listed, and each data file
    // that is a regular file with one name, checked again by its path, becomes an entry with its
    // current size and the other fields at their defaults.
    const bool read = load();
    if (read && !entries_.empty())
        return IndexLoad::Read;
    const std::string folder = os::parentPath(path_);
    std::vector<DataFileEntry> found;
    std::map<std::string, FileKind> listed;
    listDataFiles(folder, listed);
    for (const auto &[name, kind] : listed) {
        // A folder or a link of a data file's name holds no data of this writer.
        DataFileEntry e;
        e.name = name;
        if (kind != FileKind::Regular
            || fileKind(storagePath(folder, name), &e.size) != FileKind::Regular)
            continue;
        found.push_back(std::move(e));
    }
    // Nothing found: Read when the index was read, Empty when it was missing or unreadable.
    if (found.empty())
        return read ? IndexLoad::Read : IndexLoad::Empty;
    std::sort(found.begin(), found.end(), byName);
    entries_ = std::move(found);
    // The rebuilt list clears the unreadable mark, so save may now write it.
    unreadable_ = false;
    return IndexLoad::Rebuilt;
}

int RecordIndex::makeFresh(const std::string &path, int flags) const
{
    // O_CREAT with O_EXCL creates a new file or fails. Only a failure openOwnFile blames on the
    // name leads to clearing it; any other failure returns at once.
    flags |= O_CREAT | O_EXCL;
    bool foreign = false;
    int fd = openOwnFile(path, flags, &foreign);
    if (fd >= 0 || !foreign)
        return fd;
    // A file of the writer's own left by a save cut short goes; anything else under the name
    // (a link above all, which the old way of opening followed out of the folder) is moved aside.
    const std::string what = whatLiesAt(path);
    if (what == "a file") {
        ::unlink(path.c_str());
    } else {
        std::string aside;
        const bool moved = setAside(path, &aside);
        if (report_)
            report_(" zt_writer storage folder held " + what + " under the name " + baseName(path)
                + (moved ? ", not the writer's own file; moved aside as " + aside
                         : ", not the writer's own file; it could not be moved aside")
                + ", nothing it points to read or changed.");
        if (!moved)
            return -1;
    }
    // This second try passes no foreign flag; if the name is taken again, it fails.
    return openOwnFile(path, flags);
}

bool RecordIndex::write(const std::string &text) const
{
    // Writes a fresh temporary beside the index, syncs and closes it, then renames it over the
    // index. On any failure the temporary is removed and errno is put back to its value from
    // before the unlink.
    const std::string temporary = path_ + ".tmp";
    const int fd = makeFresh(temporary, O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t at = 0; ok && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as a failure and ends the loop.
        ok = n > 0;
        at += n > 0 ? size_t(n) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename replaces the name only: a link or a pipe lying there is not followed.
    if (ok && std::rename(temporary.c_str(), path_.c_str()) == 0)
        return true;
    const int failure = errno;
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
}

bool RecordIndex::save() const
{
    // An index that could not be read is not replaced while no entries are known, so a damaged
    // file is not overwritten with an empty list.
    if (path_.empty() || (entries_.empty() && unreadable_))
        return false;
    const std::string text = toJson();
    if (write(text))
        return true;
    if (errno != ENOSPC && errno != EDQUOT)
        return false;
    // On a full disk or quota, the reserve file is removed to free room and the write is tried
    // once more.
    return std::remove(reservePath().c_str()) == 0 && write(text);
}

bool RecordIndex::keepReserve() const
{
    if (path_.empty())
        return false;
    // Room for the index twice over (the temporary copy lives beside the old file), an entry
    // taking well under 256 bytes.
    const off_t want = static_cast<off_t>(std::max<size_t>(65536, 2 * 256 * entries_.size()));
    const std::string reserve = reservePath();
    // Grown only when it is the writer's own: a link there would grow, or make, a file outside.
    bool foreign = false;
    int fd = openOwnFile(reserve, O_RDWR, &foreign);
    // A missing or foreign reserve is replaced by a fresh file; any other open failure gives
    // false.
    if (fd < 0 && (foreign || errno == ENOENT))
        fd = makeFresh(reserve, O_RDWR);
    if (fd < 0)
        return false;
    struct stat st {
    };
    // Space is allocated only when the file is smaller than wanted. When allocation fails, the
    // reserve is removed rather than left part-grown.
    const bool ok
        = (::fstat(fd, &st) == 0 && st.st_size >= want) || ::posix_fallocate(fd, 0, want) == 0;
    ::close(fd);
    if (!ok)
        ::unlink(reserve.c_str());
    return ok;
}

bool RecordIndex::add(const DataFileEntry &entry)
{
    // upper_bound places a duplicate name after the existing ones, keeping the list sorted; the
    // result is save's.
    auto at = std::upper_bound(entries_.begin(), entries_.end(), entry, byName);
    entries_.insert(at, entry);
    return save();
}

bool RecordIndex::update(const std::string &name, const DataFileEntry &entry)
{
    // Copies only the four saved fields into the first entry of that name; an unknown name changes
    // nothing and returns true without saving.
    for (DataFileEntry &e : entries_) {
        if (e.name == name) {
            e.size = entry.size;
            e.location = entry.location;
            e.finished = entry.finished;
            e.uploaded = entry.uploaded;
            return save();
        }
    }
    return true;
}

bool RecordIndex::remove(const std::string &name)
{
    // Removes only the first entry of that name; an unknown name returns true without saving.
    auto at = std::find_if(entries_.begin(), entries_.end(),
        [&name](const DataFileEntry &e) { return e.name == name; });
    if (at == entries_.end())
        return true;
    entries_.erase(at);
    return save();
}

bool RecordIndex::removeAll(const std::vector<std::string> &names)
{
    const size_t before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                       [&names](const DataFileEntry &e) {
                           return std::find(names.begin(), names.end(), e.name) != names.end();
                       }),
        entries_.end());
    // Saves only when something was removed.
    return entries_.size() == before || save();
}

bool RecordIndex::replace(std::vector<DataFileEntry> entries)
{
    entries_ = std::move(entries);
    std::stable_sort(entries_.begin(), entries_.end(), byName);
    return save();
}

DataFileEntry RecordIndex::popFront(bool *saved)
{
    DataFileEntry front;
    bool ok = true;
    // The entry leaves the list in memory even when the save fails; an empty list gives a default
    // entry with *saved true.
    if (!entries_.empty()) {
        front = entries_.front();
        entries_.erase(entries_.begin());
        ok = save();
    }
    if (saved != nullptr)
        *saved = ok;
    return front;
}

DataFileEntry RecordIndex::find(const std::string &name) const
{
    for (const DataFileEntry &e : entries_)
        if (e.name == name)
            return e;
    // Not found gives a default-constructed entry.
    return {};
}

DataFileEntry RecordIndex::first() const
{
    return entries_.empty() ? DataFileEntry {} : entries_.front();
}

DataFileEntry RecordIndex::firstNotUploaded() const
{
    // The first entry in name order not yet uploaded, or a default entry when all are.
    for (const DataFileEntry &e : entries_)
        if (!e.uploaded)
            return e;
    return {};
}

} // namespace Dravon::writer
