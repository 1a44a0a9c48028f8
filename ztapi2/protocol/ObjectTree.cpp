/*
 * ZTObjectImpl holds one object as three byte areas sized by its TableInfo (area 0 realtime, 1
 * record, 2 third) plus optional variable texts. Fields are found by code through the table and
 * read or written in place. Typed getters and setters convert between a field's stored type and
 * int, double or text. The edit methods add clamps and report -1 refused, 0 unchanged or 1
 * changed. decode and encode move the record and texts over the wire in a format chosen by server
 * version. ZTAbstractNode owns children in a name-keyed map with an id index; the base class's
 * child methods do nothing.
 */
#include "ztapi2/protocol/ObjectTree.h"

#include "ztapi2.h"
#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/protocol/Request.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Dravon
{

using namespace details;

ZTObjectImpl::ZTObjectImpl(const TableInfo *t)
    : table(t)
    , record(size_t(t->areaSize[1]), 0)
    , realtime(size_t(t->areaSize[0]), 0)
    , third(size_t(t->areaSize[2]), 0)
    , texts(t->varTextFields.size())
    , classNumber(t->classNumber)
{
    // Byte 4 of the realtime area is what statusOf reads. Starting it at 128 makes a fresh
    // object's realtime fields report 32768 (0x80 × 256).
    if (realtime.size() >= 6)
        realtime[4] = 128;
}

ZTObjectImpl::~ZTObjectImpl() = default;

// The base class keeps no children: the object passed in is destroyed and false is returned.
bool ZTObjectImpl::addChild(std::unique_ptr<ZTObjectImpl>)
{
    return false;
}
std::unique_ptr<ZTObjectImpl> ZTObjectImpl::removeChild(const std::string &)
{
    return nullptr;
}
ZTObjectImpl *ZTObjectImpl::childById(int32_t) const
{
    return nullptr;
}
ZTObjectImpl *ZTObjectImpl::childByName(const std::string &) const
{
    return nullptr;
}
void ZTObjectImpl::listChildren(std::vector<ZTObjectImpl *> &, bool) const { }
int ZTObjectImpl::childCount() const
{
    return 0;
}

std::unique_ptr<ZTObjectImpl> ZTObjectImpl::clone() const
{
    return std::make_unique<ZTObjectImpl>(*this);
}

int32_t ZTObjectImpl::id() const
{
    // The id is the first four bytes of the record area.
    return loadI32(record.data());
}
void ZTObjectImpl::setId(int32_t v)
{
    storeI32(record.data(), v);
}

const uint8_t *ZTObjectImpl::fieldBytes(const FieldInfo &f) const
{
    // Area 0 is realtime and 2 is third; every other area number means the record.
    const auto &area = f.area == 0 ? realtime : f.area == 2 ? third : record;
    return area.data() + f.offset;
}

uint8_t *ZTObjectImpl::fieldBytes(const FieldInfo &f)
{
    auto &area = f.area == 0 ? realtime : f.area == 2 ? third : record;
    return area.data() + f.offset;
}

// Stops at the first zero byte or at length. With double-byte text, bytes 129 to 254 start a
// two-byte character. For {0x41, 0x81}: i goes 0, 1, 3, and since 3 > 2 the last byte is dropped,
// giving n = 1.
static std::string storedText(const TableInfo &t, const uint8_t *p, int length)
{
    int n = 0;
    while (n < length && p[n])
        ++n;
    if (t.doubleByteText) {
        // Never end inside a two-byte character.
        int i = 0;
        while (i < n)
            i += (p[i] >= 129 && p[i] <= 254) ? 2 : 1;
        if (i > n)
            n -= 1;
    }
    return std::string(reinterpret_cast<const char *>(p), size_t(n));
}

std::string ZTObjectImpl::name() const
{
    const FieldInfo *f = table->find("PN");
    // A missing PN field, or one that is not fixed text, gives an empty name.
    if (!f || f->type != kFieldText)
        return {};
    return storedText(*table, fieldBytes(*f), f->length);
}

void ZTObjectImpl::setName(const std::string &n)
{
    setString("PN", n.c_str());
}

int ZTObjectImpl::statusOf(const FieldInfo &f) const
{
    // Only realtime fields carry a status: bits 0x83 of byte 4 moved to the high byte, so 0x81
    // gives 33024. Fields in the other areas report 0.
    if (f.area == 0 && realtime.size() > 4)
        return (realtime[4] & 0x83) * 256;
    return 0;
}

// Types with no numeric form give 0 and false; the callers here ignore the flag.
static bool numericValue(const FieldInfo &f, const uint8_t *p, double *out)
{
    switch (f.type) {
    case kFieldInt8:
        *out = int8_t(p[0]);
        return true;
    case kFieldInt16:
        *out = loadI16(p);
        return true;
    case kFieldInt32:
    case kFieldInt32b:
        *out = loadI32(p);
        return true;
    case kFieldFloat:
        *out = loadFloat(p);
        return true;
    case kFieldDouble:
        *out = loadDouble(p);
        return true;
    case kFieldBit:
        *out = p[0] & 1;
        return true;
    case kFieldInt64:
        *out = double(loadI64(p));
        return true;
    default:
        *out = 0;
        return false;
    }
}

int ZTObjectImpl::getInt(const char *code, int *status) const
{
    const FieldInfo *f = table->find(code);
    // An unknown code reports status 65535 and value 0.
    if (!f) {
        if (status)
            *status = 65535;
        return 0;
    }
    if (status)
        *status = statusOf(*f);
    const uint8_t *p = fieldBytes(*f);
    switch (f->type) {
    case kFieldInt32:
    case kFieldInt32b:
        // 32-bit fields are returned directly. A 64-bit value is narrowed by the int conversion.
        return loadI32(p);
    case kFieldInt64:
        return int(loadI64(p));
    default: {
        double v;
        numericValue(*f, p, &v);
        return truncateToInt32(v);
    }
    }
}

double ZTObjectImpl::getDouble(const char *code, int *status) const
{
    const FieldInfo *f = table->find(code);
    if (!f) {
        if (status)
            *status = 65535;
        return 0;
    }
    if (status)
        *status = statusOf(*f);
    double v;
    numericValue(*f, fieldBytes(*f), &v);
    return v;
}

int ZTObjectImpl::getString(const char *code, char *buffer, int length) const
{
    if (buffer && length > 0)
        buffer[0] = 0;
    const FieldInfo *f = table->find(code);
    if (!f)
        return -1;
    // Long text lives in `texts`, at the index held in the field's offset, so it has no bytes in
    // any area.
    const uint8_t *p = f->type == kFieldLongText ? nullptr : fieldBytes(*f);
    std::string s;
    char tmp[64];
    switch (f->type) {
    case kFieldText:
        s = storedText(*table, p, f->length);
        break;
    case kFieldLongText:
        if (size_t(f->offset) < texts.size() && texts[size_t(f->offset)])
            s = *texts[size_t(f->offset)];
        break;
    case kFieldRaw:
        // Two hex digits per byte, stopping at the first zero byte.
        for (int i = 0; i < f->length && p[i]; ++i) {
            std::snprintf(tmp, sizeof tmp, "%02X", p[i]);
            s += tmp;
        }
        break;
    case kFieldFloat:
        std::snprintf(tmp, sizeof tmp, "%.8g", double(loadFloat(p)));
        s = tmp;
        break;
    case kFieldDouble:
        std::snprintf(tmp, sizeof tmp, "%.13g", loadDouble(p));
        s = tmp;
        break;
    case kFieldInt64:
        std::snprintf(tmp, sizeof tmp, "%" PRId64, loadI64(p));
        s = tmp;
        break;
    default: {
        int v = getInt(code);
        // For ID, ND and CD, class 1 shows bits 20 to 31 and other classes the low 20 bits. For
        // 0x00300005 that is 3 or 5.
        if (f->code == "ID" || f->code == "ND" || f->code == "CD")
            v = classNumber == 1 ? (v >> 20) & 0xFFF : v & 0xFFFFF;
        std::snprintf(tmp, sizeof tmp, "%d", v);
        s = tmp;
        break;
    }
    }
    if (buffer && length > 0) {
        // Output is cut to length - 1 bytes plus the terminator, and 0 is returned even when cut.
        const size_t n = std::min(s.size(), size_t(length - 1));
        std::memcpy(buffer, s.data(), n);
        buffer[n] = 0;
    }
    return 0;
}

// With `integral` the integer i is narrowed by each cast. Otherwise v goes through
// truncateToInt32, and float and double fields store v itself.
static void storeNumber(const FieldInfo &f, uint8_t *p, double v, int64_t i, bool integral)
{
    switch (f.type) {
    case kFieldInt8:
        p[0] = uint8_t(integral ? i : truncateToInt32(v));
        break;
    case kFieldInt16:
        storeI16(p, int16_t(integral ? i : truncateToInt32(v)));
        break;
    case kFieldInt32:
    case kFieldInt32b:
        storeI32(p, int32_t(integral ? i : truncateToInt32(v)));
        break;
    case kFieldInt64:
        storeU64(p, uint64_t(integral ? i : int64_t(truncateToInt32(v))));
        break;
    case kFieldBit:
        p[0] = uint8_t((integral ? i : truncateToInt32(v)) & 1);
        break;
    case kFieldFloat:
        storeFloat(p, float(v));
        break;
    case kFieldDouble:
        storeDouble(p, v);
        break;
    default:
        break;
    }
}

void ZTObjectImpl::setInt(const char *code, int value)
{
    // Unknown codes and long-text fields are ignored without a result.
    if (const FieldInfo *f = table->find(code); f && f->type != kFieldLongText)
        storeNumber(*f, fieldBytes(*f), value, value, true);
}

void ZTObjectImpl::setDouble(const char *code, double value)
{
    if (const FieldInfo *f = table->find(code); f && f->type != kFieldLongText)
        storeNumber(*f, fieldBytes(*f), value, 0, false);
}

static int alnumValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

void ZTObjectImpl::setString(const char *code, const char *text)
{
    const FieldInfo *f = table->find(code);
    if (!f || !text)
        return;
    if (f->type == kFieldText) {
        uint8_t *p = fieldBytes(*f);
        // The field is zero-padded. Text that fills all of length leaves no terminator, which
        // storedText allows for.
        const size_t n = std::min(std::strlen(text), size_t(f->length));
        std::memset(p, 0, size_t(f->length));
        std::memcpy(p, text, n);
    } else if (f->type == kFieldLongText) {
        if (size_t(f->offset) < texts.size())
            texts[size_t(f->offset)] = std::string(text).substr(0, size_t(f->length));
    } else if (f->type == kFieldRaw) {
        uint8_t *p = fieldBytes(*f);
        std::memset(p, 0, size_t(f->length));
        // Characters are taken in pairs until a pair fails alnumValue or the field is full. For
        // "0A1": p[0] = 10, then '1' is followed by the end of the string, so the loop stops and
        // the rest stays zero.
        for (int i = 0; i < f->length; ++i) {
            const int hi = alnumValue(text[0]);
            const int lo = hi < 0 ? -1 : alnumValue(text[1]);
            if (lo < 0)
                break;
            p[i] = uint8_t(hi * 16 + lo);
            text += 2;
        }
    }
}

int ZTObjectImpl::assign(const ZTObjectImpl &other)
{
    // Only record, texts and flag are compared and copied; the realtime and third areas stay as
    // they are.
    if (other.classNumber != classNumber || other.table != table)
        return -1;
    if (record == other.record && texts == other.texts && flag == other.flag)
        return 0;
    record = other.record;
    texts = other.texts;
    flag = other.flag;
    return 1;
}

int ZTObjectImpl::editText(const char *code, const std::string &text)
{
    const FieldInfo *f = table->find(code);
    // PN is refused here, while setName writes it directly.
    if (!f || f->code == "PN")
        return -1;
    std::string clean = text;
    if (f->code != "EX")
        for (char &ch : clean) {
            const auto u = uint8_t(ch);
            // Except in EX, commas and bytes 1 to 31, 127 and 128 become spaces.
            if (ch == ',' || (u >= 1 && u <= 31) || u == 127 || u == 128)
                ch = ' ';
        }
    if (f->type == kFieldText && clean.size() > size_t(f->length))
        clean.resize(size_t(f->length));
    // The stored value is read back through getString, so an edit that would change nothing
    // returns 0.
    std::string stored(size_t(kMaxLongText) + 1, '\0');
    getString(code, stored.data(), int(stored.size()));
    if (std::strcmp(stored.c_str(), clean.c_str()) == 0)
        return 0;
    setString(code, clean.c_str());
    return 1;
}

int ZTObjectImpl::editDouble(const char *code, double value)
{
    const FieldInfo *f = table->find(code);
    if (!f)
        return -1;
    // Classes below 32 take no double edits, but report 0 as if unchanged.
    if (classNumber < 32)
        return 0;
    const std::string c = f->code;
    const double old = getDouble(code);
    // For DB in classes 32 and 36 with KZ not 2, values are floored at 0.0001 (rounded through
    // float), and a change of at most 0.00001 counts as none. Elsewhere the tolerance is 0.0001.
    if (c == "DB" && (classNumber == 32 || classNumber == 36) && getInt("KZ") != 2) {
        if (value < 0.0001)
            value = double(float(0.0001));
        if (std::fabs(value - old) <= 0.00001)
            return 0;
    } else {
        // LL is raised to at least BV and HL lowered to at most TV.
        if (c == "LL")
            value = std::max(value, getDouble("BV"));
        else if (c == "HL")
            value = std::min(value, getDouble("TV"));
        if (std::fabs(value - old) < 0.0001)
            return 0;
    }
    setDouble(code, value);
    // TV is kept above BV. Setting BV to 150 with TV at 100 moves TV to 250, then LL and HL are
    // pulled back inside [BV, TV].
    if (c == "BV" && !(getDouble("TV") > value))
        setDouble("TV", value + 100);
    if (c == "TV" && !(value > getDouble("BV")))
        setDouble("BV", value - 100);
    if (c == "BV" || c == "TV") {
        if (getDouble("LL") < getDouble("BV"))
            setDouble("LL", getDouble("BV"));
        if (getDouble("HL") > getDouble("TV"))
            setDouble("HL", getDouble("TV"));
    }
    return 1;
}

int ZTObjectImpl::editInt(const char *code, int value)
{
    const FieldInfo *f = table->find(code);
    if (!f || f->code == "ND" || f->code == "RT")
        return -1;
    // PT and DT take only 0 or 1, other values becoming 0. KZ outside 0 to 2 becomes 1.
    if ((f->code == "PT" || f->code == "DT") && value != 0 && value != 1)
        value = 0;
    if (f->code == "KZ" && (value < 0 || value > 2))
        value = 1;
    if (getInt(code) == value)
        return 0;
    setInt(code, value);
    return 1;
}

int ZTObjectImpl::editFromText(const char *code, std::string &text)
{
    const FieldInfo *f = table->find(code);
    // Only editable fields of the record area are accepted.
    if (!f || !f->editable() || f->area != 1)
        return -1;
    int r;
    char buf[32];
    if (f->isInteger()) {
        // Unparsable text parses as 0. The text is rewritten to the stored value, so the caller
        // sees any clamping.
        r = editInt(code, int(std::strtol(text.c_str(), nullptr, 10)));
        std::snprintf(buf, sizeof buf, "%d", getInt(code));
        text = buf;
    } else if (f->isFloating()) {
        r = editDouble(code, std::strtod(text.c_str(), nullptr));
        std::snprintf(buf, sizeof buf, "%.8g", getDouble(code));
        text = buf;
    } else {
        r = editText(code, text);
    }
    // flag follows LC after every edit that passed the field check, including those editInt
    // refuses.
    flag = getInt("LC");
    return r;
}

int ZTObjectImpl::decode(WireReader &in, int32_t serverVersion)
{
    // Older servers send the id first; a negative id means no further bytes follow for this
    // object.
    if (serverVersion < kVersionWholeObjects) {
        if (in.read(record.data(), 4))
            return ZT2_SOCKET_ERROR;
        if (id() < 0)
            return 0;
        return in.read(record.data() + 4, record.size() - 4) ? ZT2_SOCKET_ERROR : 0;
    }
    if (in.read(record.data(), record.size()))
        return ZT2_SOCKET_ERROR;
    for (size_t k = 0; k < table->varTextFields.size(); ++k) {
        const FieldInfo &f = table->fields[size_t(table->varTextFields[k])];
        uint16_t n = 0;
        // Each variable text is a u16 length no larger than the field's length; a length of 0
        // leaves the text absent.
        if (in.u16(n) || n > f.length)
            return ZT2_SOCKET_ERROR;
        std::string s(n, '\0');
        if (n && in.read(s.data(), n))
            return ZT2_SOCKET_ERROR;
        if (n)
            texts[k] = std::move(s);
        else
            texts[k].reset();
    }
    return 0;
}

int ZTObjectImpl::encode(WireWriter &out, int32_t serverVersion) const
{
    if (serverVersion < kVersionWholeObjects)
        return out.bytes(record.data(), record.size());
    // Newer servers get a class byte, the record, then each text, with a zero length for an absent
    // text.
    ZT_TRY(out.u8(uint8_t(classNumber)));
    ZT_TRY(out.bytes(record.data(), record.size()));
    for (const auto &t : texts)
        ZT_TRY(t ? out.text(*t) : out.u16(0));
    return 0;
}

ZTAbstractNode::ZTAbstractNode(const ZTAbstractNode &other)
    : ZTObjectImpl(other)
{
}

ZTAbstractNode::~ZTAbstractNode()
{
    // byId_ holds raw pointers into the objects owned by byName_.
    byId_.clear();
    byName_.clear();
}

bool ZTAbstractNode::addChild(std::unique_ptr<ZTObjectImpl> child)
{
    ZTObjectImpl *raw = child.get();
    // A child whose name is already present is not added, yet true is returned. A new child with
    // an existing id takes over that id's index entry.
    auto [it, inserted] = byName_.emplace(raw->name(), std::move(child));
    if (inserted)
        byId_[raw->id()] = raw;
    return true;
}

std::unique_ptr<ZTObjectImpl> ZTAbstractNode::removeChild(const std::string &name)
{
    auto it = byName_.find(name);
    if (it == byName_.end())
        return nullptr;
    std::unique_ptr<ZTObjectImpl> child = std::move(it->second);
    byName_.erase(it);
    auto byId = byId_.find(child->id());
    // The id entry is erased only when it points to this child, since a later child may have taken
    // that id.
    if (byId != byId_.end() && byId->second == child.get())
        byId_.erase(byId);
    return child;
}

ZTObjectImpl *ZTAbstractNode::childById(int32_t id) const
{
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

ZTObjectImpl *ZTAbstractNode::childByName(const std::string &name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

void ZTAbstractNode::listChildren(std::vector<ZTObjectImpl *> &out, bool byId) const
{
    // The pointers stay owned by the node and come in the iteration order of the chosen index.
    if (byId)
        for (const auto &kv : byId_)
            out.push_back(kv.second);
    else
        for (const auto &kv : byName_)
            out.push_back(kv.second.get());
}

std::unique_ptr<ZTObjectImpl> ZTAbstractNode::clone() const
{
    // The copy constructor copies only the ZTObjectImpl part, so the clone has no children.
    return std::make_unique<ZTAbstractNode>(*this);
}

std::unique_ptr<ZTObjectImpl> ZTDatabase::clone() const
{
    return std::make_unique<ZTDatabase>(*this);
}

ZTRoot::ZTRoot(const TableInfo *t)
    : ZTAbstractNode(t)
{
    // The root always has id -2 and name ".".
    setId(-2);
    setName(".");
}

} // namespace Dravon
