/*
 * Reads a data file holding one or more compressed streams back as fixed-size records. open()
 * resets the counters and starts the decompressor in concatenated mode. Each readPiece() feeds raw
 * bytes to it, and cut() turns the checked output into records, carrying a partial record over to
 * the next piece. On a decompression error, skipDamage() searches the file for the next stream
 * header and restarts decoding there. The expected order is open(), then readPiece() until
 * atEnd(), then finish().
 */
#include "ztapi2/writer/StorageFile.h"

#include "ztapi2/writer/Index.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravon::writer
{

std::FILE *openRegularFile(const std::string &path)
{
    const int fd = openOwnFile(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    std::FILE *file = ::fdopen(fd, "rb");
    // Until fdopen succeeds, no stream owns the descriptor, so it is closed here to avoid leaking
    // it.
    if (file == nullptr)
        ::close(fd);
    return file;
}

StoredFile::StoredFile()
    : decompressor_(newBzDeCompress(), [](BzDeCompress *d) { deleteStream(d); })
{
}

StoredFile::~StoredFile()
{
    close();
}

bool StoredFile::open(const std::string &path, bool finished)
{
    // Closing first releases any previous file and clears its carried bytes before the counters
    // are reset.
    close();
    if (!decompressor_)
        return false;
    file_ = openRegularFile(path);
    if (file_ == nullptr)
        return false;
    path_ = path;
    finished_ = finished;
    recordsOut_ = 0;
    bytesIn_ = 0;
    decodeStart_ = 0;
    damagedParts_ = 0;
    // Concatenated mode decodes consecutive streams as one; if init fails, broken_ makes atEnd()
    // true at once.
    decompressor_->setConcatenated(true);
    decompressor_->init(0);
    broken_ = decompressor_->error().failed();
    return true;
}

bool StoredFile::atEnd() const
{
    if (file_ == nullptr || broken_ || std::feof(file_) || std::ferror(file_))
        return true;
    // feof is set only after a read has failed, so one byte is peeked and pushed back to learn
    // whether any data is left.
    const int c = std::fgetc(file_);
    if (c == EOF)
        return true;
    std::ungetc(c, file_);
    return false;
}

void StoredFile::readPiece(size_t pieceBytes, std::vector<ValueRecord> &out)
{
    if (atEnd())
        return;
    piece_.resize(pieceBytes);
    const size_t n = std::fread(piece_.data(), 1, pieceBytes, file_);
    bytesIn_ += n;
    decompressor_->push(piece_.data(), n);
    cut(out);
    // cut() runs first, so records from blocks that were checked before the error still come out.
    if (decompressor_->error().failed())
        skipDamage();
}

void StoredFile::skipDamage()
{
    ++damagedParts_;
    // The records of the next stream do not continue those of the damaged one.
    carry_.clear();
    // decodeStart_ is the file offset where decoding began, and streamStart() is relative to it.
    // Example: decoding began at 1000 and the failing stream starts 300 bytes in, so the search
    // begins at 1301 and cannot find that stream's own header at 1300 again.
    const int64_t next = nextStreamAt(decodeStart_ + decompressor_->streamStart() + 1);
    if (next < 0 || ::fseeko(file_, next, SEEK_SET) != 0) {
        // With no later header, nothing more can be read, and atEnd() reports true from now on.
        broken_ = true;
        return;
    }
    // Later streamStart() values count from this offset.
    decodeStart_ = static_cast<uint64_t>(next);
    decompressor_->init(0);
}

int64_t StoredFile::nextStreamAt(uint64_t from)
{
    // "BZh", the block size digit, then the magic of a first block.
    static const unsigned char block[] = { 0x31, 0x41, 0x59, 0x26, 0x53, 0x59 };
    constexpr size_t kHeader = 10;
    if (::fseeko(file_, static_cast<off_t>(from), SEEK_SET) != 0)
        return -1;
    std::vector<unsigned char> window;
    uint64_t base = from;
    std::vector<unsigned char> chunk(1 << 20);
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), file_);
        if (n == 0)
            return -1;
        window.insert(window.end(), chunk.begin(), chunk.begin() + n);
        // base is the file offset of window[0], so a match at i is at base + i.
        for (size_t i = 0; i + kHeader <= window.size(); ++i) {
            const unsigned char *h = window.data() + i;
            if (h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9'
                && std::memcmp(h + 4, block, sizeof block) == 0)
                return static_cast<int64_t>(base + i);
        }
        // The last kHeader - 1 bytes are kept, so a header split across two chunks is still found.
        // Example: a 1,048,576-byte window without a match keeps 9 bytes, and base advances by
        // 1,048,567.
        const size_t keep = window.size() < kHeader - 1 ? window.size() : kHeader - 1;
        base += window.size() - keep;
        window.erase(window.begin(), window.end() - static_cast<ptrdiff_t>(keep));
    }
}

void StoredFile::finish(std::vector<ValueRecord> &out)
{
    if (file_ != nullptr && !broken_) {
        decompressor_->finish();
        // A writer that was stopped leaves its last stream cut short; a file closed properly
        // must end whole.
        if (decompressor_->error().failed() && finished_ && bytesIn_ > 0)
            ++damagedParts_;
        cut(out);
    }
    close();
}

void StoredFile::close()
{
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    path_.clear();
    // damagedParts_ and recordsOut_ are left alone, so callers can still query them after closing.
    carry_.clear();
    if (decompressor_)
        decompressor_->restart(0);
}

void StoredFile::cut(std::vector<ValueRecord> &out)
{
    const size_t before = out.size();
    const unsigned char *bytes = decompressor_->data();
    size_t size = decompressor_->checked();
    const size_t checked = size;
    if (!carry_.empty() && size > 0) {
        // Example: with 10 carried bytes and 50 checked, 14 bytes complete one record, 24 of the
        // remaining 36 make a second, and 12 are carried over.
        const size_t need = kValueRecordSize - carry_.size();
        const size_t take = size < need ? size : need;
        carry_.insert(carry_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (carry_.size() == kValueRecordSize) {
            out.push_back(decodeValueRecord(carry_.data()));
            carry_.clear();
        }
    }
    for (; size >= kValueRecordSize; bytes += kValueRecordSize, size -= kValueRecordSize)
        out.push_back(decodeValueRecord(bytes));
    if (size > 0)
        carry_.insert(carry_.end(), bytes, bytes + size);
    // Dropping the consumed bytes keeps them from being cut into records twice.
    decompressor_->drop(checked);
    recordsOut_ += out.size() - before;
}

} // namespace Dravon::writer
