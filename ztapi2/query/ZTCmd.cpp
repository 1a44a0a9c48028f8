/*
 * Exposes the query commands over a Zeltor connection. Each command checks its arguments, builds
 * one request packet per call (one per object for child lists) and has run() send it and feed the
 * reply to a parser. Ids and values are copied straight into the caller's arrays, while child
 * lists and history come back as a ZTResult holding the parsers. A ZTResult is walked with
 * objSet() to pick an object, a getter for the unit at the cursor, and unitNext() to advance. The
 * commands run inside guarded(), so an exception becomes false, null or -1.
 */
#include "ZTCmd.h"

#include "ztapi2/query/Packet.h"
#include "ztapi2/query/Parser.h"
#include "ztapi2/query/Zeltor.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Dravon::zeltor
{

namespace
{

constexpr int32_t kModeSampled = 0;
constexpr int32_t kModeSpan = 1;
constexpr int32_t kModeStatistics = 15;

// Nothing escapes an exported member: exhausted memory and any other failure become the
// member's failure value.
template <typename R, typename Body> R guarded(R failed, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

bool namesValid(const char **names, int n)
{
    // Zero names with a null array is accepted; otherwise every name must be present and no longer
    // than kMaxNameLength.
    if (n < 0 || (n > 0 && !names))
        return false;
    for (int i = 0; i < n; ++i)
        if (!names[i] || std::strlen(names[i]) > kMaxNameLength)
            return false;
    return true;
}

// Times travel as 32-bit values on the wire, and a long may be wider.
bool fitsWireTime(long t)
{
    return t >= INT32_MIN && t <= INT32_MAX;
}

// True when neither the connection object nor the parser failed.
bool run(Zeltor &z, PacketBase &packet, ParserBase &parser)
{
    // Both errors are checked because transport failures land in the connection while reply
    // failures land in the parser.
    packet.end();
    z.exchange(packet, parser);
    return !z.error().failed() && !parser.error().failed();
}

template <typename Unit, typename Source>
bool selectValues(
    Zeltor *z, const Source *targets, int n, int *times, short *statuses, double *values)
{
    if (!z || !targets || n < 0 || !times || !statuses || !values)
        return false;
    if (n == 0)
        return true;
    ValueSelectPacket<Unit> packet;
    packet.begin(z->framed());
    for (int i = 0; i < n; ++i)
        packet.add(Unit { targets[i] });
    ValueSelectParse parser;
    if (!run(*z, packet, parser))
        return false;
    // Without a reply nothing was received, so the output arrays are left untouched and the call
    // succeeds.
    if (!z->expectsReply())
        return true;
    const auto &units = parser.units();
    const size_t arrived = std::min(units.size(), size_t(n));
    for (size_t i = 0; i < arrived; ++i) {
        const ValueUnit &u = units[i];
        // A failed unit stops the copy, but slots before it have already been written.
        if (u.error != kUnitNoError)
            return false;
        times[i] = u.time;
        statuses[i] = short(u.status);
        values[i] = u.value;
    }
    // As for ids: the values that arrived are copied, and a short reply is still a failure.
    return arrived == size_t(n);
}

// One request per object, each with its own parser; false at the first that fails.
template <typename Unit, typename Source>
bool selectChildren(
    Zeltor &z, const Source *targets, int n, std::vector<std::shared_ptr<ParserBase>> &parsers)
{
    // Parsers are appended only for successful requests, and callers drop the whole result on
    // false.
    for (int i = 0; i < n; ++i) {
        ValueSelectPacket<Unit> packet(kSubChildIdName);
        packet.begin(z.framed());
        packet.add(Unit { targets[i] });
        auto parser = std::make_shared<ChildSelectParse>();
        if (!run(z, packet, *parser))
            return false;
        parsers.push_back(std::move(parser));
    }
    return true;
}

} // namespace

ZTCmd::ZTCmd(Zeltor *connection)
    : connection_(connection)
{
}

ZTCmd &ZTCmd::operator=(const ZTCmd &other)
{
    // Only the connection pointer is copied, so both commands share one connection.
    connection_ = other.connection_;
    return *this;
}

bool ZTCmd::idSelect(const char **names, int n, int *ids)
{
    return guarded(false, [&] {
        if (!connection_ || !ids || !namesValid(names, n))
            return false;
        if (n == 0)
            return true;
        IDSelectPacket packet;
        packet.begin(connection_->framed());
        for (int i = 0; i < n; ++i)
            packet.add(ZTGlobalName(names[i]));
        IDSelectParse parser;
        if (!run(*connection_, packet, parser))
            return false;
        if (!connection_->expectsReply())
            return true;
        const auto &units = parser.units();
        const size_t arrived = std::min(units.size(), size_t(n));
        for (size_t i = 0; i < arrived; ++i) {
            if (units[i].error != kUnitNoError)
                return false;
            ids[i] = units[i].id;
        }
        // The ids that arrived are copied; a short reply is still a failure, since the caller
        // cannot tell which of its slots were filled.
        return arrived == size_t(n);
    });
}

bool ZTCmd::dyValSelectByID(const int *ids, int n, int *times, short *statuses, double *values)
{
    return guarded(false,
        [&] { return selectValues<ZTGlobalID>(connection_, ids, n, times, statuses, values); });
}

bool ZTCmd::dyValSelectByName(
    const char **names, int n, int *times, short *statuses, double *values)
{
    return guarded(false, [&] {
        return namesValid(names, n)
            && selectValues<ZTGlobalName>(connection_, names, n, times, statuses, values);
    });
}

ZTResult *ZTCmd::childIDNameSelectByID(const int *ids, int n)
{
    return guarded(static_cast<ZTResult *>(nullptr), [&]() -> ZTResult * {
        // A count of 0 or less sends nothing and returns an empty child list.
        if (!connection_ || (n > 0 && !ids))
            return nullptr;
        auto result = std::make_unique<ZTResult>();
        result->kind_ = ZTResult::kChildren;
        if (!selectChildren<ZTGlobalID>(*connection_, ids, n, result->parsers_))
            return nullptr;
        return result.release();
    });
}

ZTResult *ZTCmd::childIDNameSelectByName(const char **names, int n)
{
    return guarded(static_cast<ZTResult *>(nullptr), [&]() -> ZTResult * {
        // A negative count is checked as no names, and selectChildren() then sends nothing.
        if (!connection_ || !namesValid(names, std::max(n, 0)))
            return nullptr;
        auto result = std::make_unique<ZTResult>();
        result->kind_ = ZTResult::kChildren;
        if (!selectChildren<ZTGlobalName>(*connection_, names, n, result->parsers_))
            return nullptr;
        return result.release();
    });
}

ZTResult *ZTCmd::sampleValSelectByID(
    const int *ids, int n, const long *starts, const long *ends, const int *intervals)
{
    return historySelectByID(ids, n, starts, ends, intervals, { kModeSampled, 0 });
}

ZTResult *ZTCmd::spanValSelectByID(
    const int *ids, int n, const long *starts, const long *ends, const int *intervals)
{
    return historySelectByID(ids, n, starts, ends, intervals, { kModeSpan, 0 });
}

ZTResult *ZTCmd::statValSelectByID(
    const int *ids, int n, const long *starts, const long *ends, const int *intervals)
{
    return historySelectByID(ids, n, starts, ends, intervals, { kModeStatistics, 0 });
}

ZTResult *ZTCmd::historySelectByID(const int *ids, int n, const long *starts, const long *ends,
    const int *intervals, ZTHistoryMode mode)
{
    return guarded(static_cast<ZTResult *>(nullptr), [&]() -> ZTResult * {
        if (!connection_ || n < 0 || (n > 0 && (!ids || !starts || !ends || !intervals)))
            return nullptr;
        // All times are checked before anything is sent, so a bad entry leaves the connection
        // untouched.
        for (int i = 0; i < n; ++i)
            if (!fitsWireTime(starts[i]) || !fitsWireTime(ends[i]))
                return nullptr;
        auto result = std::make_unique<ZTResult>();
        result->kind_ = mode.mode == kModeStatistics ? ZTResult::kStatistics : ZTResult::kHistory;
        if (n == 0)
            return result.release();
        HistorySelectPacket packet;
        packet.begin(connection_->framed());
        for (int i = 0; i < n; ++i)
            packet.add({ ids[i], mode.mode, int32_t(starts[i]), int32_t(ends[i]), intervals[i] });
        auto parser = std::make_shared<HistorySelectParse>();
        // Every point gets the same mode, which is what HistorySelectParse checks against the
        // reply's count.
        parser->setModes(std::vector<int32_t>(size_t(n), mode.mode));
        if (!run(*connection_, packet, *parser))
            return nullptr;
        // Computed after the parse, so a request that expects no reply yields a result with no
        // objects.
        result->objectStarts_ = parser->objectStarts();
        result->parsers_.push_back(std::move(parser));
        return result.release();
    });
}

int64_t ZTCmd::serverTime()
{
    return guarded(int64_t(-1), [&] { return connection_ ? connection_->serverTime() : -1; });
}

ZTResult::ZTResult() = default;

ZTResult::ZTResult(const ZTResult &other)
{
    assignFrom(other);
}

ZTResult &ZTResult::operator=(const ZTResult &other)
{
    if (&other != this)
        assignFrom(other);
    return *this;
}

ZTResult::~ZTResult() = default;

void ZTResult::assignFrom(const ZTResult &other) noexcept
{
    // The parsers are shared, not copied, so a copy reads the same units with its own object index
    // and cursor.
    try {
        objectStarts_ = other.objectStarts_;
        parsers_ = other.parsers_;
        kind_ = other.kind_;
        objectIndex_ = other.objectIndex_;
        cursor_ = other.cursor_;
    } catch (...) {
        // A copy that cannot be made is an empty result rather than half of one.
        objectStarts_.clear();
        parsers_.clear();
        kind_ = objectIndex_ = cursor_ = 0;
    }
}

int ZTResult::valtype() const
{
    return kind_;
}

int ZTResult::objCount()
{
    switch (kind_) {
    case kHistory:
    case kStatistics:
        return int(objectStarts_.size());
    case kChildren:
        return int(parsers_.size());
    default:
        // Any kind other than history, statistics or child list has no objects.
        return -1;
    }
}

bool ZTResult::objSet(int index)
{
    // objCount() bounds the index per kind: points for history, parsers for child lists.
    if (index < 0 || index >= objCount())
        return false;
    objectIndex_ = index;
    // Child lists share one cursor over all objects, so that a walk can read the k-th child of
    // each object in turn; reading another object from its start goes through a copy of the
    // result taken before the walk.
    if (kind_ != kChildren)
        cursor_ = objectStarts_[size_t(index)];
    return true;
}

// For history the end is the index of the unit closing the current point, one before the next
// start, or one before the total for the last point. With starts 0, 3 and 4 over six units, point
// 0 ends at 2 and point 2 at 5.
int ZTResult::objectEnd() const
{
    if (kind_ == kChildren)
        return size_t(objectIndex_) < parsers_.size()
            ? int(parsers_[size_t(objectIndex_)]->unitCount())
            : 0;
    if (size_t(objectIndex_) >= objectStarts_.size() || parsers_.empty())
        return 0;
    const size_t next = size_t(objectIndex_) + 1;
    const int marker
        = next < objectStarts_.size() ? objectStarts_[next] : int(parsers_.front()->unitCount());
    return marker - 1;
}

int ZTResult::unitCount()
{
    // In the example above, point 1 gives 3 - 3 = 0 units, since its only unit is the server code.
    if (objCount() <= 0)
        return objCount() < 0 ? -1 : 0;
    return objectEnd() - (kind_ == kChildren ? 0 : objectStarts_[size_t(objectIndex_)]);
}

bool ZTResult::unitNext()
{
    if (objCount() <= 0)
        return false;
    if (kind_ == kChildren) {
        // The shared cursor moves on even past a short object, so that a walk over several
        // objects reaches the later children of the longer ones.
        if (cursor_ < INT_MAX)
            ++cursor_;
        return cursor_ < objectEnd();
    }
    // Getters read the unit at the cursor, so a history point's first record is readable right
    // after objSet(); the cursor never moves past the closing unit.
    if (cursor_ >= objectEnd())
        return false;
    return ++cursor_ < objectEnd();
}

bool ZTResult::timedValueGet(long *time, short *status, double *value)
{
    if (kind_ != kHistory || objCount() <= 0 || cursor_ >= objectEnd())
        return false;
    // A history or statistics result holds exactly one parser, the HistorySelectParse from
    // historySelectByID(), which the cast relies on.
    const auto &units = static_cast<const HistorySelectParse &>(*parsers_.front()).units();
    const HistoryUnit &u = units[size_t(cursor_)];
    if (u.error != kUnitNoError || u.layout != HistoryUnit::kTimed)
        return false;
    if (time)
        *time = u.row.time;
    if (status)
        *status = short(u.row.status);
    if (value)
        *value = u.row.values[0];
    return true;
}

bool ZTResult::statValueGet(ZTStatValue *row)
{
    if (kind_ != kStatistics || !row || objCount() <= 0 || cursor_ >= objectEnd())
        return false;
    const auto &units = static_cast<const HistorySelectParse &>(*parsers_.front()).units();
    const HistoryUnit &u = units[size_t(cursor_)];
    if (u.error != kUnitNoError || u.layout != HistoryUnit::kStatistics)
        return false;
    *row = u.row;
    return true;
}

bool ZTResult::idNameGet(int *id, char *name, int length)
{
    // length counts the terminating NUL, so a 4-character name needs a length of at least 5.
    if (kind_ != kChildren || !id || !name || length <= 0 || objCount() <= 0
        || cursor_ >= objectEnd())
        return false;
    const auto &units
        = static_cast<const ChildSelectParse &>(*parsers_[size_t(objectIndex_)]).units();
    const NameIdUnit &u = units[size_t(cursor_)];
    if (u.error != kUnitNoError || u.name.size() >= size_t(length))
        return false;
    *id = u.id;
    std::memcpy(name, u.name.c_str(), u.name.size() + 1);
    return true;
}

} // namespace Dravon::zeltor
