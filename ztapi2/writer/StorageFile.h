#pragma once

#include "ztapi2/base/Bz2Stream.h"
#include "ztapi2/base/InternalApi.h"
#include "ztapi2/writer/ValueRecord.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Dravon::writer
{

// One data file read piece by piece: decompressed, cut into whole records, the bytes of an
// incomplete record carried into the next piece. A damaged or truncated stream yields the
// records before the damage and then counts as ended.
class ZT_INTERNAL_API StoredFile
{
public:
    StoredFile();
    ~StoredFile();
    StoredFile(const StoredFile &) = delete;
    StoredFile &operator=(const StoredFile &) = delete;

    bool open(const std::string &path, bool finished);
    bool isOpen() const { return file_ != nullptr; }
    // True once the file is read to its end (or its stream is broken).
    bool atEnd() const;
    // Reads up to pieceBytes of the file and appends the complete records to out.
    void readPiece(size_t pieceBytes, std::vector<ValueRecord> &out);
    // At the end: drains a finished stream into out, then closes and resets.
    void finish(std::vector<ValueRecord> &out);
    // Closes without draining.
    void close();
    const std::string &path() const { return path_; }
    // True when the stream was found damaged.
    bool damaged() const { return damaged_; }

private:
    void cut(std::vector<ValueRecord> &out);

    std::FILE *file_ = nullptr;
    std::string path_;
    bool finished_ = false;
    bool damaged_ = false;
    std::unique_ptr<BzDeCompress, void (*)(BzDeCompress *)> decompressor_;
    std::vector<unsigned char> carry_;
    std::vector<unsigned char> piece_;
};

} // namespace Dravon::writer
