/*
 * Reads point history from the database library in time chunks and replays it at fixed sample
 * times, handing each sample's per-point state to a callback. WalkHistory builds one point group,
 * then per chunk requests all points at once into ChunkResults, restarts the row cursors and
 * advances each HistoryPointState by the UseRow or SkipRow rule; the states carry over from chunk
 * to chunk. GroupHolder and ChunkResults tie the library's group and results to scope, so every
 * return frees them.
 */
#include "common/ztaccess/HistoryWalk.h"

#include "common/db/Connection.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zendrik
{

namespace
{

constexpr qint64 kSecondsPerDay = 86400;

int clampTime(qint64 t)
{
    return static_cast<int>(
        std::clamp<qint64>(t, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Frees what one chunk's request handed out, however the chunk is left.
struct ChunkResults {
    std::vector<zt2_result *> results;
    explicit ChunkResults(size_t n)
        : results(n, nullptr)
    {
    }
    ~ChunkResults() { release(); }
    void release()
    {
        for (zt2_result *&r : results) {
            zt2_free_result(r);
            r = nullptr;
        }
    }
};

struct GroupHolder {
    zt2_group *group = zt2_new_group();
    ~GroupHolder() { zt2_free_group(group); }
};

// Fetches while the point's last row is no later than the threshold; a bad row stops and stands as
// the value. With no rows left the previous state stays, `valid` included.
void advanceUseRow(HistoryPointState &state, zt2_result *result, int &row, qint64 threshold)
{
    while (state.time <= threshold) {
        if (zt2_num_rows(result) <= row)
            return; // no row left: the last value stays
        state.good = ZTFetchValue(result, state.time, state.value, row);
        state.valid = true;
        if (!state.good)
            return;
    }
}

// Fetches at least once, then on while rows are good and not past the threshold; ZTFetchValue
// reports a bad status and no row alike. With t=600 and interval 60, a row at 650 is valid, one at
// 660 is not.
void advanceSkipRow(HistoryPointState &state, zt2_result *result, int &row, qint64 t,
    qint64 threshold, int interval)
{
    do {
        state.good = ZTFetchValue(result, state.time, state.value, row);
    } while (state.good && state.time <= threshold);
    state.valid = state.good && std::llabs(t - state.time) < interval;
}

} // namespace

int HistoryChunkDays(int interval, int pointCount)
{
    if (pointCount < 1)
        return 31;
    // Interval 60 with 10 points gives 102, clamped to 31 days; 100 points give 10; 2000 points
    // give 0, raised to 1.
    const qint64 days = static_cast<qint64>(interval) * 1024 / (60LL * pointCount);
    return static_cast<int>(std::clamp<qint64>(days, 1, 31));
}

HistoryWalkResult WalkHistory(ZTHandle handle, const QList<HistoryPoint> &points,
    const HistoryWalkOptions &options, const HistorySampleFn &onSample,
    const HistoryChunkFn &onChunk)
{
    HistoryWalkResult out;
    const int n = static_cast<int>(points.size());
    if (n == 0)
        return out;
    const int interval = std::max(2, options.interval);
    int lowShift = 0;
    int highShift = 0;
    std::vector<int> kinds;
    kinds.reserve(n);
    GroupHolder group;
    if (!group.group) {
        EndDbWork(SISRequestFailure(ZT2_NO_MEMORY));
        return { HistoryWalkEnd::RequestFailed, ZT2_NO_MEMORY };
    }
    for (const HistoryPoint &p : points) {
        lowShift = std::min(lowShift, p.shift);
        highShift = std::max(highShift, p.shift);
        kinds.push_back(p.kind);
        ZTAddGroupPoint(group.group, p.name);
    }

    std::vector<HistoryPointState> states(n);
    std::vector<int> rows(n, 0);
    std::vector<int> errors(n, 0);
    const qint64 chunk = HistoryChunkDays(interval, n) * kSecondsPerDay;
    const qint64 end = options.end;
    qint64 cur = options.start;
    // Stops once less than two seconds remain, so start ≥ end - 1 requests nothing; no chunk
    // reaches past end.
    while (end - 1 > cur) {
        const qint64 c0 = cur;
        const qint64 c1 = std::min(cur + chunk, end);
        cur = c1;
        // Cursors restart because each chunk has fresh results, while the states keep their last
        // values across the boundary.
        std::fill(rows.begin(), rows.end(), 0);
        std::fill(errors.begin(), errors.end(), 0);
        ChunkResults chunkResults(n);
        const int rc
            = zt2_get_history_byname(handle, group.group, kinds.data(), clampTime(c0 + lowShift),
                clampTime(c1 + highShift), interval, chunkResults.results.data(), errors.data());
        if (rc != 0) {
            // Not the point's fault: the rows of the stretch cannot be computed, in this work's
            // steps or the next ones, and completing them without would leave them so.
            EndDbWork(SISRequestFailure(rc));
            return { HistoryWalkEnd::RequestFailed, rc };
        }
        for (int i = 0; i < n; ++i)
            states[i].error = errors[i];
        if (onChunk && !onChunk(clampTime(c0), clampTime(c1), states))
            return { HistoryWalkEnd::Stopped, 0 };
        for (qint64 t = c0; t < c1; t += interval) {
            for (int i = 0; i < n; ++i) {
                zt2_result *r = chunkResults.results[i];
                // A point with shift s takes rows up to t - interval + s, so its rows trail the
                // sample time by one interval, moved by its own shift.
                const qint64 threshold = t - interval + points[i].shift;
                if (options.rule == BadRowRule::UseRow)
                    advanceUseRow(states[i], r, rows[i], threshold);
                else
                    advanceSkipRow(states[i], r, rows[i], t, threshold, interval);
            }
            if (!onSample(clampTime(t), states))
                return { HistoryWalkEnd::Stopped, 0 };
        }
    }
    return out;
}

} // namespace zendrik
