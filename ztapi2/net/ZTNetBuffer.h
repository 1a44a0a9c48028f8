#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct iovec;

namespace Dravon
{

class ZTSocket;

// Messages on the connection. Chunked: each chunk is a 4-byte header (byte 0 = 1 on the last
// chunk of a message, bytes 1..3 the data length, big-endian) and its data. Unchunked: bare
// bytes, read in receives of up to 16384 bytes.
//
// Writers return 0 or a send error; readers return 0, 1 for a message over the maximum size
// (drained to its last chunk), or a negative receive error (-1 also for reading past the last
// chunk of a message).
//
// A large read takes its chunks' data straight from the socket into the destination, and the
// end of each chunk but the last comes with whatever has arrived of the next header, so that a
// long reply is copied once. When the read spans several chunks, one receive asks for all of
// them, taking the following chunks to be as long as the first; bytes that arrive where that
// guess was wrong are kept and read again in order, so any cut of the stream reads the same.
class ZT_INTERNAL_API ZTNetBuffer
{
public:
    static constexpr uint32_t kMaxMessage = 0x40000000;
    static constexpr size_t kChunkData = 16380;
    static constexpr size_t kUnchunkedRead = 16384;
    // Reads of at least this size receive into their destination, even part of a chunk.
    static constexpr size_t kDirectRead = 4096;

    explicit ZTNetBuffer(ZTSocket *socket);
    ZTNetBuffer(const ZTNetBuffer &) = delete;
    ZTNetBuffer &operator=(const ZTNetBuffer &) = delete;
    virtual ~ZTNetBuffer();

    void setChunked(bool chunked) { chunked_ = chunked; }
    bool chunked() const { return chunked_; }

    // Before each request and each read of a new reply.
    void reset();

    int writeU8(uint8_t v);
    int writeU16(uint16_t v);
    int writeI32(int32_t v);
    int writeFloat(float v);
    int writeDouble(double v);
    int writeBytes(const void *data, size_t n);
    // 16-bit length (low 16 bits of n) and the bytes, no NUL.
    int writeString(const char *text, size_t n);
    int writeString(const std::string &text) { return writeString(text.data(), text.size()); }
    // Sends the pending data as one chunk (chunked) or bare; the last chunk ends the message.
    int flush(bool last);
    int sendRawByte(uint8_t b);

    int fetch();
    int read(void *destination, size_t n);
    int readU8(uint8_t &v);
    int readI8(int8_t &v);
    int readU16(uint16_t &v);
    int readI16(int16_t &v);
    int readI32(int32_t &v);
    int readFloat(float &v);
    int readDouble(double &v);
    // Reads min(length, capacity) bytes (no NUL added) and skips the rest. A length of 0
    // reads nothing more and leaves *outLength unwritten.
    int readString(char *buffer, size_t capacity, size_t *outLength);
    int readStdString(std::string &text);
    int skip(size_t n);
    int receiveRawByte(uint8_t &b);

    // Frees the input block (it is made again on the next fetch).
    void releaseInput();
    // Forgets bytes kept from the stream; for a new connection.
    void discardReceived();
    void setMaxMessage(uint64_t bytes) { maxMessage_ = bytes; }
    uint64_t maxMessage() const { return maxMessage_; }

    // Bytes of the current incoming message received so far.
    uint64_t messageTotal() const { return messageTotal_; }
    // Unread bytes of the current chunk.
    size_t available() const { return inEnd_ - inPos_; }
    bool lastChunkSeen() const { return lastChunk_ != 0; }
    // Whether the data of the latest fetch begins with these bytes.
    bool fetchedBeginsWith(const uint8_t *bytes, size_t n) const
    {
        return inEnd_ >= n && std::memcmp(in_, bytes, n) == 0;
    }

private:
    int takeChunk(uint8_t *direct, size_t n, size_t &taken);
    int takeChunkRun(uint8_t *direct, size_t n, size_t length, size_t &taken);
    int receiveChunkData(uint8_t *into, size_t n, bool chunkEnds);
    // The socket's bytes, after those kept from an earlier receive.
    long receiveParts(iovec *parts, int count);
    int receiveExactly(void *data, size_t n);
    void keep(const iovec *parts, int count, size_t n);
    int drain(uint32_t length, bool last);
    int reserveInput(size_t n);
    int putValue(const uint8_t *bytes, size_t n);
    size_t outFree() const { return kChunkData - outPos_; }

    bool chunked_ = true;
    ZTSocket *socket_;
    uint64_t maxMessage_ = kMaxMessage;
    uint8_t out_[4 + kChunkData];
    size_t outPos_ = 0;
    uint8_t *in_ = nullptr;
    size_t inCapacity_ = 0;
    size_t inPos_ = 0;
    size_t inEnd_ = 0;
    uint64_t messageTotal_ = 0;
    uint8_t lastChunk_ = 0;
    uint8_t header_[4] = {};
    size_t headerHave_ = 0; // bytes of the next chunk's header already received
    std::vector<uint8_t> kept_; // received ahead of where the reading stands
    size_t keptPos_ = 0;
};

} // namespace Dravon
