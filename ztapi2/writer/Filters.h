#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/writer/ValueRecord.h"
#include "ztapi2/writer/WriterConfig.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

namespace Dravon::writer
{

// Drops repeated values of boolean points and, every `repeat` runs without a change, puts out
// the last value again with the current time. Records of other points pass.
class ZT_INTERNAL_API BoolFilter
{
public:
    using Clock = std::function<int32_t()>;

    explicit BoolFilter(
        int repeat, Clock clock = [] { return int32_t(std::time(nullptr)); })
        : repeat_(repeat)
        , clock_(std::move(clock))
    {
    }
    // One state per point property of kind 1.
    void build(const std::map<int32_t, PointProperty> &properties);
    std::vector<ValueRecord> run(const std::vector<ValueRecord> &records);

private:
    struct State {
        bool initialised = false;
        int32_t value = 0;
        uint16_t status = 0;
        int32_t counter = 0;
        bool changed = false;
    };
    int repeat_;
    Clock clock_;
    std::map<int32_t, State> states_;
};

// Passes an analog point's record when it moved by the deadband or changed status. Records of
// other points pass.
class ZT_INTERNAL_API DeadbandFilter
{
public:
    // One state per point property of kind 0.
    void build(const std::map<int32_t, PointProperty> &properties);
    std::vector<ValueRecord> run(const std::vector<ValueRecord> &records);

private:
    struct State {
        bool initialised = false;
        double last = 0.0;
        uint16_t status = 0;
        PointProperty property;
    };
    std::map<int32_t, State> states_;
};

// The deadband filter, then the boolean filter: the records that passed, in order, followed by
// the boolean filter's repeats.
struct ZT_INTERNAL_API ValueFilters {
    explicit ValueFilters(int boolRepeat)
        : boolean(boolRepeat)
    {
    }
    void build(const std::map<int32_t, PointProperty> &properties)
    {
        deadband.build(properties);
        boolean.build(properties);
    }
    std::vector<ValueRecord> run(const std::vector<ValueRecord> &records)
    {
        return boolean.run(deadband.run(records));
    }

    DeadbandFilter deadband;
    BoolFilter boolean;
};

} // namespace Dravon::writer
