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

// Opens a regular file with no other name for reading; null for a link (never followed), a
// folder, a pipe, a device or a hard link, so that a name planted in the storage folder reads
// nothing of another file.
ZT_INTERNAL_API std::FILE *openRegularFile(const std::string &path);

// One data file read piece by piece: decompressed, cut into whole records, the bytes of an
// incomplete record carried into the next piece. A file may hold several streams one after the
// other, each of whole records. Only records of blocks that passed their check come out: at a
// damaged block the reader skips to the next stream of the file (or to the end), so a damaged
// or truncated stream yields the records before the damage and no more.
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
    // Closes without draining; damaged() and recordsOut() still tell about the file.
    void close();
    const std::string &path() const { return path_; }
    // True when the data failed its check, or a file closed properly ended short.
    bool damaged() const { return damagedParts_ > 0; }
    // How many times reading skipped damaged data.
    int damagedParts() const { return damagedParts_; }
    // Records handed out since open().
    uint64_t recordsOut() const { return recordsOut_; }

private:
    void cut(std::vector<ValueRecord> &out);
    // Goes on at the next stream after the damaged one, or ends the file.
    void skipDamage();
    // Offset of the next stream header at or after the offset; -1 when there is none.
    int64_t nextStreamAt(uint64_t from);

    std::FILE *file_ = nullptr;
    std::string path_;
    bool finished_ = false;
    bool broken_ = false; // nothing more can be read
    int damagedParts_ = 0;
    uint64_t decodeStart_ = 0; // file offset where the decompressor began
    uint64_t recordsOut_ = 0;
    uint64_t bytesIn_ = 0;
    std::unique_ptr<BzDeCompress, void (*)(BzDeCompress *)> decompressor_;
    std::vector<unsigned char> carry_;
    std::vector<unsigned char> piece_;
};

} // namespace Dravon::writer
