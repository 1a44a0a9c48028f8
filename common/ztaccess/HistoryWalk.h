#pragma once

#include "common/ztaccess/Unit_ZTapi.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace zendrik
{

// One point of a history walk: the name as written, its history kind and a shift in seconds
// (the point is read `shift` seconds after each sample time).
struct HistoryPoint {
    QString name;
    int kind = 11;
    int shift = 0;
};

// What a row whose status is not 100 means to the caller.
enum class BadRowRule {
    // The point has no value at that sample (base-value sampling); the next sample fetches on.
    SkipRow,
    // Fetching the point stops at that row and its value stands for the sample (statistics,
    // detections); the next sample fetches on from there.
    UseRow,
};

// A point as the walk leaves it at one sample time.
struct HistoryPointState {
    double value = 0.0; // value of the last row fetched, of any status
    int time = 0; // its library time; 0 before the first row
    bool good = false; // the last fetch gave a row with status 100
    // SkipRow: `good` and the row lies less than one interval from the sample time.
    // UseRow: a row has been fetched for the point since the walk began.
    bool valid = false;
    int error = 0; // server code of the point in the chunk's request; 0 when rows came
};

struct HistoryWalkOptions {
    int start = 0; // library time of the first sample
    // Samples lie at every chunk's start + k × interval below the chunk's end; the last chunk
    // ends here.
    int end = 0;
    int interval = 60; // seconds; below 2 it becomes 2
    BadRowRule rule = BadRowRule::UseRow;
};

enum class HistoryWalkEnd {
    Completed, // every chunk was read and sampled
    Stopped, // a callback returned false
    RequestFailed, // a history request returned a library code other than 0 (in `code`)
};

struct HistoryWalkResult {
    HistoryWalkEnd end = HistoryWalkEnd::Completed;
    int code = 0;
    bool ok() const { return end == HistoryWalkEnd::Completed; }
};

// After each chunk's request, before its samples: the chunk [c0, c1) and the points with the
// request's per-point codes in `error`. False stops the walk.
using HistoryChunkFn
    = std::function<bool(int c0, int c1, const std::vector<HistoryPointState> &points)>;
// At each sample time t, the points in the order given. False stops the walk.
using HistorySampleFn = std::function<bool(int t, const std::vector<HistoryPointState> &points)>;

// Days of history one request covers: interval × 1024 / 60 / points, 1 to 31.
int HistoryChunkDays(int interval, int pointCount);

// Reads the history of all points chunk by chunk over [start, end) with one request per chunk
// (the range widened by the smallest negative and largest positive shift) and walks it at the
// sample times. The point group and every result are freed before it returns, whatever ends
// it. No points: nothing is requested and Completed is returned. A failed request ends the
// DbWork of the thread, if any, with SISRequestFailure: a point the server does not know is
// the point's own fault (its code in `error`), a request that fails is the server's.
HistoryWalkResult WalkHistory(ZTHandle handle, const QList<HistoryPoint> &points,
    const HistoryWalkOptions &options, const HistorySampleFn &onSample,
    const HistoryChunkFn &onChunk = {});

} // namespace zendrik
