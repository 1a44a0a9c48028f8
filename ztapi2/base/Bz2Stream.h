#pragma once

#include "ztapi2/base/ErrorValue.h"
#include "ztapi2/base/InternalApi.h"

#include <bzlib.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dravon
{

// A stream collects its whole output in memory; the caller takes the bytes and clears it. The
// tag keeps the two directions distinct types.
template <int Direction> class ZT_INTERNAL_API CodecStream : public ErrorBaseT<NullClass>
{
public:
    virtual void init(int level) = 0;
    virtual void restart(int level) = 0;
    virtual void push(const void *data, size_t size) = 0;
    virtual void finish() = 0;
    virtual bool empty() const = 0;
    virtual const unsigned char *data() const = 0;
    virtual size_t size() const = 0;
    virtual void clear() = 0;
    virtual ~CodecStream() = default;
};

using Compress = CodecStream<0>;
using UnCompress = CodecStream<1>;

// The output vector and the bzip2 stream record shared by both directions.
class ZT_INTERNAL_API BufferStream
{
protected:
    BufferStream();
    // Makes room for 131072 more output bytes and points the library at them.
    void grow();
    // Cuts the output back to what the library produced.
    void trim();
    bool inProgress() const { return stream_.state != nullptr; }
    bool outEmpty() const { return used_ == 0; }
    const unsigned char *outData() const { return used_ == 0 ? nullptr : out_.data(); }
    size_t outSize() const { return used_; }
    void outClear() { used_ = 0; }

    // Holds used_ produced bytes; its capacity is kept, so growing does not refill it.
    std::vector<unsigned char> out_;
    size_t used_ = 0;
    bz_stream stream_;
};

class ZT_INTERNAL_API BzCompress final : public BufferStream, public Compress
{
public:
    ~BzCompress() override;
    // Block size 1..9 in 100-kB units; anything else compresses at 5.
    void init(int level) override;
    void restart(int level) override;
    void push(const void *data, size_t size) override;
    void finish() override;
    bool empty() const override { return outEmpty(); }
    const unsigned char *data() const override { return outData(); }
    size_t size() const override { return outSize(); }
    void clear() override { outClear(); }

private:
    void end();
};

// Failures are error 400 in error(); a stream that ends early never loops. bzip2 checks a block
// only after handing out its bytes, so the output splits into checked() leading bytes, whose
// blocks passed, and a tail still unchecked; on a failure the tail is dropped.
class ZT_INTERNAL_API BzDeCompress final : public BufferStream, public UnCompress
{
public:
    ~BzDeCompress() override;
    void init(int level = 0) override;
    void restart(int level = 0) override;
    void push(const void *data, size_t size) override;
    void finish() override;
    bool empty() const override { return outEmpty(); }
    const unsigned char *data() const override { return outData(); }
    size_t size() const override { return outSize(); }
    void clear() override;
    // True at the end of a stream (with concatenation: input ended between two streams).
    bool streamEnded() const { return ended_; }

    // Reads on after the end of a stream into the next one, as bzip2 itself does with a file of
    // several streams. Kept across init().
    void setConcatenated(bool on) { concatenated_ = on; }
    size_t checked() const { return checked_; }
    // Offset, in all the input pushed since init(), where the current stream began.
    uint64_t streamStart() const { return streamStart_; }
    // Removes the first n output bytes (n <= size()).
    void drop(size_t n);

private:
    void end();
    void fail();
    // One call of the library on the current input; false after a failure.
    bool run(int *rc);
    bool startNextStream();

    bool ended_ = false;
    bool concatenated_ = false;
    size_t checked_ = 0;
    uint64_t inputTotal_ = 0; // input pushed since init()
    uint64_t pushBase_ = 0; // where the current push begins in it
    const char *pushed_ = nullptr; // the current push
    uint64_t streamStart_ = 0;
};

// On the memory pool, no stream in progress; null when the pool has no memory.
ZT_INTERNAL_API BzCompress *newBzCompress();
ZT_INTERNAL_API BzDeCompress *newBzDeCompress();
// Destructor and pool_free; null is ignored.
ZT_INTERNAL_API void deleteStream(Compress *stream);
ZT_INTERNAL_API void deleteStream(UnCompress *stream);

constexpr int kBzDecompressError = 400;

} // namespace Dravon
