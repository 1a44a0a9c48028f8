#include "ztapi2/writer/StorageFile.h"

namespace Dravon::writer
{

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
    close();
    if (!decompressor_)
        return false;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        return false;
    path_ = path;
    finished_ = finished;
    recordsOut_ = 0;
    bytesIn_ = 0;
    decompressor_->setConcatenated(true);
    decompressor_->init(0);
    damaged_ = decompressor_->error().failed();
    return true;
}

bool StoredFile::atEnd() const
{
    if (file_ == nullptr || damaged_ || std::feof(file_) || std::ferror(file_))
        return true;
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
    if (decompressor_->error().failed())
        damaged_ = true;
    cut(out);
}

void StoredFile::finish(std::vector<ValueRecord> &out)
{
    if (file_ != nullptr && !damaged_) {
        decompressor_->finish();
        // A writer that was stopped leaves its last stream cut short; a file closed properly
        // must end whole.
        if (decompressor_->error().failed() && finished_ && bytesIn_ > 0)
            damaged_ = true;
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
    decompressor_->drop(checked);
    recordsOut_ += out.size() - before;
}

} // namespace Dravon::writer
