#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/writer/Index.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Dravon::writer
{

// Said of an index entry whose name holds no file of the writer's own.
constexpr const char *kNotOwnFile = " is no file of the writer's own (a folder, a link, a pipe or "
                                    "a file with another name too); dropped, nothing of it read "
                                    "or removed.";

// Records a data file holds, read as the upload reads it.
ZT_INTERNAL_API uint64_t storedRecords(const std::string &path);

// Holds a loaded index against the data files of its folder, so that an index that parses but
// lies loses no stored value: entries of files that are gone or that name no data file are
// dropped, an entry listed more than once is merged into one, a data file the index does not
// list is taken in, and a state the writer never writes is re-derived from the file. Each
// correction is told in one message; a changed index is saved. No data file may be open for
// writing meanwhile.
ZT_INTERNAL_API void checkIndexAgainstFolder(
    RecordIndex &index, const std::function<void(const std::string &)> &report);

} // namespace Dravon::writer
