/*
 * Frames outgoing values into chunks and reads incoming messages back chunk by chunk. Writers
 * append big-endian values into out_ behind a 4-byte header slot, and flush sends them as one
 * chunk; read pulls each chunk through takeChunk either into the input block or straight into the
 * destination. receiveParts is the one entry for incoming bytes, so bytes pushed back by keep come
 * out before the socket's. header_ and headerHave_ carry header bytes that arrived with the
 * previous chunk's data, so takeChunk receives only what is still missing.
 */
#include "ztapi2/net/ZTNetBuffer.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/net/ZTSocket.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Dravon
{

using namespace details;

namespace
{

// Piece size for draining, skipping and building strings; it bounds their stack buffers.
constexpr size_t kPiece = 1024;
// Chunks asked for by one receive, and the longest chunk taken as the length of the next ones.
constexpr size_t kRunChunks = 64;
constexpr size_t kRunChunkMax = 65536;

} // namespace

ZTNetBuffer::ZTNetBuffer(ZTSocket *socket)
    : socket_(socket)
{
}

ZTNetBuffer::~ZTNetBuffer()
{
    // in_ comes from realloc, so it is released with free.
    std::free(in_);
}

void ZTNetBuffer::reset()
{
    // Clears the state of one message only; kept_ stays, because those bytes belong to the stream.
    outPos_ = 0;
    messageTotal_ = 0;
    lastChunk_ = 0;
    inPos_ = inEnd_ = 0;
    headerHave_ = 0;
}

void ZTNetBuffer::discardReceived()
{
    kept_.clear();
    keptPos_ = 0;
    headerHave_ = 0;
}

void ZTNetBuffer::releaseInput()
{
    std::free(in_);
    in_ = nullptr;
    inCapacity_ = inPos_ = inEnd_ = 0;
    headerHave_ = 0;
}

int ZTNetBuffer::putValue(const uint8_t *bytes, size_t n)
{
    // A value that does not fit sends the pending bytes as a non-last chunk first; values are at
    // most 8 bytes, so the emptied buffer has room.
    if (outFree() < n) {
        if (int rc = flush(false))
            return rc;
    }
    // The first four bytes of out_ are reserved for the header that flush writes.
    std::memcpy(out_ + 4 + outPos_, bytes, n);
    outPos_ += n;
    return 0;
}

int ZTNetBuffer::writeU8(uint8_t v)
{
    return putValue(&v, 1);
}
int ZTNetBuffer::writeU16(uint16_t v)
{
    return putValue(toBigEndian(v).data(), 2);
}
int ZTNetBuffer::writeI32(int32_t v)
{
    return putValue(toBigEndian(v).data(), 4);
}
int ZTNetBuffer::writeFloat(float v)
{
    return putValue(toBigEndian(v).data(), 4);
}
int ZTNetBuffer::writeDouble(double v)
{
    return putValue(toBigEndian(v).data(), 8);
}

int ZTNetBuffer::writeBytes(const void *data, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(data);
    if (outFree() <= n) {
        if (int rc = flush(false))
            return rc;
        // Only pieces with more data behind them go out directly, so that the end of the
        // message always stays in the area for the last chunk.
        static const uint8_t header[4] = { 0x00, 0x00, 0x3f, 0xfc };
        // With n = 40000, two pieces of 16380 go out directly and 7240 stay buffered; with n =
        // 32760 one goes out and the remaining 16380 fill the buffer exactly, ready for
        // flush(true).
        while (n > kChunkData) {
            // Bare mode sends the data with no header.
            if (chunked_) {
                if (int rc = socket_->sendAll(header, 4))
                    return rc;
            }
            if (int rc = socket_->sendAll(p, kChunkData))
                return rc;
            p += kChunkData;
            n -= kChunkData;
        }
    }
    if (n != 0)
        std::memcpy(out_ + 4 + outPos_, p, n);
    outPos_ += n;
    return 0;
}

int ZTNetBuffer::writeString(const char *text, size_t n)
{
    auto length = static_cast<uint16_t>(n);
    if (int rc = writeU16(length))
        return rc;
    return length == 0 ? 0 : writeBytes(text, length);
}

int ZTNetBuffer::flush(bool last)
{
    // An empty buffer sends nothing, not even a last-chunk marker.
    if (outPos_ == 0)
        return 0;
    int rc;
    if (chunked_) {
        out_[0] = last ? 1 : 0;
        // The length goes big-endian into bytes 1..3; outPos_ is at most 16380, so it fits.
        out_[1] = uint8_t(outPos_ >> 16);
        out_[2] = uint8_t(outPos_ >> 8);
        out_[3] = uint8_t(outPos_);
        rc = socket_->sendAll(out_, 4 + outPos_);
    } else {
        rc = socket_->sendAll(out_ + 4, outPos_);
    }
    outPos_ = 0;
    return rc;
}

int ZTNetBuffer::sendRawByte(uint8_t b)
{
    return socket_->sendAll(&b, 1);
}

int ZTNetBuffer::receiveRawByte(uint8_t &b)
{
    return receiveExactly(&b, 1);
}

long ZTNetBuffer::receiveParts(iovec *parts, int count)
{
    if (keptPos_ == kept_.size())
        return socket_->receiveParts(parts, count);
    size_t total = 0;
    // Kept bytes are served alone even when they fill fewer parts than asked; callers treat that
    // as a short receive.
    for (int i = 0; i < count && keptPos_ < kept_.size(); ++i) {
        const size_t k = std::min(parts[i].iov_len, kept_.size() - keptPos_);
        std::memcpy(parts[i].iov_base, kept_.data() + keptPos_, k);
        keptPos_ += k;
        total += k;
    }
    // Once used up, the kept bytes are dropped so the next call goes to the socket.
    if (keptPos_ == kept_.size()) {
        kept_.clear();
        keptPos_ = 0;
    }
    return long(total);
}

int ZTNetBuffer::receiveExactly(void *data, size_t n)
{
    auto *p = static_cast<uint8_t *>(data);
    while (n > 0) {
        iovec part { p, n };
        const long got = receiveParts(&part, 1);
        if (got < 0)
            return static_cast<int>(got);
        p += got;
        n -= size_t(got);
    }
    return 0;
}

// The first n bytes of the parts go back in front of what is kept.
void ZTNetBuffer::keep(const iovec *parts, int count, size_t n)
{
    if (n == 0)
        return;
    std::vector<uint8_t> bytes;
    // The parts' bytes came before the still-unread kept bytes, so they go in front of them.
    bytes.reserve(n + kept_.size() - keptPos_);
    for (int i = 0; i < count && n > 0; ++i) {
        const size_t k = std::min(parts[i].iov_len, n);
        const auto *b = static_cast<const uint8_t *>(parts[i].iov_base);
        bytes.insert(bytes.end(), b, b + k);
        n -= k;
    }
    bytes.insert(bytes.end(), kept_.begin() + long(keptPos_), kept_.end());
    kept_.swap(bytes);
    keptPos_ = 0;
}

int ZTNetBuffer::reserveInput(size_t n)
{
    if (in_ != nullptr && inCapacity_ >= n)
        return 0;
    // The first block is at least kChunkData so ordinary chunks need no regrowth; later growth is
    // exactly n. On failure realloc leaves in_ as it was.
    size_t want = in_ == nullptr ? std::max(n, kChunkData) : n;
    auto *grown = static_cast<uint8_t *>(std::realloc(in_, want));
    if (grown == nullptr)
        return -1;
    in_ = grown;
    inCapacity_ = want;
    return 0;
}

int ZTNetBuffer::fetch()
{
    size_t taken = 0;
    // With no direct bytes asked for, the whole next chunk lands in the input block.
    return takeChunk(nullptr, 0, taken);
}

// The next chunk: `taken` bytes of it straight into `direct` (all when it fits, up to n of a
// longer one when n is large), the rest into the input block.
int ZTNetBuffer::takeChunk(uint8_t *direct, size_t n, size_t &taken)
{
    taken = 0;
    // Each chunk starts the input block afresh.
    inPos_ = inEnd_ = 0;
    if (!chunked_) {
        if (reserveInput(kUnchunkedRead) != 0)
            return -1;
        iovec part { in_, kUnchunkedRead };
        long got = receiveParts(&part, 1);
        if (got < 0)
            return static_cast<int>(got);
        inEnd_ = static_cast<size_t>(got);
        messageTotal_ += inEnd_;
        return 0;
    }
    // After the last chunk of a message, reading on returns -1 until reset clears lastChunk_.
    if (lastChunk_ != 0)
        return -1;
    // Header bytes that came with the previous chunk's data are completed, not received again.
    if (headerHave_ < 4) {
        if (int rc = receiveExactly(header_ + headerHave_, 4 - headerHave_))
            return rc;
    }
    headerHave_ = 0;
    lastChunk_ = header_[0];
    const uint32_t length = (uint32_t(header_[1]) << 16) | (uint32_t(header_[2]) << 8) | header_[3];
    // A message growing past maxMessage_ is read and thrown away to its end, and the caller gets
    // 1.
    if (messageTotal_ + length > maxMessage_)
        return drain(length, lastChunk_ != 0);
    // A run needs a non-last chunk shorter than the read, a read of at least kDirectRead, and a
    // chunk of at most kRunChunkMax bytes to serve as the guess.
    if (n > length && length > 0 && n >= kDirectRead && lastChunk_ == 0 && length <= kRunChunkMax)
        return takeChunkRun(direct, n, length, taken);
    // For a 10000-byte chunk, n = 5000 takes 5000 direct and 5000 into in_, while n = 100 takes
    // none direct and all 10000 into in_; n = 50 for a 40-byte chunk takes all 40 direct.
    if (n >= length || n >= kDirectRead) {
        taken = std::min<size_t>(n, length);
        if (int rc = receiveChunkData(direct, taken, taken == length))
            return rc;
        messageTotal_ += taken;
    }
    const size_t rest = length - taken;
    if (rest == 0)
        return 0;
    if (reserveInput(rest) != 0)
        return -1;
    if (int rc = receiveChunkData(in_, rest, true))
        return rc;
    inEnd_ = rest;
    messageTotal_ += rest;
    return 0;
}

// A chunk of `length` bytes whose header is read, and more of the n bytes wanted in further
// chunks, all asked for by one receive: the chunks after the first are taken to be as long as
// it, and the last one's rest goes into the input block. Each header received is checked
// before its data counts; from the first one that does not fit, the bytes go back to be read
// again.
int ZTNetBuffer::takeChunkRun(uint8_t *direct, size_t n, size_t length, size_t &taken)
{
    struct Planned {
        size_t data, tail;
    };
    Planned chunks[kRunChunks];
    uint8_t heads[kRunChunks][4];
    iovec parts[3 * kRunChunks];
    int count = 0;
    size_t planned = 0, chunkCount = 0;
    // n = 40000 with length 16380 plans data of 16380, 16380 and 7240 with a tail of 9140, giving
    // seven parts (d, h, d, h, d, tail, h) in one receive; only the last chunk can have a tail.
    while (planned < n && chunkCount < kRunChunks) {
        const size_t data = std::min(length, n - planned);
        const size_t tail = length - data;
        // Never on the first chunk, whose whole length fits in n; a later chunk is left out of the
        // run when in_ cannot grow.
        if (tail != 0 && reserveInput(tail) != 0)
            break;
        chunks[chunkCount] = { data, tail };
        parts[count++] = { direct + planned, data };
        if (tail != 0)
            parts[count++] = { in_, tail };
        parts[count++] = { heads[chunkCount], 4 };
        planned += data;
        ++chunkCount;
    }
    long received = receiveParts(parts, count);
    if (received < 0)
        return static_cast<int>(received);
    auto got = size_t(received);
    int part = 0;
    for (size_t j = 0; j < chunkCount; ++j) {
        const Planned &c = chunks[j];
        if (j > 0) {
            // This chunk's header, in the slot behind the one before.
            const size_t h = std::min<size_t>(got, 4);
            std::memcpy(header_, heads[j - 1], h);
            headerHave_ = h;
            got -= h;
            ++part;
            // A header cut short stays in header_ for takeChunk to finish, and the bytes taken so
            // far are returned.
            if (h < 4)
                return 0;
            const uint32_t actual
                = (uint32_t(header_[1]) << 16) | (uint32_t(header_[2]) << 8) | header_[3];
            // When the guess was wrong or the limit would be passed, header_ keeps the header with
            // headerHave_ 4 and the bytes after it go back through keep, so the next takeChunk
            // starts from that header.
            if (actual != c.data + c.tail || messageTotal_ + actual > maxMessage_) {
                keep(parts + part, count - part, got);
                return 0;
            }
            headerHave_ = 0;
            lastChunk_ = header_[0];
        }
        const size_t data = std::min(got, c.data);
        got -= data;
        taken += data;
        messageTotal_ += data;
        ++part;
        if (data < c.data) {
            // The chunk's length is known now, so its rest is asked for alone.
            if (int rc = receiveChunkData(direct + taken, c.data - data, c.tail == 0))
                return rc;
            taken += c.data - data;
            messageTotal_ += c.data - data;
            got = 0;
        }
        if (c.tail != 0) {
            const size_t tail = std::min(got, c.tail);
            got -= tail;
            ++part;
            if (tail < c.tail) {
                if (int rc = receiveChunkData(in_ + tail, c.tail - tail, true))
                    return rc;
                got = 0;
            }
            // The tail always fills the input block from its start.
            inEnd_ = c.tail;
            messageTotal_ += c.tail;
        }
        if (lastChunk_ != 0) {
            // Whatever came after the message's end is the next message's.
            keep(parts + part, count - part, got);
            return 0;
        }
        // Nothing more arrived; any header still missing is received by the next takeChunk.
        if (got == 0)
            return 0;
    }
    // The header behind the last chunk asked for.
    std::memcpy(header_, heads[chunkCount - 1], got);
    headerHave_ = got;
    return 0;
}

int ZTNetBuffer::receiveChunkData(uint8_t *into, size_t n, bool chunkEnds)
{
    // After the last chunk the next bytes belong to another message: they are left alone.
    const bool withHeader = chunkEnds && lastChunk_ == 0;
    while (n > 0) {
        iovec parts[2] = { { into, n }, { header_, sizeof header_ } };
        const long got = receiveParts(parts, withHeader ? 2 : 1);
        if (got < 0)
            return static_cast<int>(got);
        // More than n means the extra bytes are header bytes: n = 100 and got = 103 leaves 3 of
        // them in header_.
        if (static_cast<size_t>(got) > n) {
            headerHave_ = static_cast<size_t>(got) - n;
            break;
        }
        into += got;
        n -= static_cast<size_t>(got);
    }
    return 0;
}

int ZTNetBuffer::drain(uint32_t length, bool last)
{
    uint8_t scratch[kPiece];
    for (;;) {
        while (length > 0) {
            uint32_t piece = std::min<uint32_t>(length, kPiece);
            if (int rc = receiveExactly(scratch, piece))
                return rc;
            // Each chunk's data is received in pieces of at most kPiece and thrown away.
            length -= piece;
        }
        if (last)
            break;
        uint8_t header[4];
        if (int rc = receiveExactly(header, 4))
            return rc;
        last = header[0] != 0;
        length = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
    }
    // Further takeChunk calls return -1 until reset, and messageTotal_ does not count the drained
    // bytes.
    lastChunk_ = 1;
    return 1;
}

int ZTNetBuffer::read(void *destination, size_t n)
{
    auto *d = static_cast<uint8_t *>(destination);
    while (n > 0) {
        // With the input block empty, the next chunk may land directly in d, and taken bytes come
        // off n.
        if (available() == 0) {
            size_t taken = 0;
            if (int rc = takeChunk(d, n, taken))
                return rc;
            d += taken;
            n -= taken;
            continue;
        }
        size_t piece = std::min(n, available());
        std::memcpy(d, in_ + inPos_, piece);
        inPos_ += piece;
        d += piece;
        n -= piece;
    }
    return 0;
}

int ZTNetBuffer::skip(size_t n)
{
    while (n > 0) {
        if (available() == 0) {
            if (int rc = fetch())
                return rc;
            continue;
        }
        size_t piece = std::min({ n, available(), kPiece });
        inPos_ += piece;
        n -= piece;
    }
    return 0;
}

namespace
{

template <typename T> int readBE(ZTNetBuffer &b, T &v)
{
    uint8_t bytes[sizeof(T)];
    int rc = b.read(bytes, sizeof bytes);
    // v is left untouched when the read fails.
    if (rc == 0)
        v = fromBigEndian<T>(bytes);
    return rc;
}

} // namespace

int ZTNetBuffer::readU8(uint8_t &v)
{
    return read(&v, 1);
}
int ZTNetBuffer::readI8(int8_t &v)
{
    return read(&v, 1);
}
int ZTNetBuffer::readU16(uint16_t &v)
{
    return readBE(*this, v);
}
int ZTNetBuffer::readI16(int16_t &v)
{
    return readBE(*this, v);
}
int ZTNetBuffer::readI32(int32_t &v)
{
    return readBE(*this, v);
}
int ZTNetBuffer::readFloat(float &v)
{
    return readBE(*this, v);
}
int ZTNetBuffer::readDouble(double &v)
{
    return readBE(*this, v);
}

int ZTNetBuffer::readString(char *buffer, size_t capacity, size_t *outLength)
{
    uint16_t n = 0;
    if (int rc = readU16(n))
        return rc;
    if (n == 0)
        return 0;
    // A null buffer keeps nothing, so the whole string is skipped and *outLength becomes 0; length
    // 10 with capacity 4 reads 4 bytes and skips 6.
    size_t keep = std::min<size_t>(n, buffer != nullptr ? capacity : 0);
    if (int rc = read(buffer, keep))
        return rc;
    if (outLength != nullptr)
        *outLength = keep;
    return skip(n - keep);
}

int ZTNetBuffer::readStdString(std::string &text)
{
    text.clear();
    uint16_t n = 0;
    if (int rc = readU16(n))
        return rc;
    char piece[kPiece];
    while (n > 0) {
        size_t k = std::min<size_t>(n, kPiece);
        if (int rc = read(piece, k))
            return rc;
        text.append(piece, k);
        n = static_cast<uint16_t>(n - k);
    }
    return 0;
}

} // namespace Dravon
