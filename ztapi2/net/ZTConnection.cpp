/*
 * Opens, checks and tears down one server connection. handshake connects through connectSocket,
 * then decides whether the server greets by whether any byte arrives within a short wait, and that
 * choice sets the buffer's framing. A greeting server in normal mode then gets the challenge
 * login; in isolator mode a version byte is read and probeIsolator checks that a probe byte gets a
 * byte back, reconnecting once to try another. closeSocket sets state to -1, and beginRequest
 * refuses requests until state is 0 again, which no code here sets.
 */
#include "ztapi2/net/ZTConnection.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/base/LastError.h"
#include "ztapi2/base/Sha1.h"
#include "ztapi2/protocol/ServerScheme.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef ZTAPI2_DEFAULT_PASSWORD
// Build-time fallback for defaultPassword, used only when the environment variable of the same
// name is unset.
#define ZTAPI2_DEFAULT_PASSWORD ""
#endif

namespace Dravon
{

namespace
{

// Login layout: a 100-byte greeting with the 20-byte challenge at offset 64, a 100-byte answer
// with the user name at 44 and the token at 62, and a 16-byte verdict.
constexpr size_t kGreetingSize = 100;
constexpr size_t kChallengeAt = 64;
constexpr size_t kChallengeSize = 20;
constexpr size_t kAnswerSize = 100;
constexpr size_t kUserAt = 44;
constexpr size_t kUserMax = 16;
constexpr size_t kTokenAt = 62;
constexpr size_t kVerdictSize = 16;
// Milliseconds to wait for the first bytes after connecting; the isolator modes wait longer.
constexpr int kGreetingWaitMs = 200;
constexpr int kIsolatorWaitMs = 400;

} // namespace

// buffer keeps the address of the socket member; copying is deleted, so that address stays valid
// for the object's life.
ZTConnection::ZTConnection(
    const char *host, int options, int port, int timeout, const char *user, const char *password)
    : options(options)
    , timeout(timeout)
    , user(user != nullptr ? user : "sis")
    , password(password != nullptr ? std::string(password) : defaultPassword())
    , host(host != nullptr ? host : "")
    , port(port)
    , buffer(&socket)
{
    // Chunked until the handshake decides otherwise from the greeting wait.
    buffer.setChunked(true);
}

ZTConnection::~ZTConnection()
{
    // The pool is closed after the socket; results that still hold the shared pool keep it alive
    // past this object.
    destroy();
    blockPool->close();
}

std::string ZTConnection::defaultPassword()
{
    if (const char *fromEnv = std::getenv("ZTAPI2_DEFAULT_PASSWORD"))
        return fromEnv;
    return ZTAPI2_DEFAULT_PASSWORD;
}

int ZTConnection::connectSocket()
{
    // Bytes kept from the previous connection's stream must not be read as this one's.
    buffer.discardReceived();
    int rc = socket.connect(host.c_str(), port, timeout);
    if (rc == 0) {
        socket.setTimeout(timeout);
        return 0;
    }
    // The failure is recorded before the optional print, and the socket's rc is returned
    // unchanged.
    setLastFailure(
        ZT2_FAILED_CONNECT, "connect to %s port %d failed, error %d", host.c_str(), port, rc);
    // Printed only for a caller that asks for it with the option.
    if (options & kOptPrintConnect)
        std::fprintf(stderr, "connect: %sport: %derror: %d\n", host.c_str(), port, rc);
    return rc;
}

int ZTConnection::handshake()
{
    clearLastError();
    int connected = connectSocket();
    bool isolator = (options & (kOptIsolator1 | kOptIsolator2)) != 0;
    // greeted is 1 when any byte arrives within 200 ms, or within 400 ms in isolator mode.
    greeted = socket.waitReadable(isolator ? kIsolatorWaitMs : kGreetingWaitMs) ? 1 : 0;
    if (!greeted && connected == 0 && !isolator && ServerScheme::greets(host, port)) {
        // Silence from a server that greets is load, not a server that never greets: bare
        // requests would read its greeting as their reply.
        const int seconds = std::clamp(timeout, 1, INT_MAX / 1000);
        greeted = socket.waitReadable(seconds * 1000 - kGreetingWaitMs) ? 1 : 0;
        if (!greeted) {
            closeSocket();
            setLastFailure(ZT2_FAILED_GREETING, "%s port %d sent no greeting within %d s",
                host.c_str(), port, seconds);
            return kSocketTimeout;
        }
    }
    // Greeting servers use chunked messages, silent ones bare bytes.
    buffer.setChunked(greeted != 0);
    // A silent server gets no login; the connect result is returned as is.
    if (!greeted)
        return connected;
    if (isolator) {
        if (int rc = receiveVersionByte())
            return rc;
        return probeIsolator();
    }
    int rc = login();
    // Only a refusal that left no message gets the generic one; broken exchanges in login have
    // already set theirs.
    if (rc != 0 && !*lastError())
        setLastFailure(ZT2_FAILED_LOGIN, "login to %s refused, error %d", host.c_str(), rc);
    return rc;
}

int ZTConnection::receiveVersionByte()
{
    // The version byte is read only to move past it; its value is not kept.
    uint8_t version = 0;
    int rc = buffer.receiveRawByte(version);
    if (rc != 0)
        setLastError("greeted but no server version received");
    return rc;
}

int ZTConnection::probeWith(uint8_t byte)
{
    if (int rc = buffer.sendRawByte(byte))
        return rc;
    // No answer within 400 ms counts as a blocked probe.
    if (!socket.waitReadable(kIsolatorWaitMs))
        return kSocketTimeout;
    uint8_t echo = 0;
    return buffer.receiveRawByte(echo);
}

int ZTConnection::probeIsolator()
{
    // Probe byte 1 first; if it fails, a fresh connection is tried with byte 255.
    if (probeWith(1) == 0)
        return 0;
    socket.close();
    int rc = connectSocket();
    if (rc == 0) {
        // The new connection is judged again for greeting and framing before the second probe.
        greeted = socket.waitReadable(kIsolatorWaitMs) ? 1 : 0;
        buffer.setChunked(greeted != 0);
        if (greeted) {
            if (int v = receiveVersionByte())
                return v;
        }
        rc = probeWith(255);
    }
    if (rc != 0)
        setLastError("no probe byte passes the isolator");
    return rc;
}

int ZTConnection::login()
{
    buffer.reset();
    int rc = buffer.fetch();
    uint8_t greeting[kGreetingSize];
    // The greeting must be one message of exactly 100 bytes; another size or a read error is a
    // broken exchange.
    if (rc != 0 || buffer.messageTotal() != kGreetingSize
        || buffer.read(greeting, kGreetingSize) != 0) {
        setLastFailure(ZT2_FAILED_LOGIN_BROKEN, "login to %s phase 1 error %d", host.c_str(), rc);
        return kZtSocketError;
    }
    // Remembered so that later handshakes to this host and port wait out a slow greeting instead
    // of taking silence for a bare server.
    ServerScheme::sawGreeting(host, port);

    // token = SHA1(challenge + SHA1(SHA1(password))) XOR SHA1(password), 20 bytes; the password
    // itself is never sent.
    os::Sha1Digest once = os::sha1(password.data(), password.size());
    os::Sha1Digest twice = os::sha1(once.data(), once.size());
    uint8_t mixed[kChallengeSize + 20];
    std::memcpy(mixed, greeting + kChallengeAt, kChallengeSize);
    std::memcpy(mixed + kChallengeSize, twice.data(), twice.size());
    os::Sha1Digest token = os::sha1(mixed, sizeof mixed);
    for (size_t i = 0; i < token.size(); ++i)
        token[i] ^= once[i];

    // Zero-filled, so a name shorter than 16 bytes is padded with zeros and a longer one is cut to
    // 16.
    uint8_t answer[kAnswerSize] = {};
    std::memcpy(answer + kUserAt, user.data(), std::min(user.size(), kUserMax));
    answer[kTokenAt - 1] = static_cast<uint8_t>(token.size());
    std::memcpy(answer + kTokenAt, token.data(), token.size());
    buffer.reset();
    rc = buffer.writeBytes(answer, sizeof answer);
    // flush(true) sends the 100-byte answer as the last chunk of its message.
    if (rc == 0)
        rc = buffer.flush(true);
    if (rc != 0) {
        setLastFailure(ZT2_FAILED_LOGIN_BROKEN, "login to %s phase 2 error %d", host.c_str(), rc);
        return kZtSocketError;
    }

    buffer.reset();
    rc = buffer.fetch();
    uint8_t verdict[kVerdictSize];
    if (rc != 0 || buffer.messageTotal() != kVerdictSize
        || buffer.read(verdict, kVerdictSize) != 0) {
        setLastFailure(ZT2_FAILED_LOGIN_BROKEN, "login to %s phase 3 error=%d, size=%d",
            host.c_str(), rc, static_cast<int>(buffer.messageTotal()));
        return kZtSocketError;
    }
    buffer.reset();
    // The verdict is the 32-bit value at offset 8 of the reply; 0 means accepted.
    return details::loadI32(verdict + 8);
}

void ZTConnection::closeSocket()
{
    // With state -1, beginRequest returns kZtNotConnected until state is set to 0 again.
    state = -1;
    socket.shutdownBoth();
    socket.close();
}

void ZTConnection::destroy()
{
    closeSocket();
    buffer.releaseInput();
    user.clear();
    password.clear();
    host.clear();
}

int ZTConnection::beginRequest()
{
    if (state != 0)
        return kZtNotConnected;
    buffer.reset();
    return 0;
}

int ZTConnection::failRequest(int code)
{
    // Any failed request closes the connection, so later requests get kZtNotConnected until it is
    // opened again.
    closeSocket();
    return code;
}

} // namespace Dravon
