#include "ztapi2/writer/Index.h"

#include "ztapi2/base/FileSystem.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravon::writer
{

std::string storagePath(const std::string &folder, const std::string &name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string dataFileName(int32_t day, int32_t sequence)
{
    char text[64];
    std::snprintf(text, sizeof text, "zt_writer.%08d.%06d.data", day, sequence);
    return text;
}

std::string dataFileDate(const std::string &name)
{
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
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool isDataFileName(const std::string &name)
{
    static const std::string head = "zt_writer.", tail = ".data";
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

int32_t localDay(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

namespace
{

uint64_t unsignedMember(const Json::Value &v, const char *key)
{
    const Json::Value &m = v[key];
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
    return m.isNull() || (isWholeNumber(m) && m.isUInt64());
}

// A member as the index file writes it, on one line and not too long for a status line.
std::string memberText(const Json::Value &m, const std::string &text)
{
    const ptrdiff_t start = m.getOffsetStart(), limit = m.getOffsetLimit();
    std::string out = start >= 0 && limit > start && size_t(limit) <= text.size()
        ? text.substr(size_t(start), size_t(limit - start))
        : m.toStyledString();
    if (out.size() > 40)
        out = out.substr(0, 40) + "...";
    for (char &c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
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
    entries_.clear();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return false;
    if (root.isNull())
        return true;
    if (!root.isObject())
        return false;
    const Json::Value &files = root["dataFile"];
    if (!files.isArray())
        return files.isNull();
    for (const Json::Value &item : files) {
        if (!item.isObject() || !item["name"].isString())
            continue;
        DataFileEntry e;
        e.name = item["name"].asString();
        if (!isSafeFileName(e.name))
            continue;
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
        entries_.push_back(std::move(e));
    }
    std::stable_sort(entries_.begin(), entries_.end(), byName);
    return true;
}

bool RecordIndex::load()
{
    entries_.clear();
    unreadable_ = false;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        unreadable_ = errno != ENOENT;
        found_ = unreadable_ ? IndexFound::Unreadable : IndexFound::Missing;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    unreadable_ = in.bad() || !fromJson(text.str());
    found_ = unreadable_   ? IndexFound::Unreadable
        : entries_.empty() ? IndexFound::NoEntries
                           : IndexFound::Entries;
    return !unreadable_;
}

IndexLoad RecordIndex::loadOrRebuild()
{
    const bool read = load();
    if (read && !entries_.empty())
        return IndexLoad::Read;
    const std::string folder = os::parentPath(path_);
    std::vector<DataFileEntry> found;
    os::DirIterator listing;
    if (listing.open(folder)) {
        for (; !listing.atEnd(); listing.next()) {
            if (!isDataFileName(listing.name()))
                continue;
            os::FileInfo info(os::joinPath(folder, listing.name()));
            DataFileEntry e;
            e.name = listing.name();
            e.size = info.stat() ? static_cast<uint64_t>(info.size()) : 0;
            found.push_back(std::move(e));
        }
    }
    if (found.empty())
        return read ? IndexLoad::Read : IndexLoad::Empty;
    std::sort(found.begin(), found.end(), byName);
    entries_ = std::move(found);
    unreadable_ = false;
    return IndexLoad::Rebuilt;
}

bool RecordIndex::write(const std::string &text) const
{
    const std::string temporary = path_ + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t at = 0; ok && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        at += n > 0 ? size_t(n) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path_.c_str()) == 0)
        return true;
    const int failure = errno;
    std::remove(temporary.c_str());
    errno = failure;
    return false;
}

bool RecordIndex::save() const
{
    if (path_.empty() || (entries_.empty() && unreadable_))
        return false;
    const std::string text = toJson();
    if (write(text))
        return true;
    if (errno != ENOSPC && errno != EDQUOT)
        return false;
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
    struct stat st {
    };
    if (::stat(reserve.c_str(), &st) == 0 && st.st_size >= want)
        return true;
    const int fd = ::open(reserve.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::posix_fallocate(fd, 0, want) == 0;
    ::close(fd);
    if (!ok)
        std::remove(reserve.c_str());
    return ok;
}

bool RecordIndex::add(const DataFileEntry &entry)
{
    auto at = std::upper_bound(entries_.begin(), entries_.end(), entry, byName);
    entries_.insert(at, entry);
    return save();
}

bool RecordIndex::update(const std::string &name, const DataFileEntry &entry)
{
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
    return {};
}

DataFileEntry RecordIndex::first() const
{
    return entries_.empty() ? DataFileEntry {} : entries_.front();
}

DataFileEntry RecordIndex::firstNotUploaded() const
{
    for (const DataFileEntry &e : entries_)
        if (!e.uploaded)
            return e;
    return {};
}

} // namespace Dravon::writer
