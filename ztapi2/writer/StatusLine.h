#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/base/Mutex.h"
#include "ztapi2/writer/WriterConfig.h"

#include <ctime>

namespace Dravon::writer
{

constexpr const char *kStatusDisconnect = " zt_writer detect network disconnect.";
constexpr const char *kStatusConnect = " zt_writer detect network    connect.";
constexpr const char *kStatusConnectFailed = " zt_writer try connect        failed.";
constexpr const char *kStatusLogName = "zt.writer.log";

// "2024:05:01-08:03:07" + message, in local time.
ZT_INTERNAL_API std::string statusLine(std::time_t now, const char *message);
// To standard output, or with "option" bit 0x200 appended to the log file of the current folder.
ZT_INTERNAL_API void putStatus(
    const WriterConfig &config, os::Mutex &logMutex, const char *message);

} // namespace Dravon::writer
