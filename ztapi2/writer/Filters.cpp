/*
 * Filters the value records on their way to storage, keeping per-point state from one run() to the
 * next. Analog points pass a deadband test. Boolean points pass only on a change, and are repeated
 * after a number of unchanged runs. Both filters use judged, which keeps a record when its point
 * has no state or when the judge accepts it; the order of the kept records is unchanged.
 */
#include "ztapi2/writer/Filters.h"

#include <cmath>

namespace Dravon::writer
{

namespace
{

// Records of points without a state pass; the others pass when `judge`(state, record) says so.
template <typename States, typename Judge>
std::vector<ValueRecord> judged(
    States &states, const std::vector<ValueRecord> &records, Judge judge)
{
    std::vector<ValueRecord> out;
    out.reserve(records.size());
    for (const ValueRecord &r : records) {
        const auto it = states.find(r.id);
        if (it == states.end() || judge(it->second, r))
            out.push_back(r);
    }
    return out;
}

} // namespace

void BoolFilter::build(const std::map<int32_t, PointProperty> &properties)
{
    for (const auto &[id, p] : properties)
        if (p.kind == 1)
            states_[id] = State {};
}

std::vector<ValueRecord> BoolFilter::run(const std::vector<ValueRecord> &records)
{
    std::vector<ValueRecord> out = judged(states_, records, [](State &s, const ValueRecord &r) {
        if (s.initialised && r.value == double(s.value) && r.status == s.status)
            return false;
        s.initialised = true;
        s.value = int32_t(r.value);
        s.status = r.status;
        s.counter = 0;
        s.changed = true;
        return true;
    });
    // A point that passed in this run only clears its mark. Every other initialised point counts
    // runs, and on reaching repeat_ unchanged runs its last value is appended with clock_()'s
    // time. With repeat_ 3, every third quiet run repeats it.
    for (auto &[id, s] : states_) {
        if (s.changed) {
            s.changed = false;
        } else if (s.initialised && ++s.counter >= repeat_) {
            s.counter = 0;
            out.push_back(ValueRecord { id, clock_(), double(s.value), s.status });
        }
    }
    return out;
}

void DeadbandFilter::build(const std::map<int32_t, PointProperty> &properties)
{
    for (const auto &[id, p] : properties)
        if (p.kind == 0)
            states_[id] = State { false, 0.0, 0, p };
}

std::vector<ValueRecord> DeadbandFilter::run(const std::vector<ValueRecord> &records)
{
    return judged(states_, records, [](State &s, const ValueRecord &r) {
        if (s.initialised) {
            const PointProperty &p = s.property;
            // Mode 1 is an absolute band. Mode 2 is a fraction of the high-low span: span 100 with
            // deadband 0.01 gives 1.0. Any other mode gives a band of 0, and since no difference
            // is below 0, every record then passes.
            const double band = p.deadbandMode == 1 ? p.deadband
                : p.deadbandMode == 2               ? (p.high - p.low) * p.deadband
                                                    : 0.0;
            if (std::fabs(s.last - r.value) < band && r.status == s.status)
                return false;
        }
        s.initialised = true;
        s.last = r.value;
        s.status = r.status;
        return true;
    });
}

} // namespace Dravon::writer
