/*
 * Describes the simulator's fixed set of record classes, writes that set as the scheme reply, and
 * packs or unpacks class records as big-endian byte buffers. classes() builds the class table
 * once, and class_def finds a class in it by number. Record writes fields into a zero-filled
 * buffer at the offsets its ClassDef gives, and record_int, record_double and record_text read a
 * received buffer back through the same offsets. For the five point classes, write_scheme sends
 * the realtime fields (area 0) before the record fields (area 1).
 */
#include "Scheme.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace rtdbsim
{

namespace
{

constexpr int kTypeInt8 = 1, kTypeInt16 = 2, kTypeInt32 = 3, kTypeFloat = 4, kTypeText = 5,
              kTypeDouble = 7, kTypeBit = 8;
constexpr int kAreaRealtime = 0, kAreaRecord = 1;

// Every entry has the same shape: code, description, area, type, offset, length, a zero byte, the
// editable flag, another zero byte and two empty texts.
void write_fields(Out &out, const std::vector<FieldDef> &fields, int area)
{
    for (const FieldDef &f : fields) {
        out.text(f.code);
        out.text(f.description);
        out.i32(area);
        out.i32(f.type);
        out.i32(f.offset);
        out.i32(f.length);
        out.u8(0);
        out.u8(f.editable ? 1 : 0);
        out.u8(0);
        out.text("");
        out.text("");
    }
}

// The size is the end of the furthest field, not the sum of the lengths. For example, point fields
// end at 178 + 8 = 186, named fields at 100 + 4 = 104, and the DatabaseNo fields at 4 + 32 = 36.
ClassDef make(int number, const char *name, std::vector<FieldDef> fields)
{
    int size = 0;
    for (const FieldDef &f : fields)
        size = std::max(size, f.offset + f.length);
    return { number, name, std::move(fields), size };
}

// These fields run back to back from offset 0 to 104. Server, Database, Node and every point class
// start with this layout.
std::vector<FieldDef> named_fields()
{
    return { { "ID", "id", kTypeInt32, 0, 4, false }, { "PN", "name", kTypeText, 4, 32, false },
        { "ED", "description", kTypeText, 36, 60, true },
        { "ND", "parent id", kTypeInt32, 96, 4, false },
        { "CT", "configuration time", kTypeInt32, 100, 4, false } };
}

// The point fields continue at offset 104. The doubles sit at unaligned offsets such as 154, which
// is harmless because values are copied byte by byte.
std::vector<FieldDef> point_fields()
{
    std::vector<FieldDef> f = named_fields();
    f.push_back({ "EU", "unit", kTypeText, 104, 16, true });
    f.push_back({ "AN", "alias", kTypeText, 120, 32, true });
    f.push_back({ "RT", "value type", kTypeInt8, 152, 1, false });
    f.push_back({ "AR", "archived", kTypeBit, 153, 1, true });
    f.push_back({ "LL", "low limit", kTypeDouble, 154, 8, true });
    f.push_back({ "HL", "high limit", kTypeDouble, 162, 8, true });
    f.push_back({ "BV", "range bottom", kTypeDouble, 170, 8, true });
    f.push_back({ "TV", "range top", kTypeDouble, 178, 8, true });
    return f;
}

const std::vector<ClassDef> &classes()
{
    // This static local is built once, on first use. class_def hands out pointers into it, and
    // those pointers stay valid for the life of the program.
    static const std::vector<ClassDef> all = [] {
        std::vector<ClassDef> c;
        c.push_back(make(kClassServer, "Server", named_fields()));
        c.push_back(make(kClassDatabase, "Database", named_fields()));
        c.push_back(make(kClassDatabaseNo, "DatabaseNo",
            { { "ID", "number", kTypeInt32, 0, 4, false },
                { "PN", "name", kTypeText, 4, 32, false } }));
        c.push_back(make(kClassNode, "Node", named_fields()));
        // One layout for every value type, so that a client merging the point classes
        // reads any of them alike.
        const char *names[] = { "Point", "PointDX", "PointI2", "PointI4", "PointR8" };
        // Point class numbers are kClassPoint plus the value type, giving 32 to 36. write_scheme
        // and point_record both rely on this mapping.
        for (int vt = 0; vt < 5; ++vt)
            c.push_back(make(kClassPoint + vt, names[vt], point_fields()));
        return c;
    }();
    return all;
}

// The search is linear by code. An unknown code throws logic_error, so a misspelt code string
// fails the first time it is used.
const FieldDef &field_of(const ClassDef &def, const char *code)
{
    for (const FieldDef &f : def.fields)
        if (std::strcmp(f.code, code) == 0)
            return f;
    throw std::logic_error(std::string("no field ") + code);
}

// Bytes are read most significant first, so bytes 01 02 give 0x0102. rec.at throws out_of_range if
// the buffer ends before the field does.
uint64_t raw_of(const ClassDef &def, const std::vector<uint8_t> &rec, const char *code, int *length)
{
    const FieldDef &f = field_of(def, code);
    uint64_t u = 0;
    for (int i = 0; i < f.length; ++i)
        u = u << 8 | rec.at(static_cast<size_t>(f.offset + i));
    *length = f.length;
    return u;
}

class Record
{
public:
    // cls must be one of the numbers in classes(). The buffer starts as all zeros, so any field
    // that is never set reads as zero.
    explicit Record(int cls)
        : def_(*class_def(cls))
        , bytes_(static_cast<size_t>(def_.size), 0)
    {
    }

    // Only the low f.length bytes of v are stored, most significant first, and any higher bytes
    // are dropped. For example, -2 in the 4-byte ID field becomes FF FF FF FE.
    void set_int(const char *code, int64_t v)
    {
        const FieldDef &f = field(code);
        auto u = static_cast<uint64_t>(v);
        for (int i = 0; i < f.length; ++i)
            bytes_[static_cast<size_t>(f.offset + i)]
                = static_cast<uint8_t>(u >> (8 * (f.length - 1 - i)));
    }
    // The double's bit pattern goes through set_int unchanged, so this is meant for 8-byte fields.
    void set_double(const char *code, double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        set_int(code, static_cast<int64_t>(u));
    }
    // A text longer than the field is cut off with no terminating zero. A shorter one is followed
    // by the buffer's zero bytes, which record_text treats as its end.
    void set_text(const char *code, const std::string &s)
    {
        const FieldDef &f = field(code);
        std::memcpy(
            bytes_.data() + f.offset, s.data(), std::min(s.size(), static_cast<size_t>(f.length)));
    }
    // This moves the buffer out, so the Record holds no bytes afterwards.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    const FieldDef &field(const char *code) const { return field_of(def_, code); }
    // This refers into the static class table.
    const ClassDef &def_;
    std::vector<uint8_t> bytes_;
};

} // namespace

const ClassDef *class_def(int number)
{
    for (const ClassDef &c : classes())
        if (c.number == number)
            return &c;
    return nullptr;
}

int64_t record_int(const ClassDef &def, const std::vector<uint8_t> &rec, const char *code)
{
    int length = 0;
    uint64_t u = raw_of(def, rec, code, &length);
    // This extends the sign from the field's top bit. For example, a 2-byte FF FE reads as 0xFFFE,
    // and filling the bits above it gives -2. The length < 8 guard also avoids shifting by 64
    // bits.
    if (length < 8 && (u >> (8 * length - 1) & 1))
        u |= ~uint64_t { 0 } << (8 * length);
    return static_cast<int64_t>(u);
}

double record_double(const ClassDef &def, const std::vector<uint8_t> &rec, const char *code)
{
    int length = 0;
    uint64_t u = raw_of(def, rec, code, &length);
    // This assumes an 8-byte field. A shorter field would fill only the low bytes of the bit
    // pattern.
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

std::string record_text(const ClassDef &def, const std::vector<uint8_t> &rec, const char *code)
{
    const FieldDef &f = field_of(def, code);
    auto from = rec.begin() + f.offset;
    auto to = from + f.length;
    // Reading stops at the first zero byte, or at the end of the field if the text fills it.
    return std::string(from, std::find(from, to, 0));
}

std::vector<FieldDef> realtime_fields(int vt, bool wide)
{
    // This table is indexed by value type 0 to 4, in the order of the point class names: float,
    // bit, int16, int32, double. vt must lie in that range.
    static const FieldDef values[] = { { "AV", "value", kTypeFloat, 6, 4, false },
        { "AV", "value", kTypeBit, 6, 1, false }, { "AV", "value", kTypeInt16, 6, 2, false },
        { "AV", "value", kTypeInt32, 6, 4, false }, { "AV", "value", kTypeDouble, 6, 8, false } };
    std::vector<FieldDef> f = { { "TM", "time", kTypeInt32, 0, 4, false },
        { "AS", "status", kTypeInt16, 4, 2, false } };
    // The wide layout is the same 16 bytes for every value type: an 8-byte double at offset 6 and
    // milliseconds at offset 14.
    if (wide) {
        f.push_back({ "AV", "value", kTypeDouble, 6, 8, false });
        f.push_back({ "MS", "milliseconds", kTypeInt16, 14, 2, false });
    } else {
        f.push_back(values[vt]);
    }
    return f;
}

// Values are written in the order realtime_fields lists them. In the wide layout the milliseconds
// are always written as zero.
void write_realtime(Out &out, int vt, bool wide, int32_t time, uint16_t status, double value)
{
    out.i32(time);
    out.u16(status);
    if (wide) {
        out.f64(value);
        out.u16(0);
    } else {
        out.value(vt, value);
    }
}

// The header is the version, the scheme version, the name, a zero word and the class count,
// followed by each class.
void write_scheme(Out &out, uint32_t version, bool wide_values)
{
    out.i32(static_cast<int32_t>(version));
    out.i32(0x010000); // scheme version 1.0.0
    out.text("rtdb-sim");
    out.i32(0);
    out.i32(static_cast<int32_t>(classes().size()));
    for (const ClassDef &c : classes()) {
        // Only the five point classes carry realtime fields. All other classes send an empty
        // realtime list.
        const bool point = c.number >= kClassPoint && c.number < kClassPoint + 5;
        std::vector<FieldDef> realtime;
        if (point)
            realtime = realtime_fields(c.number - kClassPoint, wide_values);
        out.i32(c.number);
        out.text(c.name);
        // The count covers both areas, because both lists follow as one run of entries.
        out.i32(static_cast<int32_t>(c.fields.size() + realtime.size()));
        write_fields(out, realtime, kAreaRealtime);
        write_fields(out, c.fields, kAreaRecord);
    }
}

std::vector<uint8_t> server_record()
{
    Record r(kClassServer);
    // -2 is the server ID. database_record uses the same value as each database's ND parent.
    r.set_int("ID", -2);
    r.set_text("PN", ".");
    r.set_text("ED", "rtdb-sim");
    return r.take();
}

std::vector<uint8_t> database_record(const DatabaseDef &db)
{
    Record r(kClassDatabase);
    // A database ID is its number shifted left by 20 bits. For example, number 3 gives 3 × 1048576
    // = 3145728.
    r.set_int("ID", db.number << 20);
    r.set_text("PN", db.name);
    r.set_text("ED", db.ed);
    r.set_int("ND", -2);
    return r.take();
}

std::vector<uint8_t> database_number_record(const DatabaseDef &db)
{
    Record r(kClassDatabaseNo);
    r.set_int("ID", db.number);
    r.set_text("PN", db.name);
    return r.take();
}

std::vector<uint8_t> node_record(const NodeDef &node, int32_t database_id)
{
    Record r(kClassNode);
    r.set_int("ID", node.id);
    r.set_text("PN", node.name);
    r.set_text("ED", node.ed);
    r.set_int("ND", database_id);
    return r.take();
}

std::vector<uint8_t> point_record(const PointDef &p)
{
    // p.value_type chooses the class kClassPoint + value_type, so it must lie between 0 and 4.
    Record r(kClassPoint + p.value_type);
    r.set_int("ID", p.id);
    r.set_text("PN", p.name);
    r.set_text("ED", p.ed);
    r.set_int("ND", p.node_id);
    r.set_text("EU", p.eu);
    r.set_text("AN", p.an);
    r.set_int("RT", p.value_type);
    // Every point is reported as archived.
    r.set_int("AR", 1);
    r.set_double("LL", p.ll);
    r.set_double("HL", p.hl);
    r.set_double("BV", p.bv);
    r.set_double("TV", p.tv);
    return r.take();
}

} // namespace rtdbsim
