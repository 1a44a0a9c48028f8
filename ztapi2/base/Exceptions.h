/*
 * Exception types: one with a fixed message for thread resource failures, and SysErrorT, which
 * carries a system or socket error number and builds its message once.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Dravon
{

class thread_resource_error : public std::runtime_error
{
public:
    thread_resource_error()
        : std::runtime_error("thread resource error")
    {
    }
};

namespace os
{

// An operating-system or socket failure carried by its number.
template <typename Code> class SysErrorT : public std::exception
{
public:
    // Example: code 13 gives the message "system error 13", which what() then returns without
    // building anything.
    explicit SysErrorT(Code code)
        : code_(code)
        , text_("system error " + std::to_string(code))
    {
    }
    Code code() const noexcept { return code_; }
    const char *what() const noexcept override { return text_.c_str(); }

private:
    Code code_;
    std::string text_;
};

using SysError = SysErrorT<uint32_t>;
using SocketError = SysErrorT<int32_t>;

} // namespace os
} // namespace Dravon
