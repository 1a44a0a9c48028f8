#pragma once

// The point file of rtdb-sim: one item per line, '#' starts a comment line.
//
//   user NAME PASSWORD
//   database NAME [ED=TEXT]
//   node DB.NODE [ED=TEXT]
//   point DB.NODE.NAME key=value ...
//
// Values holding blanks are written in double quotes (ED="#1 机组负荷"). Names are
// ASCII, upper-cased on reading; databases and nodes named by a point need no line
// of their own. Texts are UTF-8 in the file and GBK on the wire.
//
// Point keys (letter case ignored):
//   type   value type 0..4 or AX, DX, I2, I4, R8 (default 0)
//   ED EU AN          description, unit, alias
//   LL HL BV TV       low and high limits, bottom and top of the range
//   step   seconds between raw rows (default 60)
//   signal constant (value), ramp (from, to, period: a sawtooth), sine (base, amp,
//          period), steps (values=a,b,c, period: each value for one period),
//          walk (base, sigma, seed, optional min and max: a random walk with
//          standard deviation sigma per raw step, pinned near base every 4096 steps)
//   phase  seconds added to the time before ramp, sine and steps are evaluated
//   bad    PERIOD:LENGTH[:OFFSET[:STATUS]]: in every PERIOD seconds (counted from
//          OFFSET) the first LENGTH seconds carry STATUS (default 0x8000) instead of
//          the good status 100; may be given several times

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rtdbsim
{

inline constexpr uint16_t kGoodStatus = 100;

enum class SignalKind { Constant, Ramp, Sine, Steps, Walk };

struct Signal {
    SignalKind kind = SignalKind::Constant;
    double value = 0.0; // constant
    double from = 0.0, to = 0.0; // ramp
    double base = 0.0, amp = 1.0; // sine, walk (base)
    double sigma = 1.0; // walk
    uint64_t seed = 0; // walk
    bool has_min = false, has_max = false;
    double min = 0.0, max = 0.0; // walk
    std::vector<double> values; // steps
    int64_t period = 0;
    int64_t phase = 0;
};

struct BadStretch {
    int64_t period = 0;
    int64_t length = 0;
    int64_t offset = 0;
    uint16_t status = 0x8000;
};

struct PointDef {
    std::string database, node, name; // upper case
    std::string full_name; // DB.NODE.NAME
    int32_t id = 0;
    int32_t node_id = 0;
    int value_type = 0;
    std::string ed, eu, an; // GBK
    double ll = 0, hl = 0, bv = 0, tv = 100;
    int64_t step = 60;
    Signal signal;
    std::vector<BadStretch> bad;
};

struct NodeDef {
    std::string database, name, full_name;
    int32_t id = 0;
    std::string ed;
};

struct DatabaseDef {
    std::string name;
    int number = 0; // its id is number << 20
    std::string ed;
};

struct PointSet {
    std::vector<std::pair<std::string, std::string>> users;
    std::vector<DatabaseDef> databases;
    std::vector<NodeDef> nodes;
    std::vector<PointDef> points;
};

// false with "line N: reason" in *error; *out is left empty then.
bool parse_points(const std::string &text, PointSet *out, std::string *error);
bool load_points(const std::string &path, PointSet *out, std::string *error);

// One part of a dotted name: 1 to 32 printable ASCII characters without blanks, dots,
// quotes or '='.
bool name_part_valid(const std::string &part);

// The point's signal at time t before the value type narrows it.
double signal_value(const PointDef &point, int64_t t);
// The value as the point's value type holds it (float32, bit, int16, int32, double).
double narrow_value(int value_type, double v);
uint16_t status_at(const PointDef &point, int64_t t);

} // namespace rtdbsim
