/*
 * Computes the history rows the simulator answers for one point from the point's signal,
 * bad-status stretches and value narrowing. Raw queries also merge in rows held in a WrittenRows
 * map. history_rows validates the type and the range and charges the signal evaluations to the
 * caller's budget. It then lists raw samples at multiples of the point's step (type 0), samples a
 * grid of start plus multiples of interval, or summarises each grid window through window. Every
 * result comes out newest first.
 */
#include "History.h"

#include "FloorDiv.h"

#include <algorithm>

namespace rtdbsim
{

namespace
{

int64_t first_raw_at_or_after(int64_t t, int64_t step)
{
    // Rounds t up to a multiple of step. floor_div keeps negative times right: with step 60, t =
    // 125 gives 180, t = -30 gives 0, and t = 120 stays 120.
    int64_t k = floor_div(t, step);
    return k * step == t ? t : (k + 1) * step;
}

HistRow raw_row(const PointDef &p, int64_t t)
{
    return { static_cast<int32_t>(t), status_at(p, t),
        narrow_value(p.value_type, signal_value(p, t)) };
}

int32_t raw_rows(const PointDef &p, const WrittenRows *written, int64_t start, int64_t end,
    std::vector<HistRow> *rows, int64_t *budget)
{
    int64_t first = first_raw_at_or_after(start, p.step);
    // Counts the raw times in [start, end]: start 100, end 300, step 60 gives first 120 and n = 4.
    // Both limits are checked before any row is built, so a refused point costs no budget.
    int64_t n = first <= end ? (end - first) / p.step + 1 : 0;
    if (n > kMaxRowsPerPoint || n > *budget)
        return kCodeInterval;
    *budget -= n;
    rows->reserve(static_cast<size_t>(n));
    auto w = written ? written->lower_bound(static_cast<int32_t>(start))
                     : WrittenRows::const_iterator {};
    auto w_end = written ? written->upper_bound(static_cast<int32_t>(end))
                         : WrittenRows::const_iterator {};
    // Written rows earlier than the next raw time are emitted first. A written row at exactly a
    // raw time replaces the generated one.
    for (int64_t i = 0; i < n; ++i) {
        int64_t t = first + i * p.step;
        for (; written && w != w_end && w->first < t; ++w)
            rows->push_back(w->second);
        if (written && w != w_end && w->first == t) {
            rows->push_back(w->second);
            ++w;
        } else {
            rows->push_back(raw_row(p, t));
        }
    }
    for (; written && w != w_end; ++w)
        rows->push_back(w->second);
    // Rows were built oldest first, so reversing gives the newest-first order.
    std::reverse(rows->begin(), rows->end());
    return 0;
}

// Raw rows of [g, g + interval); the value at g itself when no raw row falls inside.
StatRow window(const PointDef &p, int64_t g, int64_t interval, double *count)
{
    StatRow s;
    s.time = static_cast<int32_t>(g);
    s.status = kGoodStatus;
    *count = 0;
    int64_t t = first_raw_at_or_after(g, p.step);
    auto take = [&](const HistRow &r) {
        if (*count == 0) {
            s.max = s.min = s.first = r.value;
            s.max_time = s.min_time = r.time;
        }
        if (r.value > s.max) {
            s.max = r.value;
            s.max_time = r.time;
        }
        if (r.value < s.min) {
            s.min = r.value;
            s.min_time = r.time;
        }
        if (r.status != kGoodStatus && s.status == kGoodStatus)
            s.status = r.status;
        s.sum += r.value;
        s.last = r.value;
        *count += 1;
    };
    for (; t < g + interval; t += p.step)
        take(raw_row(p, t));
    // When the interval is shorter than the step, the window may hold no raw time. The value at g
    // then fills the statistics, but count goes back to 0, so avg falls back to first and type 13
    // reports 0.
    if (*count == 0) {
        HistRow r = raw_row(p, g);
        take(r);
        *count = 0;
    }
    s.avg = *count > 0 ? s.sum / *count : s.first;
    return s;
}

} // namespace

bool history_type_valid(int32_t type)
{
    return (type >= 0 && type <= 2) || (type >= 8 && type <= 15);
}

int32_t history_rows(const PointDef &p, const WrittenRows *written, int32_t type, int32_t start,
    int32_t end, int32_t interval, std::vector<HistRow> *rows, std::vector<StatRow> *stats,
    int64_t *budget)
{
    rows->clear();
    stats->clear();
    if (!history_type_valid(type))
        return kCodeParam;
    if (end < start)
        return 0;
    if (type == 0)
        return raw_rows(p, written, start, end, rows, budget);
    if (interval < 1)
        return kCodeParam;
    const int64_t n = (static_cast<int64_t>(end) - start) / interval + 1;
    if (n > kMaxRowsPerPoint)
        return kCodeInterval;
    const bool aggregate = type >= 9;
    // Aggregate types evaluate every raw time in each window, which is estimated as interval /
    // step + 1. For example, 7 windows of 600 s with step 60 cost 77.
    const int64_t cost = aggregate ? n * (interval / p.step + 1) : n;
    if (cost > *budget)
        return kCodeInterval;
    *budget -= cost;
    // Walking the grid backwards gives newest-first rows without a reverse. Only type 0 consults
    // the written rows.
    for (int64_t i = n - 1; i >= 0; --i) {
        const int64_t g = start + i * interval;
        if (!aggregate) {
            // 1 and 8: the value at the grid time; 2: the raw value held at the grid time.
            int64_t t = type == 2 ? floor_div(g, p.step) * p.step : g;
            // With type 2, g = 90 and step 60 read the raw row at 60, yet the row is stamped 90.
            HistRow r = raw_row(p, t);
            r.time = static_cast<int32_t>(g);
            rows->push_back(r);
            continue;
        }
        double count = 0;
        StatRow s = window(p, g, interval, &count);
        if (type == 15) {
            stats->push_back(s);
            continue;
        }
        HistRow r { s.time, s.status, 0.0 };
        switch (type) {
        case 9:
            r.value = s.max;
            break;
        case 10:
            r.value = s.min;
            break;
        case 11:
            r.value = s.avg;
            break;
        case 12:
            r.value = s.sum;
            break;
        case 13:
            r.value = count;
            break;
        default:
            r.value = s.max - s.min;
            break;
        }
        rows->push_back(r);
    }
    return 0;
}

} // namespace rtdbsim
