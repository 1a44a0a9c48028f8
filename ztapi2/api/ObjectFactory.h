// Objects made from the scheme's class tables, as the object exports hand them out.
#pragma once

#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/ObjectTree.h"

#include <memory>

namespace Dravon
{

inline ZTObjectImpl *impl(ZTObject *o)
{
    return reinterpret_cast<ZTObjectImpl *>(o);
}

// A database for class 1, a node for class 16, a plain object otherwise.
std::unique_ptr<ZTObjectImpl> makeObject(const TableInfo *table, int classNumber);
// The object after its kind byte; -97 when the scheme has no such class or bytes are missing.
int readObjectOfKind(
    const ZTConnection &c, int kind, WireReader &in, std::unique_ptr<ZTObjectImpl> &out);

} // namespace Dravon
