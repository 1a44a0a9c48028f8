/*
 * Maps error codes to message texts and implements ErrorValue, a code plus an optional text kept
 * in a reference-counted pool block that copies share. Each block holds a header, a one-byte built
 * flag, the characters and a NUL; text_ points at the flag byte. The constructor stores the
 * caller's detail as unbuilt. what() later replaces it with the full message, made from the detail
 * and either the OS error text or the table text, and marks it built so later calls return it at
 * once.
 */
#include "ztapi2/base/ErrorValue.h"

#include "ztapi2/base/MemoryPool.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace Dravon
{

namespace
{

// Searched front to back; the first entry whose code matches supplies the text.
const ErrorTableEntry kTable[] = {
    { -100, "zelTor:eZTPacket[Data format error]: " },
    { -101, "zelTor:eZTCommand[Unkown command]: " },
    { -102, "zelTor:eZTExist[Object existed]: " },
    { -103, "zelTor:eZTNotExist[Object not exist]: " },
    { -104, "zelTor:eZTDuplicate[Keyword duplication]: " },
    { -105, "zelTor:eZTCreate[Create failed]: " },
    { -106, "zelTor:eZTLimit[zelTor Limits is Overed]: " },
    { -107, "zelTor:eZTParent[Father error]: " },
    { -108, "zelTor:eZTRegistry[Write data error]: " },
    { -109, "zelTor:eZTAccess[Not Permited]: " },
    { -110, "zelTor:eZTName[Name error]: " },
    { -111, "zelTor:eZTWait[Have to wait]: " },
    { -112, "zelTor:eZTMismatch[Not found]: " },
    { -113, "zelTor:eZTParam[Param error]: " },
    { -200, "zelTor:eZTHistory[History access error]: " },
    { -201, "zelTor:eZTInterval[Time interval not suit]: " },
    { -1, "zelTor:eZTMagic[Magic error]: " },
    { -2, "zelTor:eZTSeparator[For History, Just a delimiter]: " },
    { -3, "Dravon::ZTAPIV3:eZTProtocolError[Protocol error]: " },
    { 0, "Dravon::ErrorCode:eNoError[No error, it's all right. But WHY you see it?]: " },
    { 1, "Dravon::ErrorCode:eSysError[Some OS Call failed]: " },
    { 2, "Dravon::ErrorCode:eSysNetConnectError[Error while connect a server]: " },
    { 3, "Dravon::ErrorCode:eUserParamError[Invalid Param]: " },
    { 4, "Dravon::ErrorCode:eUserMemoryAllocError[Memory Error, alloc Memory failed]: " },
    { 5, "Dravon::ErrorCode:eUserDirError[Dir use Error]: " },
    { 6, "Dravon::ErrorCode:eServiceUnkownCommand[Unkown Command for the Service]: " },
    { 7, "Dravon::ErrorCode:eSociError[SOCI internal Error]: " },
    { 8, "Dravon::ErrorCode:eFileOpenFailed[File open failed]: " },
    { 9, "Dravon::ErrorCode:eFileParseFailed[File Content parse failed]: " },
    { 100, "Dravon::ZTVM:eZTVMRangOut[Out of Rang]: " },
    { 101, "Dravon::ZTVM:eZTVMStkOut[Stack Overload]: " },
    { 102, "Dravon::ZTVM:eZTVMIdxOut[Index Overload]: " },
    { 103, "Dravon::ZTVM:eZTVMUnkownInst[Unkown Instructor]: " },
    { 104, "Dravon::ZTVM:eZTVMUnkownMethod[Unkown Method]: " },
    { 105, "Dravon::ZTVM:eZTVMInvalidCall[Invalid Call]: " },
    { 106, "Dravon::ZTVM:eZTVMMethodParamWrong[Invalid Method Param]: " },
    { 107, "Dravon::ZTVM:eZTVMUnkownFace[Unkown MFace]: " },
    { 108, "Dravon::ZTVM:eZTVMUnkownBuildInModule[Unkown Build in Module]: " },
    { 109, "Dravon::ZTVM:eZTVMPause[VM Paused]: " },
    { 110, "Dravon::ZTVM:eZTVMAsync[Need Async Operation]: " },
    { 111, "Dravon::ZTVM:eZTVMInvailSysVal[System Value not Found]: " },
    { 200, "Dravon::Packet:ePacketTCPConnectError[TCP Connect]: " },
    { 201, "Dravon::Packet:ePacketTCPWriteError[TCP Write Data]: " },
    { 202, "Dravon::Packet:ePacketTCPReadError[TCP Read Data]: " },
    { 203, "Dravon::Packet:ePacketSizeTooLong[Packet Size too big]: " },
    { 204, "Dravon::Packet:ePacketTCPAcceptError[TCP accept error]: " },
    { 205, "Dravon::IOTable:eIOTableReadError[error[MTable read from byte]]: " },
    { 206, "Drvaon::GlobalTheadPool:eGTPIsStop[error[GlobalTheadPool is stop]]: " },
    { 400, "Dravon::UnCompress:eUnCompressError[UnCompress, Data Error]: " },
    { 410, "Dravon::LoginBase:eLoginUserNotExist[Login, user not exist]: " },
    { 411, "Dravon::LoginBase:eLoginPasswordNotMatch[Login, password not match]: " },
    { 412, "Dravon::LoginBase:eLoginSessionIDNotMatch[Login, session id not match]: " },
    { 500, "Dravon::ScriptSession:eSptUnknowCommand[Unkown Command]: " },
    { 500000, "Dravon::SQL:eSQLNoObject[SQL unsupport object, so no data]: " },
};

// Keeps the table in step with the count of 54 that the header states.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 54);

// Text block: reference count, size (text length + 2), built flag, characters and NUL.
struct TextHeader {
    std::atomic<int32_t> refs;
    uint32_t size;
};

// Characters begin this many bytes past the block start, and headerOf() steps back by the same
// amount.
constexpr size_t kHeader = sizeof(TextHeader);

TextHeader *headerOf(char *text)
{
    return reinterpret_cast<TextHeader *>(text - kHeader);
}

char *newBlock(const char *s, size_t n, uint8_t built)
{
    // After the header come the flag byte, n characters and a NUL, so size records n + 2. When the
    // pool has no memory this returns null and the value stays without text.
    void *raw = pool_alloc(kHeader + n + 2);
    if (raw == nullptr)
        return nullptr;
    auto *h = new (raw) TextHeader;
    h->refs.store(1, std::memory_order_relaxed);
    h->size = static_cast<uint32_t>(n + 2);
    char *text = static_cast<char *>(raw) + kHeader;
    text[0] = static_cast<char>(built);
    if (n != 0)
        std::memcpy(text + 1, s, n);
    text[n + 1] = '\0';
    return text;
}

} // namespace

const ErrorTableEntry *errorTable(size_t *count)
{
    if (count != nullptr)
        *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

const char *errorTableText(int32_t code)
{
    for (const auto &e : kTable) {
        if (e.code == code)
            return e.text;
    }
    return nullptr;
}

bool error_code_failed(int32_t code)
{
    // Zero, and kOsErrorBase itself (errno 0), count as success; every other code is a failure.
    return code != 0 && code != kOsErrorBase;
}

ErrorValue::ErrorValue(int32_t code, const char *detail)
    : code_(code)
{
    if (detail != nullptr)
        text_ = newBlock(detail, std::strlen(detail), 0);
}

ErrorValue::ErrorValue(const ErrorValue &other)
    : code_(other.code_)
    , text_(other.text_)
{
    // The copy shares the block; only its count rises.
    if (text_ != nullptr)
        headerOf(text_)->refs.fetch_add(1, std::memory_order_relaxed);
}

ErrorValue &ErrorValue::operator=(const ErrorValue &other)
{
    assign(other);
    return *this;
}

ErrorValue::~ErrorValue()
{
    release();
}

void ErrorValue::assign(const ErrorValue &other)
{
    if (&other == this)
        return;
    if (other.text_ != nullptr)
        headerOf(other.text_)->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    code_ = other.code_;
    text_ = other.text_;
}

void ErrorValue::clear()
{
    release();
    // Code 0 makes failed() report success.
    code_ = 0;
}

void ErrorValue::release() const
{
    if (text_ == nullptr)
        return;
    TextHeader *h = headerOf(text_);
    text_ = nullptr;
    // fetch_sub returns the count from before the decrement. Example: with refs 1 it returns 1, 1
    // - 1 = 0 is below 1, and the block is destroyed and freed.
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) {
        h->~TextHeader();
        pool_free(h);
    }
}

ErrorValue ErrorValue::fromLastError()
{
    return fromOsError(errno);
}

ErrorValue ErrorValue::fromOsError(int err)
{
    // Example: errno 2 becomes code 1000002 with detail "OS-Error: ", which what() later extends
    // with the system's text for error 2.
    return ErrorValue(kOsErrorBase + err, "OS-Error: ");
}

const char *ErrorValue::what() const
{
    // A built block already holds the full message.
    if (text_ != nullptr && text_[0] == 1)
        return text_ + 1;
    std::string message = text_ != nullptr ? std::string(text_ + 1) : std::string();
    // Only this value lets go of the detail; copies that share the block keep the unbuilt text.
    release();
    // Codes 1000001 to 1099999 are treated as OS errors, and the system text is appended after the
    // detail.
    if (code_ >= kOsErrorBase + 1 && code_ < 1100000) {
        char buf[256];
        // GNU strerror_r returns the text, which may or may not be in buf.
        message += strerror_r(code_ - kOsErrorBase, buf, sizeof buf);
    } else if (const char *t = errorTableText(code_)) {
        // Table text goes in front of the detail. Example: code 400 with no detail gives just the
        // table text. A code found in neither place keeps the detail alone, or the fixed text when
        // there is no detail.
        message.insert(0, t);
    } else if (message.empty()) {
        message = "Dravon::ErrorCode: Unkown Error";
    }
    text_ = newBlock(message.data(), message.size(), 1);
    // If the new block cannot be allocated, an empty string is returned and the next call tries
    // again.
    return text_ != nullptr ? text_ + 1 : "";
}

} // namespace Dravon
