/*
 * Gives each test a running server with a fixed set of points and one user, and a client already
 * logged in as that user. It also holds readers for the reply shapes: plain headers, error
 * replies, history rows and object records. The readers check the leading magic, status and count,
 * and the trailing magic with nothing left over; they report a wrong shape as an empty result or
 * zero. layout_of() asks the server once for its record layouts. Layout then builds records byte
 * for byte for requests and reads fields back out of replies by field code.
 */
#pragma once

// Shared by the simulator's tests: a started server with a few points, a logged-in raw
// client, and readers of the reply forms.

#include "RawClient.h"
#include "rtdbsim/Server.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace simtest
{

using namespace rawclient;
using rtdbsim::Options;
using rtdbsim::Server;

// The one user line gives the name and password that logged_in() uses, and three point lines give
// each point's type, signal and settings.
inline const char *const kPoints
    = "user sis pw1\n"
      "point W3.U1.LOAD type=0 signal=ramp from=0 to=3600 period=3600 "
      "ED=\"负荷\" EU=MW LL=5 HL=95\n"
      "point W3.U1.RUN type=1 signal=steps values=0,1 period=60\n"
      "point W3.U2.BIG type=4 signal=constant value=2.5 step=1 bad=100:10\n";

// A failed start() is only recorded as a test failure; the server is returned either way.
inline std::unique_ptr<Server> start(uint32_t version = 0x30200, bool greeting = true)
{
    Options o;
    o.points_text = kPoints;
    o.version = version;
    o.greeting = greeting;
    o.fixed_time = 1'000'000;
    auto s = std::make_unique<Server>(o);
    std::string error;
    EXPECT_TRUE(s->start(&error)) << error;
    return s;
}

// Reads magic, status and count; false when they are not a normal reply of n units.
inline bool header(Reader &r, int32_t n)
{
    // Reads stop at the first mismatch, so after a false result the reader's position means
    // nothing; the count must equal n exactly.
    return r.i32() == kMagic && r.i32() == 0 && r.i32() == n && !r.failed;
}

inline bool ends_well(Reader &r)
{
    return r.i32() == kMagic && r.left() == 0 && !r.failed;
}

struct Row {
    int32_t time;
    uint16_t status;
    double value;
};

struct PointReply {
    int32_t code = 0;
    int kind = -1;
    int blocks = 0;
    std::vector<Row> rows;
};

// Each row is a 4-byte time, a 2-byte status and a value whose width is set by the low four bits
// of kind: 0 float, 1 unsigned byte, 2 signed 16 bits, 3 signed 32 bits, anything else a double. A
// type of 8 or more always reads a double. For example, kind 0x12 has low bits 2, so the bytes FF
// FF give -1.
inline Row read_row(Reader &r, int kind, int type)
{
    Row row { r.i32(), r.u16(), 0.0 };
    if (type >= 8) {
        row.value = r.f64();
        return row;
    }
    switch (kind & 0x0F) {
    case 0:
        row.value = r.f32();
        break;
    case 1:
        row.value = r.u8();
        break;
    case 2:
        row.value = static_cast<int16_t>(r.u16());
        break;
    case 3:
        row.value = r.i32();
        break;
    default:
        row.value = r.f64();
        break;
    }
    return row;
}

// Both history reply forms, units in arrival order; types[i] is point i's history type.
inline std::vector<PointReply> read_history(
    Reader &r, bool new_style, const std::vector<int> &types)
{
    const int n = static_cast<int>(types.size());
    std::vector<PointReply> out(static_cast<size_t>(n));
    if (!header(r, n))
        return {};
    // In the new style each unit starts with a nonzero byte and names its point by index, so one
    // point can get several units, each adding a block; a zero byte ends the list.
    if (new_style) {
        while (!r.failed && r.u8() != 0) {
            int32_t index = r.i32();
            // An index outside the request's points makes the whole reply unreadable.
            if (index < 0 || index >= n)
                return {};
            PointReply &p = out[static_cast<size_t>(index)];
            auto kind = static_cast<int8_t>(r.u8());
            // A negative kind carries the point's error code instead of rows.
            if (kind < 0) {
                p.code = r.i32();
                continue;
            }
            p.kind = kind;
            ++p.blocks;
            for (int32_t m = r.i32(); m > 0 && !r.failed; --m)
                p.rows.push_back(read_row(r, kind, types[static_cast<size_t>(index)]));
        }
    } else {
        // In the old style there is one unit per point, in request order. After the kind come
        // blocks, each a count followed by that many rows, ending at a count of zero or less;
        // counts 3, 2, 0 give two blocks and five rows.
        for (int i = 0; i < n; ++i) {
            PointReply &p = out[static_cast<size_t>(i)];
            auto kind = static_cast<int8_t>(r.u8());
            if (kind < 0) {
                p.code = r.i32();
                continue;
            }
            p.kind = kind;
            for (int32_t m = r.i32(); m > 0 && !r.failed; m = r.i32()) {
                ++p.blocks;
                for (; m > 0 && !r.failed; --m)
                    p.rows.push_back(read_row(r, kind, types[static_cast<size_t>(i)]));
            }
        }
    }
    if (!ends_well(r))
        return {};
    return out;
}

// A history unit holds the name, the type, a zero word, then start, end and interval.
inline Bytes history_unit(
    const std::string &name, int32_t type, int32_t start, int32_t end, int32_t interval)
{
    Bytes u;
    u.text(name).i32(type).i32(0).i32(start).i32(end).i32(interval);
    return u;
}

struct LoggedIn {
    std::unique_ptr<Server> server;
    std::unique_ptr<RawClient> client;
};

inline LoggedIn logged_in(uint32_t version = 0x30200)
{
    // The name and password match the user line of kPoints; a refused login is recorded as a test
    // failure, but the pair is still returned.
    LoggedIn l { start(version), nullptr };
    l.client = std::make_unique<RawClient>(l.server->port());
    EXPECT_EQ(l.client->login("sis", "pw1"), 0);
    return l;
}

// The code of an error reply (status -1), or 0 when the reply is something else.
inline int32_t error_code(Reader r)
{
    // Takes the reader by value, so the caller's position is left unchanged.
    if (r.i32() != kMagic || r.i32() != -1)
        return 0;
    int32_t code = r.i32();
    return ends_well(r) ? code : 0;
}

// Record layouts as the scheme reply describes them.
struct Layout {
    struct Field {
        int32_t offset = 0, length = 0, type = 0;
    };
    // Maps a class code to its field codes, and each field code to its place in the record.
    std::map<int, std::map<std::string, Field>> classes;

    // The record size is the largest end of any field, so fields at offset 0 length 4 and offset 4
    // length 32 give 36. at() throws std::out_of_range for an unknown class.
    size_t size(int cls) const
    {
        size_t n = 0;
        for (const auto &[code, f] : classes.at(cls))
            n = std::max(n, static_cast<size_t>(f.offset + f.length));
        return n;
    }
    const Field &field(int cls, const std::string &code) const { return classes.at(cls).at(code); }
    // A record with the given fields set (numbers by the field's type, texts zero-padded).
    std::vector<uint8_t> record(int cls, const std::map<std::string, std::string> &texts,
        const std::map<std::string, double> &numbers = {}) const
    {
        // Starts zero-filled, so unset fields are zero and a text shorter than its field is
        // followed by zero bytes; a text as long as the field gets none.
        std::vector<uint8_t> rec(size(cls), 0);
        for (const auto &[code, text] : texts) {
            const Field &f = field(cls, code);
            std::copy_n(text.begin(), std::min<size_t>(text.size(), static_cast<size_t>(f.length)),
                rec.begin() + f.offset);
        }
        for (const auto &[code, v] : numbers) {
            const Field &f = field(cls, code);
            Bytes b;
            // Type 7 is written as an 8-byte double, a 4-byte field as a big-endian int, and any
            // other as one byte; number() reads them back the same way.
            if (f.type == 7)
                b.f64(v);
            else if (f.length == 4)
                b.i32(static_cast<int32_t>(v));
            else
                b.u8(static_cast<uint8_t>(v));
            std::copy(b.b.begin(), b.b.end(), rec.begin() + f.offset);
        }
        return rec;
    }
    std::string text(int cls, const std::vector<uint8_t> &rec, const std::string &code) const
    {
        const Field &f = field(cls, code);
        auto from = rec.begin() + f.offset;
        // Ends at the first zero byte inside the field, or else takes the whole field.
        return std::string(from, std::find(from, from + f.length, 0));
    }
    double number(int cls, const std::vector<uint8_t> &rec, const std::string &code) const
    {
        const Field &f = field(cls, code);
        Reader r { std::vector<uint8_t>(
            rec.begin() + f.offset, rec.begin() + f.offset + f.length) };
        if (f.type == 7)
            return r.f64();
        return f.length == 4 ? r.i32() : r.u8();
    }
    // The kind byte and record of one object unit; kind < 0: *code gets the server code.
    int read_object(Reader &r, std::vector<uint8_t> *rec, int32_t *code) const
    {
        auto kind = static_cast<int8_t>(r.u8());
        if (kind < 0) {
            *code = r.i32();
            return kind;
        }
        size_t n = size(kind);
        // A record shorter than the class's size leaves pos in front of it and returns -1; a kind
        // with no known layout throws from size().
        if (!r.take(n))
            return -1;
        rec->assign(
            r.b.begin() + static_cast<long>(r.pos), r.b.begin() + static_cast<long>(r.pos + n));
        r.pos += n;
        return kind;
    }
};

inline Layout layout_of(RawClient &client)
{
    Layout l;
    // Asks with mode 1 on table 0x20. The first 16 bytes of the reply are skipped, then a text and
    // a word are read past before the table count.
    Reader r = client.ask(request(110, 0x20, 0, 1, 0));
    r.pos = 16;
    r.text();
    r.i32();
    for (int32_t tables = r.i32(); tables > 0 && !r.failed; --tables) {
        int cls = r.i32();
        r.text();
        for (int32_t fields = r.i32(); fields > 0 && !r.failed; --fields) {
            // Only each field's code, type, offset and length are kept; the other values are read
            // past so the next field starts in the right place.
            std::string code = r.text();
            r.text();
            r.i32();
            Layout::Field f;
            f.type = r.i32();
            f.offset = r.i32();
            f.length = r.i32();
            r.u8(), r.u8(), r.u8();
            r.text(), r.text();
            l.classes[cls][code] = f;
        }
    }
    EXPECT_TRUE(ends_well(r));
    return l;
}

} // namespace simtest
