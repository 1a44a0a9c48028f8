// The fixed catalogue of fields from which the virtual tables (realtime, archives, databases,
// nodes, points) take their columns.
#pragma once

#include "ztapi2/base/InternalApi.h"

#include <string>
#include <vector>

namespace Dravon
{

struct VirtualField {
    const char *code;
    int number;
    std::string column;
};

// All 56 fields, in the order of their numbers.
ZT_INTERNAL_API const std::vector<VirtualField> &virtualFieldCatalogue();
// The fields of a table kind: 0 realtime, 1 to 7 archives, 8 database, 9 node, 10 point.
ZT_INTERNAL_API std::vector<const VirtualField *> virtualTableFields(int kind);
// By column name, without regard to case; null when the table has no such column.
ZT_INTERNAL_API const VirtualField *findVirtualColumn(
    const std::vector<const VirtualField *> &table, const std::string &column);

} // namespace Dravon
