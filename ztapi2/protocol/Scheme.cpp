/*
 * Builds class tables from the server's scheme reply. readSchemeReply reads each table and its
 * fields. registerField validates each field, places it in area 0, 1 or 2, grows that area's size
 * and files the field under its two-character code. SchemeTables::add files tables by class
 * number, merging classes 32 to 36 into one "Point" table while keeping one sent table per point
 * class. After parsing, a Database table is derived from the server table when none was sent, and
 * a fixed class-14 IdName table is installed.
 */
#include "ztapi2/protocol/Scheme.h"

#include "ztapi2.h"
#include "ztapi2/protocol/Reply.h"

#include <cstring>

namespace Dravon
{

namespace
{

// Marks an empty code slot. Since positions are stored as uint8_t, it also caps a table at 255
// fields.
constexpr uint8_t kNoField = 255;

// Returns the byte length for a type. Text types use the sent length clamped to their maximum. A
// negative sent length or an unknown type gives -1, which makes registerField reject the field.
int fixedLength(int type, int sent)
{
    switch (type) {
    case kFieldInt8:
    case kFieldBit:
        return 1;
    case kFieldInt16:
        return 2;
    case kFieldInt32:
    case kFieldFloat:
    case kFieldInt32b:
        return 4;
    case kFieldDouble:
    case kFieldInt64:
        return 8;
    case kFieldText:
    case kFieldRaw:
        return sent < 0 ? -1 : sent > kMaxTextField ? kMaxTextField : sent;
    case kFieldLongText:
        return sent < 0 ? -1 : sent > kMaxLongText ? kMaxLongText : sent;
    default:
        return -1;
    }
}

// The key is built from the first two bytes: "ED" gives 0x45 << 8 | 0x44 = 0x4544. A one-character
// code takes its terminator as the second byte. Longer codes share the key of their first two
// characters, so a second such code is rejected as a duplicate.
unsigned indexKey(const char *code)
{
    const auto *c = reinterpret_cast<const uint8_t *>(code);
    if (!c[0])
        return 0;
    return unsigned(c[0]) << 8 | c[1];
}

} // namespace

bool FieldInfo::isInteger() const
{
    return type == kFieldInt8 || type == kFieldInt16 || type == kFieldInt32 || type == kFieldBit
        || type == kFieldInt32b || type == kFieldInt64;
}

// The class number is masked to 0-255, and doubleByteText is set when the name starts with "GB".
// The code index has one entry per 16-bit key, each starting as kNoField.
TableInfo::TableInfo(
    int classNumber_, int32_t version_, std::string name_, bool lengthPrefix, bool padding)
    : classNumber(classNumber_ & 0xFF)
    , version(version_)
    , name(name_)
    , secondName(name_)
    , doubleByteText(name_.rfind("GB", 0) == 0)
    , textLengthPrefix(lengthPrefix)
    , textPadding(padding)
    , codeIndex(65536, kNoField)
{
}

int TableInfo::registerField(FieldInfo f, bool assign)
{
    // Rejects an empty code, a full table, or a code whose key is already taken.
    if (f.code.empty() || fields.size() >= kNoField
        || codeIndex[indexKey(f.code.c_str())] != kNoField)
        return -1;
    f.length = fixedLength(f.type, f.length);
    if (f.length < 0)
        return -1;
    // Any area other than 0 or 2 is treated as area 1.
    if (f.area != 0 && f.area != 2)
        f.area = 1;
    f.flags[0] = f.flags[0] ? 1 : 0;
    const int pos = int(fields.size());
    // Long texts are allowed only in area 1. Their offset is an index into varTextFields, not a
    // byte offset.
    if (f.type == kFieldLongText) {
        if (f.area != 1)
            return -1;
        f.offset = int(varTextFields.size());
        varTextFields.push_back(pos);
    } else {
        // With `assign`, the field goes at the current end of its area; otherwise the sent offset
        // is kept. The bound is written as offset > max - length so the sum cannot overflow.
        if (assign)
            f.offset = areaSize[f.area];
        if (f.offset < 0 || f.offset > kMaxAreaSize - f.length)
            return -1;
        // A padded text field takes one extra byte: offset 10 and length 20 end at 31. The area
        // only grows to the furthest end, so overlapping fields are accepted.
        const int end = f.offset + f.length + (f.type == kFieldText && textPadding ? 1 : 0);
        if (end > areaSize[f.area])
            areaSize[f.area] = end;
    }
    // The code is indexed only after every check passes, so a rejected field leaves no entry.
    codeIndex[indexKey(f.code.c_str())] = uint8_t(pos);
    areaFields[f.area].push_back(pos);
    fields.push_back(std::move(f));
    return 0;
}

int TableInfo::position(const char *code) const
{
    if (!code)
        return -1;
    const uint8_t p = codeIndex[indexKey(code)];
    return p == kNoField ? -1 : p;
}

const FieldInfo *TableInfo::find(const char *code) const
{
    const int p = position(code);
    return p < 0 ? nullptr : &fields[size_t(p)];
}

// Unknown names return null. "DPU" and "CTRL" both map to "CP".
const char *TableInfo::aliasCode(const char *longName)
{
    static const char *const aliases[][2] = {
        { "ALIAS", "AN" },
        { "DESC", "ED" },
        { "CHARST", "KR" },
        { "DPU", "CP" },
        { "BIT", "BP" },
        { "ARCHIVED", "AR" },
        { "LOW", "BV" },
        { "HIGH", "TV" },
        { "COMP", "KZ" },
        { "CTRL", "CP" },
        { "DEADBAND", "DB" },
        { "DB_TYPE", "DT" },
        { "SET", "ST" },
        { "RESET", "RS" },
    };
    for (const auto &a : aliases)
        if (std::strcmp(a[0], longName) == 0)
            return a[1];
    return nullptr;
}

// Returns the first match; for an unknown symbol it returns false and leaves *value untouched.
bool TableInfo::valueName(const char *symbol, int *value)
{
    static const struct {
        const char *name;
        int value;
    } names[] = { { "AX", 0 }, { "DX", 1 }, { "I2", 2 }, { "I4", 3 }, { "R8", 4 }, { "PCT", 0 },
        { "ENG", 1 }, { "GP", 2 }, { "DU", 3 }, { "DAS", 0 }, { "CALC", 1 } };
    for (const auto &n : names)
        if (std::strcmp(n.name, symbol) == 0) {
            *value = n.value;
            return true;
        }
    return false;
}

SchemeTables::SchemeTables()
{
    slots.fill(nullptr);
}

void SchemeTables::setVersion(int32_t word)
{
    // Only the low three bytes are used: 0x030100 gives 3, 1, 0.
    major = uint8_t(word >> 16);
    minor = uint8_t(word >> 8);
    patch = uint8_t(word);
}

TableInfo *SchemeTables::add(std::unique_ptr<TableInfo> table)
{
    const int cls = table->classNumber;
    // The first point class creates the merged table as class 32. Each sent table's fields are
    // registered into it, so a code that is already present is rejected and the earlier definition
    // stays. Only the first table sent for each point class is kept; a later one is destroyed when
    // `table` goes out of scope.
    if (cls >= 32 && cls <= 36) {
        if (!point) {
            auto merged = std::make_unique<TableInfo>(32, table->version, "Point");
            point = merged.get();
            byName[point->name] = point;
            tables.push_back(std::move(merged));
        }
        for (const FieldInfo &f : table->fields)
            point->registerField(f);
        slots[size_t(cls)] = point;
        if (!pointClassSlots_[size_t(cls - 32)]) {
            pointClassSlots_[size_t(cls - 32)] = table.get();
            pointClasses_.push_back(std::move(table));
        }
        return point;
    }
    // A second table for a class that is not a point class is refused and destroyed.
    // byName.emplace also leaves an existing name unchanged.
    if (slots[size_t(cls)])
        return nullptr;
    TableInfo *t = table.get();
    slots[size_t(cls)] = t;
    byName.emplace(t->name, t);
    tables.push_back(std::move(table));
    if (cls == 0)
        server = t;
    else if (cls == 1)
        database = t;
    else if (cls == 16)
        node = t;
    return t;
}

const TableInfo *SchemeTables::sentClassInfo(int classNumber) const
{
    const int cls = classNumber & 0xFF;
    // For point classes this returns the table as sent, not the merged one. Other classes may
    // return null.
    return cls >= 32 && cls <= 36 ? pointClassSlots_[size_t(cls - 32)] : slots[size_t(cls)];
}

int readSchemeReply(WireReader &in, int32_t *serverVersion, SchemeTables &out)
{
    int32_t magic = 0, word = 0, version = 0, schemeVersion = 0, unused = 0, tableCount = 0;
    if (in.i32(magic) || magic != kMagic || in.i32(word))
        return ZT2_SOCKET_ERROR;
    // An error reply carries a code that is read and dropped, then the closing magic.
    if (word == -1) {
        int32_t code = 0;
        if (in.i32(code))
            return ZT2_SOCKET_ERROR;
        return readTrailer(in) == 0 ? ZT2_ERROR_REPLY : ZT2_SOCKET_ERROR;
    }
    if (in.i32(version) || in.i32(schemeVersion) || in.text(out.name) || in.i32(unused)
        || in.i32(tableCount) || tableCount < 0)
        return ZT2_SOCKET_ERROR;
    out.setVersion(schemeVersion);
    for (int32_t t = 0; t < tableCount; ++t) {
        int32_t cls = 0, fieldCount = 0;
        std::string tableName;
        // A class outside 0-255 is rejected before it can index slots.
        if (in.i32(cls) || cls < 0 || cls > 255 || in.text(tableName) || in.i32(fieldCount)
            || fieldCount < 0)
            return ZT2_SOCKET_ERROR;
        auto table = std::make_unique<TableInfo>(cls, schemeVersion, tableName);
        for (int32_t k = 0; k < fieldCount; ++k) {
            FieldInfo f;
            int32_t area, type, offset, length;
            // Code and description are limited to kMaxTextField bytes, and the three flag bytes
            // are read raw.
            if (in.text(f.code, kMaxTextField) || in.text(f.description, kMaxTextField)
                || in.i32(area) || in.i32(type) || in.i32(offset) || in.i32(length)
                || in.read(f.flags, 3) || in.text(f.extra[0]) || in.text(f.extra[1]))
                return ZT2_SOCKET_ERROR;
            f.area = area;
            f.type = type;
            f.offset = offset;
            f.length = length;
            // A field the client cannot place is left out; the rest of the class stays usable.
            table->registerField(std::move(f));
        }
        // The result is not checked, so a duplicate class is dropped silently.
        out.add(std::move(table));
    }
    if (readTrailer(in))
        return ZT2_SOCKET_ERROR;
    // When the server sent no class 1, a Database table is built from the server table's fields.
    if (!out.database && out.server) {
        auto db = std::make_unique<TableInfo>(1, schemeVersion, "Database");
        for (const FieldInfo &f : out.server->fields)
            db->registerField(f);
        out.add(std::move(db));
    }
    // IdName lays out an int32 "ID" at offset 0 followed by a "PN" text at offset 4.
    auto idName = std::make_unique<TableInfo>(14, schemeVersion, "IdName");
    FieldInfo id;
    id.code = "ID";
    id.name = "id";
    id.type = kFieldInt32;
    id.offset = 0;
    id.length = 4;
    FieldInfo pn;
    pn.code = "PN";
    pn.name = "name";
    pn.type = kFieldText;
    pn.offset = 4;
    pn.length = kMaxTextField;
    idName->registerField(id);
    idName->registerField(pn);
    // Replaces a class-14 table of the server, if it sent one.
    out.slots[14] = nullptr;
    out.add(std::move(idName));
    *serverVersion = version;
    return 0;
}

} // namespace Dravon
