#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <cstdint>

namespace Dravon
{

// Codes of operating-system errors are folded into this range: kOsErrorBase + errno.
constexpr int32_t kOsErrorBase = 1000000;

struct ErrorTableEntry {
    int32_t code;
    const char *text;
};

// The 54 (code, text) pairs in search order.
ZT_INTERNAL_API const ErrorTableEntry *errorTable(size_t *count);
// Text of a code in the table, or null when the table lacks it.
ZT_INTERNAL_API const char *errorTableText(int32_t code);

ZT_INTERNAL_API bool error_code_failed(int32_t code);

// A 32-bit code and an optional text shared between copies (reference counted, from the pool).
class ZT_INTERNAL_API ErrorValue
{
public:
    ErrorValue() = default;
    // A null detail leaves no text.
    ErrorValue(int32_t code, const char *detail);
    ErrorValue(const ErrorValue &other);
    ErrorValue &operator=(const ErrorValue &other);
    ~ErrorValue();

    void assign(const ErrorValue &other);
    void clear();

    int32_t code() const { return code_; }
    bool failed() const { return error_code_failed(code_); }
    int32_t osCode() const { return code_ - kOsErrorBase; }

    // kOsErrorBase + the calling thread's errno, detail "OS-Error: ".
    static ErrorValue fromLastError();
    static ErrorValue fromOsError(int err);

    // The complete message; built once, valid while this value or a copy sharing it lives.
    const char *what() const;

private:
    void release() const;

    int32_t code_ = 0;
    mutable char *text_ = nullptr; // points at the built flag of the text block
};

struct NullClass {
};

// Gives an object one ErrorValue.
template <typename Base = NullClass> class ErrorBaseT : public Base
{
public:
    const ErrorValue &error() const { return error_; }
    void setError(const ErrorValue &e) { error_ = e; }
    void resetError() { error_.clear(); }

protected:
    ErrorValue error_;
};

} // namespace Dravon
