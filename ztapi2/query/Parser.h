// Reply parsers of the query classes. Each takes the bytes of a reply as they arrive, in
// pieces of any size, and tells how many more it needs.
#pragma once

#include "ztapi2.h"
#include "ztapi2/base/ErrorValue.h"
#include "ztapi2/base/InternalApi.h"
#include "ztapi2/query/Zeltor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Dravon::zeltor
{

// Unit error codes.
constexpr int32_t kUnitNoError = 0;
constexpr int32_t kUnitMissing = -1;
constexpr int32_t kUnitSeparator = -2;
constexpr int32_t kUnitNoCode = -4;
// Parse failures.
constexpr int kParseMagic = -1;
constexpr int kParseFormat = -100;
// A framed reply that ended before its parser did.
constexpr int kParseTruncated = -3;

inline bool unitFailed(int32_t error)
{
    return error_code_failed(error);
}

struct ZT_INTERNAL_API IdUnit {
    int32_t error = 0;
    int32_t id = 0;
};

struct ZT_INTERNAL_API NameIdUnit {
    int32_t error = 0;
    int32_t id = 0;
    std::string name;
};

struct ZT_INTERNAL_API ValueUnit {
    int32_t error = 0;
    int32_t time = 0;
    uint16_t status = 0;
    double value = 0;
};

struct ZT_INTERNAL_API HistoryUnit {
    enum Layout : uint8_t { kNone, kTimed, kStatistics };
    int32_t error = 0;
    Layout layout = kNone;
    ZTStatValue row {}; // a timed value keeps its value in values[0]
};

class ZT_INTERNAL_API ParserBase : public ErrorBaseT<>
{
public:
    virtual ~ParserBase() = default;
    virtual size_t unitCount() const = 0;
    virtual void clearUnits() = 0;
    void prepare(std::shared_ptr<const ServerContext> context);
    void start();
    // The newly received bytes: how many more are needed (> 0), 0 when the reply is complete,
    // or a negative code (also in error()).
    int parse(const uint8_t *data, size_t n);
    bool done() const { return done_; }
    void markDone() { done_ = true; }

protected:
    enum State { kHeader = 0, kTrailer = -1, kFirstUnit = 1 };
    // One move of the state machine on the unread input, as parse() returns it; a positive
    // result means the move is waiting for that many more bytes.
    virtual int step() = 0;
    virtual void startUnits() { }

    // The first n unread bytes when they are there, else null with *missing set.
    const uint8_t *peek(size_t n, int *missing) const;
    void consume(size_t n) { pos_ += n; }
    int fail(int code);
    // How records of the kind's class lie: by the server's scheme when the context has one.
    const RecordLayout *layoutOf(int kind) const;
    int header(int firstState);
    int trailer();

    std::shared_ptr<const ServerContext> context_;
    int32_t index_ = 0;
    int32_t count_ = 0;
    int state_ = kHeader;

private:
    std::vector<uint8_t> input_;
    size_t pos_ = 0;
    bool done_ = false;
};

// A reply of count_ units that each stand alone.
class ZT_INTERNAL_API FlatParser : public ParserBase
{
protected:
    int step() final;
    // Reads the unit at index_: 0 once it is stored and consumed, else what step() returns.
    virtual int readUnit() = 0;
};

template <typename Unit, typename Base = ParserBase> class UnitParserT : public Base
{
public:
    size_t unitCount() const override { return units_.size(); }
    void clearUnits() override { units_.clear(); }
    const std::vector<Unit> &units() const { return units_; }

protected:
    std::vector<Unit> units_;
};

class ZT_INTERNAL_API IDSelectParse final : public UnitParserT<IdUnit, FlatParser>
{
protected:
    int readUnit() override;
};

// Items of a child list: an id, and a name after an id of 0 or more.
class ZT_INTERNAL_API ChildSelectParse final : public UnitParserT<NameIdUnit, FlatParser>
{
protected:
    int readUnit() override;
};

// Realtime units: a kind byte naming the record's class, then the record.
class ZT_INTERNAL_API ValueSelectParse final : public UnitParserT<ValueUnit, FlatParser>
{
protected:
    int readUnit() override;
};

// Per requested point: a kind byte, then blocks of records until a block of 0 (one separator
// unit), or a server code (one error unit).
class ZT_INTERNAL_API HistorySelectParse final : public UnitParserT<HistoryUnit>
{
public:
    void setModes(std::vector<int32_t> modes) { modes_ = std::move(modes); }
    // Index of each point's first unit.
    std::vector<int> objectStarts() const;

protected:
    int step() override;
    void startUnits() override;

private:
    enum { kKind = kFirstUnit, kBlock, kRecord, kCode };
    std::vector<int32_t> modes_;
    const RecordLayout *layout_ = nullptr; // null for value and statistics rows
    size_t recordSize_ = 0;
    int32_t rowsLeft_ = 0;
};

} // namespace Dravon::zeltor
