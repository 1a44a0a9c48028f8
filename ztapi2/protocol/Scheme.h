// The server's description of its object classes: one table of fields per class.
#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/protocol/Wire.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Dravon
{

enum FieldType : int {
    kFieldInt8 = 1,
    kFieldInt16 = 2,
    kFieldInt32 = 3,
    kFieldFloat = 4,
    kFieldText = 5,
    kFieldLongText = 6,
    kFieldDouble = 7,
    kFieldBit = 8,
    kFieldInt32b = 9,
    kFieldRaw = 10,
    kFieldInt64 = 11,
};

constexpr int kMaxTextField = 60;
constexpr int kMaxLongText = 1024;
// Larger than any record a server describes; an offset beyond it is a broken scheme.
constexpr int kMaxAreaSize = 0x10000;

struct ZT_INTERNAL_API FieldInfo {
    std::string code;
    std::string name;
    std::string description;
    int area = 1;
    int type = kFieldInt32;
    int offset = 0;
    int length = 4;
    uint8_t flags[3] = {};
    std::string extra[2];

    bool editable() const { return flags[1] != 0; }
    bool isInteger() const;
    bool isFloating() const { return type == kFieldFloat || type == kFieldDouble; }
};

class ZT_INTERNAL_API TableInfo
{
public:
    TableInfo(int classNumber, int32_t version, std::string name, bool textLengthPrefix = false,
        bool textPadding = false);

    // 0, or -1 when refused (code already present, bad type, long text outside the record,
    // offset beyond any record, table full). Offsets are taken as given unless `assign`.
    int registerField(FieldInfo field, bool assign = false);
    const FieldInfo *find(const char *code) const;
    int position(const char *code) const;

    int classNumber;
    int32_t version;
    std::string name;
    std::string secondName;
    bool doubleByteText;
    bool textLengthPrefix;
    bool textPadding;
    std::vector<FieldInfo> fields;
    std::vector<int> areaFields[3];
    std::vector<int> varTextFields;
    int areaSize[3] = { 0, 4, 0 }; // the record always holds the id
    std::vector<uint8_t> codeIndex;

    static const char *aliasCode(const char *longName);
    static bool valueName(const char *symbol, int *value);
};

class ZT_INTERNAL_API SchemeTables
{
public:
    SchemeTables();
    void setVersion(int32_t word);
    TableInfo *classInfo(int classNumber) const { return slots[classNumber & 0xFF]; }
    // Registers a table under its class and name; a second table of a class is dropped.
    // Point classes 32 to 36 merge into the one "Point" table.
    TableInfo *add(std::unique_ptr<TableInfo> table);
    // The table of a class as the server sent it: a point class's own table, not the merged
    // one, since the point classes' realtime parts differ. Null when none arrived.
    const TableInfo *sentClassInfo(int classNumber) const;

    uint8_t major = 0, minor = 0, patch = 0;
    std::string name;
    std::vector<std::unique_ptr<TableInfo>> tables;
    std::map<std::string, TableInfo *> byName;
    TableInfo *server = nullptr;
    TableInfo *database = nullptr;
    TableInfo *node = nullptr;
    TableInfo *point = nullptr;
    std::array<TableInfo *, 256> slots {};

private:
    std::vector<std::unique_ptr<TableInfo>> pointClasses_;
    std::array<const TableInfo *, 5> pointClassSlots_ {};
};

// The whole scheme reply. Fills `out`, adding the "Database" table when the server sent none
// and the "IdName" table; 0, -10 for an error reply, -97 for anything malformed.
ZT_INTERNAL_API int readSchemeReply(WireReader &in, int32_t *serverVersion, SchemeTables &out);

} // namespace Dravon
