/*
 * Turns the command line into rtdbsim::Options, starts a Server with them, prints the address and
 * port it listens on, then sleeps until SIGINT or SIGTERM and stops the server. A bad or unknown
 * argument, a flag missing its value, or no --points prints a message and exits with status 2. A
 * server that fails to start exits with status 1. The stop signals are blocked before the Server
 * is built, so threads it starts inherit the mask and the signals wait for the sigwait at the end.
 */
#include "rtdbsim/Server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

void usage()
{
    std::fprintf(stderr,
        "usage: rtdb-sim --points FILE [--port N] [--host ADDRESS] [--version WORD]\n"
        "                [--bare | --isolator] [--user NAME PASSWORD]... [--wide-values]\n"
        "                [--greeting-delay MS]\n"
        "  --host     address to listen on (default 127.0.0.1)\n"
        "  --port     port to listen on (default 8200, 0 picks a free one)\n"
        "  --version  server version word, e.g. 0x30200 (default), 0x30100, 0x20000\n"
        "  --bare     do not greet: no login, unframed messages\n"
        "  --isolator answer as a network isolator: version byte and probe, no login\n"
        "  --wide-values  values in a wider record that only the scheme describes\n"
        "  --greeting-delay  greet MS milliseconds after a client connects, as a loaded\n"
        "             server does (default 0)\n");
}

// Base 0 lets strtoul take decimal, 0x hex and leading-zero octal, so "0x30200" and "8200" both
// parse. Overflow (errno), no digits at all, trailing characters ("8200x") and values above `max`
// are all rejected, and *out is untouched then.
bool number(const char *text, unsigned long max, unsigned long *out)
{
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 0);
    if (errno || end == text || *end || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    rtdbsim::Options o;
    // Only this machine unless asked: the demo accounts are not for a network.
    o.host = "127.0.0.1";
    o.port = 8200;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the flag and advances i past it, so the loop does not read the
        // value as a flag. A flag given last ends the program with status 2.
        auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "rtdb-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        unsigned long v = 0;
        if (a == "--points") {
            o.points_file = next();
        } else if (a == "--port") {
            if (!number(next(), 65535, &v)) {
                std::fprintf(stderr, "rtdb-sim: bad port\n");
                return 2;
            }
            // number() has already capped v at 65535, so the narrowing keeps the value; 0 passes
            // through and asks for a free port.
            o.port = static_cast<uint16_t>(v);
        } else if (a == "--host") {
            o.host = next();
        } else if (a == "--version") {
            if (!number(next(), 0xFFFFFF, &v)) {
                std::fprintf(stderr, "rtdb-sim: bad version word\n");
                return 2;
            }
            // Capped at 0xFFFFFF, above every version word the server tells apart.
            o.version = static_cast<uint32_t>(v);
        } else if (a == "--bare") {
            o.greeting = false;
        } else if (a == "--isolator") {
            o.isolator = true;
        } else if (a == "--wide-values") {
            o.wide_values = true;
        } else if (a == "--greeting-delay") {
            // The delay is capped at 600000 ms, ten minutes.
            if (!number(next(), 600000, &v)) {
                std::fprintf(stderr, "rtdb-sim: bad greeting delay\n");
                return 2;
            }
            o.greeting_delay = std::chrono::milliseconds(v);
        } else if (a == "--user") {
            // The name is taken in its own statement because the order in which the two next()
            // calls inside one emplace_back would run is unspecified; this keeps NAME before
            // PASSWORD.
            std::string name = next();
            o.users.emplace_back(name, next());
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "rtdb-sim: unknown argument %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    // --points is the only required argument.
    if (o.points_file.empty()) {
        usage();
        return 2;
    }

    // Block the stop signals before any thread starts, then wait for them here.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    rtdbsim::Server server(o);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "rtdb-sim: %s\n", error.c_str());
        return 1;
    }
    // server.port() rather than o.port, so that with --port 0 the line shows the port actually
    // bound.
    std::printf("rtdb-sim listening on %s port %u\n", o.host.c_str(), server.port());
    // stdout is fully buffered when piped, so without the flush a script waiting for this line
    // would not see it.
    std::fflush(stdout);
    int sig = 0;
    // Blocks until one of the two blocked signals arrives; which one is not used.
    sigwait(&stop_signals, &sig);
    server.stop();
    std::printf("rtdb-sim stopped\n");
    return 0;
}
