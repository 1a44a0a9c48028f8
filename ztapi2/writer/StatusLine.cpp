#include "ztapi2/writer/StatusLine.h"

#include "ztapi2.h"

#include <cstdio>

namespace Dravon::writer
{

std::string statusLine(std::time_t now, const char *message)
{
    std::tm t {};
    localtime_r(&now, &t);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%d:%02d:%02d-%02d:%02d:%02d", t.tm_year + 1900,
        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return prefix + std::string(message);
}

void putStatus(const WriterConfig &config, os::Mutex &logMutex, const char *message)
{
    std::string line = statusLine(std::time(nullptr), message);
    // A name taken from the storage folder or its index may hold a line end; a status line
    // stays one line whatever it names.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    if (config.getInt("option") & ZT2_OPT_WRITER_LOG) {
        os::MutexLock lock(logMutex);
        if (std::FILE *f = std::fopen(kStatusLogName, "a")) {
            std::fprintf(f, "status: %s\n", line.c_str());
            std::fclose(f);
        }
        return;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace Dravon::writer
