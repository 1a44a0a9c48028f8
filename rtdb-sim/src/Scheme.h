#pragma once

#include "Wire.h"
#include "rtdbsim/PointFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rtdbsim
{

// Classes the simulator describes in its scheme reply.
inline constexpr int kClassServer = 0;
inline constexpr int kClassDatabase = 1;
inline constexpr int kClassDatabaseNo = 15;
inline constexpr int kClassNode = 16;
inline constexpr int kClassPoint = 32; // + value type

struct FieldDef {
    const char *code;
    const char *description;
    int type; // 1 int8, 2 int16, 3 int32, 4 float, 5 text, 7 double, 8 bit
    int offset;
    int length;
    bool editable;
};

struct ClassDef {
    int number;
    const char *name;
    std::vector<FieldDef> fields;
    int size; // bytes of the record
};

const ClassDef *class_def(int number);

// The scheme reply's body after the magic and status word.
void write_scheme(Out &out, uint32_t version, bool wide_values);

// The realtime part of a point class of value type vt: time, status and the value in the
// value type's width, or (wide) the value as a double followed by milliseconds.
std::vector<FieldDef> realtime_fields(int vt, bool wide);
// A realtime value or a history row of types 0 to 2 in that layout.
void write_realtime(Out &out, int vt, bool wide, int32_t time, uint16_t status, double value);

// Records: the kind byte is written by the caller.
std::vector<uint8_t> server_record();
std::vector<uint8_t> database_record(const DatabaseDef &db);
std::vector<uint8_t> database_number_record(const DatabaseDef &db);
std::vector<uint8_t> node_record(const NodeDef &node, int32_t database_id);
std::vector<uint8_t> point_record(const PointDef &point);

// Fields of a record of class def as received (rec holds def.size bytes). Integers are
// sign-extended; texts end at their first zero byte.
int64_t record_int(const ClassDef &def, const std::vector<uint8_t> &rec, const char *code);
double record_double(const ClassDef &def, const std::vector<uint8_t> &rec, const char *code);
std::string record_text(const ClassDef &def, const std::vector<uint8_t> &rec, const char *code);

} // namespace rtdbsim
