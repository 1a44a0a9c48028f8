#pragma once

#include "rtdbsim/PointFile.h"

#include <cstdint>
#include <map>
#include <vector>

namespace rtdbsim
{

// Server codes of the client's error table that the simulator sends.
inline constexpr int32_t kCodeUnknownCommand = -101;
inline constexpr int32_t kCodeNotExist = -103;
inline constexpr int32_t kCodeLimit = -106;
inline constexpr int32_t kCodeNotPermitted = -109;
inline constexpr int32_t kCodeParam = -113;
inline constexpr int32_t kCodeFormat = -100;
inline constexpr int32_t kCodeInterval = -201;

inline constexpr int64_t kMaxRowsPerPoint = 2'000'000;
// Signal evaluations one request may cost; what is beyond gets kCodeInterval.
inline constexpr int64_t kMaxSamplesPerRequest = 50'000'000;

struct HistRow {
    int32_t time = 0;
    uint16_t status = 0;
    double value = 0.0;
};

struct StatRow {
    int32_t time = 0;
    uint16_t status = 0;
    double avg = 0, max = 0, min = 0;
    int32_t max_time = 0, min_time = 0;
    double sum = 0, first = 0, last = 0;
};

using WrittenRows = std::map<int32_t, HistRow>;

// Types served: 0 raw, 1 and 2 sampled value records, 8 to 14 double rows, 15 statistics.
bool history_type_valid(int32_t type);

// Rows of one point, newest first (statistics rows go to *stats for type 15). Returns 0,
// or the server code that the reply carries for the point instead of rows. The signal
// evaluations it needs are taken from *budget.
int32_t history_rows(const PointDef &point, const WrittenRows *written, int32_t type, int32_t start,
    int32_t end, int32_t interval, std::vector<HistRow> *rows, std::vector<StatRow> *stats,
    int64_t *budget);

} // namespace rtdbsim
