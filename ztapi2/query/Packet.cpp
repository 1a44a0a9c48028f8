/*
 * Builds a request in a ByteWriter: begin writes an optional 4-byte chunk header and five int32
 * header words (magic, command, sub-command, then zeros for mask and count), add appends units
 * after chunkCheck, and end patches the mask and count, appends the closing magic and closes the
 * last chunk. The call order is begin, adds, end, while setMask can come at any time.
 */
#include "ztapi2/query/Packet.h"

#include "ztapi2/base/ByteOrder.h"

namespace Dravon::zeltor
{

namespace
{
constexpr size_t kChunkHeader = 4;
// These offsets are counted from the magic: magic at 0, command at 4, sub-command at 8, mask at 12
// and count at 16.
constexpr size_t kMaskOffset = 12;
constexpr size_t kCountOffset = 16;
} // namespace

void PacketBase::begin(bool framed)
{
    out_.data.clear();
    clearUnits();
    framed_ = framed;
    ended_ = false;
    count_ = 0;
    chunkAt_ = 0;
    if (framed_)
        out_.data.resize(kChunkHeader, 0);
    magicAt_ = long(out_.data.size());
    out_.i32(kMagic);
    out_.i32(command_);
    out_.i32(int32_t(subCommand_));
    out_.i32(0);
    out_.i32(0);
}

void PacketBase::chunkCheck()
{
    if (!framed_ || out_.data.size() - chunkAt_ < kChunkLimit)
        return;
    uint8_t *h = out_.data.data() + chunkAt_;
    // The length leaves out the 4-byte header, and then the first byte is overwritten: 0 means
    // another chunk follows and 1 means this is the last one.
    details::storeU32(h, uint32_t(out_.data.size() - chunkAt_ - kChunkHeader));
    h[0] = 0;
    chunkAt_ = out_.data.size();
    out_.data.resize(chunkAt_ + kChunkHeader, 0);
}

void PacketBase::end()
{
    uint8_t *head = out_.data.data() + magicAt_;
    // With a zero mask the zero written by begin stays.
    if (mask_)
        details::storeU32(head + kMaskOffset, mask_);
    details::storeI32(head + kCountOffset, count_);
    out_.i32(kMagic);
    if (framed_) {
        uint8_t *h = out_.data.data() + chunkAt_;
        details::storeU32(h, uint32_t(out_.data.size() - chunkAt_ - kChunkHeader));
        h[0] = 1;
    }
    ended_ = true;
}

void PacketBase::setMask(uint32_t bits)
{
    mask_ |= bits;
    if (ended_)
        details::storeU32(out_.data.data() + magicAt_ + kMaskOffset, mask_);
}

ZTGlobalName::ZTGlobalName(const char *text)
    : name(text)
{
    for (char &c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
}

void HisSelectUnitT::write(WireWriter &w) const
{
    w.i32(id);
    w.i32(mode);
    // The third word is always 0.
    w.i32(0);
    w.i32(start);
    w.i32(end);
    w.i32(interval);
}

} // namespace Dravon::zeltor
