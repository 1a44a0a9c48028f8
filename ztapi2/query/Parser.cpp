/*
 * Turns a query reply, fed in pieces of any size, into stored units through a resumable state
 * machine. parse() drops the bytes already consumed, appends the new piece and runs step(). step()
 * reads a 12-byte header (magic, status, count), then the units, then a 4-byte magic trailer. Each
 * read peeks first and reports how many bytes are missing, so nothing is consumed before that part
 * is whole. FlatParser reads count_ self-contained units through readUnit(), and
 * HistorySelectParse runs its own states over kind bytes, row blocks and codes.
 */
#include "ztapi2/query/Parser.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/protocol/Wire.h"

#include <algorithm>

namespace Dravon::zeltor
{

using details::loadDouble;
using details::loadI32;
using details::loadU16;

namespace
{

constexpr int kDone = -2;
// A statistics row is time (4) + status (2) + three doubles (24) + two 32-bit counts (8) + three
// doubles (24) = 62 bytes, matching the offsets 6, 30, 34 and 38 read in kRecord; a value row is 4
// + 2 + 8 = 14.
constexpr size_t kStatRow = 62;
constexpr size_t kDoubleRow = 14;
// Must equal the statistics mode that ZTCmd puts into a history request, since step() picks the
// row size by comparing against it.
constexpr int32_t kModeStatistics = 15;

// A unit that the server answered with a code; a code that says "no error" still leaves the
// unit without a value.
int32_t codeOfUnit(int32_t code)
{
    return unitFailed(code) ? code : kUnitMissing;
}

} // namespace

void ParserBase::prepare(std::shared_ptr<const ServerContext> context)
{
    start();
    context_ = std::move(context);
}

// Resets the reply state and the buffered input, then lets a subclass reset its own reading state
// through startUnits(); units already stored stay until clearUnits().
void ParserBase::start()
{
    resetError();
    done_ = false;
    index_ = 0;
    count_ = 0;
    state_ = kHeader;
    input_.clear();
    pos_ = 0;
    startUnits();
}

int ParserBase::parse(const uint8_t *data, size_t n)
{
    // Once finished or failed, no more input is read: a stored negative code is returned again,
    // and anything else, including a server count that header() stored, reads as 0.
    if (done_)
        return error().failed() && error().code() < 0 ? error().code() : 0;
    // Dropping the consumed prefix keeps only unread bytes in the buffer; any pointer peek()
    // returned earlier is invalid after this and the insert.
    input_.erase(input_.begin(), input_.begin() + long(pos_));
    pos_ = 0;
    if (n)
        input_.insert(input_.end(), data, data + n);
    const int r = step();
    if (r <= 0)
        done_ = true;
    return r;
}

const uint8_t *ParserBase::peek(size_t n, int *missing) const
{
    // Nothing is consumed here; the shortfall is capped at INT32_MAX so it stays a positive int,
    // the sign parse() uses to ask for more.
    const size_t have = input_.size() - pos_;
    if (have >= n)
        return input_.data() + pos_;
    *missing = int(std::min<size_t>(n - have, size_t(INT32_MAX)));
    return nullptr;
}

const RecordLayout *ParserBase::layoutOf(int kind) const
{
    // A scheme's layouts take precedence; without a context or scheme, the fixed layout of the
    // kind's low four bits is used.
    if (context_ && context_->layouts)
        return context_->layouts->of(kind);
    return fixedLayout(kind);
}

int ParserBase::fail(int code)
{
    setError(ErrorValue(code, nullptr));
    return code;
}

int ParserBase::header(int firstState)
{
    int missing = 0;
    const uint8_t *p = peek(12, &missing);
    if (!p)
        return missing;
    if (loadI32(p) != kMagic)
        return fail(kParseMagic);
    const int32_t status = loadI32(p + 4);
    const int32_t count = loadI32(p + 8);
    consume(12);
    // A status of -1 or a count below 1 means no units follow: the count is kept as the error and
    // parsing skips to the trailer. Status 0 with count 3 reads three units, and count 0 reads
    // none.
    if (status != -1 && count >= 1) {
        count_ = count;
        state_ = firstState;
    } else {
        setError(ErrorValue(count, nullptr));
        state_ = kTrailer;
    }
    return 0;
}

int ParserBase::trailer()
{
    int missing = 0;
    const uint8_t *p = peek(4, &missing);
    if (!p)
        return missing;
    if (loadI32(p) != kMagic)
        return fail(kParseMagic);
    consume(4);
    state_ = kDone;
    return 0;
}

// Runs moves until one waits for input or fails; readUnit() consumes nothing until its unit is
// whole, so a unit split across pieces is reread from its start on the next parse() call.
int FlatParser::step()
{
    for (;;) {
        switch (state_) {
        case kHeader:
            ZT_TRY(header(kFirstUnit));
            break;
        case kTrailer:
            ZT_TRY(trailer());
            break;
        case kDone:
            return 0;
        default:
            if (index_ >= count_) {
                state_ = kTrailer;
                break;
            }
            ZT_TRY(readUnit());
            ++index_;
        }
    }
}

int IDSelectParse::readUnit()
{
    int missing = 0;
    const uint8_t *p = peek(4, &missing);
    if (!p)
        return missing;
    IdUnit u;
    u.id = loadI32(p);
    u.error = u.id == -1 ? kUnitMissing : kUnitNoError;
    units_.push_back(u);
    consume(4);
    return 0;
}

int ChildSelectParse::readUnit()
{
    int missing = 0;
    const uint8_t *p = peek(4, &missing);
    if (!p)
        return missing;
    NameIdUnit u;
    u.id = loadI32(p);
    size_t used = 4;
    // A negative id is the unit's error code, and nothing follows it.
    if (u.id < 0) {
        u.error = u.id;
    } else {
        if (!(p = peek(6, &missing)))
            return missing;
        // The length is only known once 6 bytes are there, so the unit is peeked again for its
        // full 6 + length bytes.
        const size_t length = loadU16(p + 4);
        if (!(p = peek(6 + length, &missing)))
            return missing;
        const auto *name = reinterpret_cast<const char *>(p + 6);
        // The name stops at its first NUL within length bytes: id 7 with length 5 holding "pump"
        // and a NUL gives "pump" and consumes 11 bytes.
        u.name.assign(name, std::find(name, name + length, '\0'));
        used = 6 + length;
    }
    units_.push_back(std::move(u));
    consume(used);
    return 0;
}

int ValueSelectParse::readUnit()
{
    int missing = 0;
    const uint8_t *p = peek(1, &missing);
    if (!p)
        return missing;
    // Read as signed: 0 and up name the record's class, and a negative kind marks a unit without a
    // record.
    const auto kind = int8_t(p[0]);
    ValueUnit u;
    size_t used = 1;
    if (kind >= 0) {
        const RecordLayout *layout = layoutOf(kind);
        // Without a layout the record's size is unknown, so the whole reply fails rather than
        // losing its place in the stream.
        if (!layout)
            return fail(kParseFormat);
        if (!(p = peek(1 + layout->size, &missing)))
            return missing;
        const TimedValue v = readRecord(*layout, p + 1);
        u.time = v.time;
        u.status = v.status;
        u.value = v.value;
        used += layout->size;
    } else if (context_ && (context_->flags & ServerContext::kOldServer)) {
        u.error = kUnitNoCode;
    } else {
        if (!(p = peek(5, &missing)))
            return missing;
        u.error = codeOfUnit(loadI32(p + 1));
        used = 5;
    }
    units_.push_back(u);
    consume(used);
    return 0;
}

void HistorySelectParse::startUnits()
{
    layout_ = nullptr;
    recordSize_ = 0;
    rowsLeft_ = 0;
}

// Each unit that is not kUnitNoError (a separator or a server code) closes one point, and the next
// point starts after it. The units rec, rec, separator, code, rec, separator give starts 0, 3 and
// 4.
std::vector<int> HistorySelectParse::objectStarts() const
{
    std::vector<int> starts;
    int start = 0;
    for (size_t i = 0; i < units_.size(); ++i)
        if (units_[i].error != kUnitNoError) {
            starts.push_back(start);
            start = int(i) + 1;
        }
    return starts;
}

int HistorySelectParse::step()
{
    int missing = 0;
    const uint8_t *p = nullptr;
    for (;;) {
        switch (state_) {
        case kHeader:
            ZT_TRY(header(kKind));
            // Each requested point is read by its own mode; the server may not answer others.
            if (state_ == kKind && size_t(count_) != modes_.size())
                return fail(kParseFormat);
            break;
        case kTrailer:
            ZT_TRY(trailer());
            break;
        case kDone:
            return 0;
        // Unlike FlatParser, each state consumes its part at once and keeps its progress in
        // state_, layout_, recordSize_ and rowsLeft_, so a piece may end between any two parts of
        // a point.
        case kKind: {
            if (index_ >= count_) {
                state_ = kTrailer;
                break;
            }
            if (!(p = peek(1, &missing)))
                return missing;
            const auto kind = int8_t(p[0]);
            consume(1);
            if (kind < 0) {
                state_ = kCode;
                break;
            }
            const int32_t mode = modes_[size_t(index_)];
            layout_ = nullptr;
            // The requested mode, not the kind byte, decides the row format: statistics rows and
            // modes 8 through 14 have fixed sizes and leave layout_ null, while other modes use
            // the class's layout.
            if (mode == kModeStatistics) {
                recordSize_ = kStatRow;
            } else if (mode >= 8 && mode <= 14) {
                recordSize_ = kDoubleRow;
            } else {
                if (!(layout_ = layoutOf(kind)))
                    return fail(kParseFormat);
                recordSize_ = layout_->size;
            }
            state_ = kBlock;
            break;
        }
        case kBlock: {
            if (!(p = peek(4, &missing)))
                return missing;
            const int32_t rows = loadI32(p);
            consume(4);
            if (rows < 0) {
                setError(ErrorValue(kParseFormat, nullptr));
                return kParseMagic;
            }
            // A block of 0 rows closes the point with one separator unit; a positive count is
            // followed by that many rows and then another block count.
            if (rows == 0) {
                HistoryUnit u;
                u.error = kUnitSeparator;
                units_.push_back(u);
                ++index_;
                state_ = kKind;
            } else {
                rowsLeft_ = rows;
                state_ = kRecord;
            }
            break;
        }
        case kRecord: {
            if (rowsLeft_ == 0) {
                state_ = kBlock;
                break;
            }
            if (!(p = peek(recordSize_, &missing)))
                return missing;
            HistoryUnit u;
            u.layout = HistoryUnit::kTimed;
            // Class records go through their layout; fixed rows hold the time at 0, the status at
            // 4 and their doubles from offset 6.
            if (layout_) {
                const TimedValue v = readRecord(*layout_, p);
                u.row.time = v.time;
                u.row.status = short(v.status);
                u.row.values[0] = v.value;
            } else {
                u.row.time = loadI32(p);
                u.row.status = short(loadU16(p + 4));
                if (recordSize_ == kStatRow) {
                    u.layout = HistoryUnit::kStatistics;
                    for (int i = 0; i < 3; ++i)
                        u.row.values[i] = loadDouble(p + 6 + 8 * i);
                    u.row.counts[0] = loadI32(p + 30);
                    u.row.counts[1] = loadI32(p + 34);
                    for (int i = 0; i < 3; ++i)
                        u.row.more_values[i] = loadDouble(p + 38 + 8 * i);
                } else {
                    u.row.values[0] = loadDouble(p + 6);
                }
            }
            units_.push_back(u);
            consume(recordSize_);
            --rowsLeft_;
            break;
        }
        case kCode: {
            if (!(p = peek(4, &missing)))
                return missing;
            HistoryUnit u;
            u.error = codeOfUnit(loadI32(p));
            units_.push_back(u);
            consume(4);
            ++index_;
            state_ = kKind;
            break;
        }
        default:
            return fail(kParseFormat);
        }
    }
}

} // namespace Dravon::zeltor
