#pragma once

#include "Handlers.h"
#include "State.h"

#include <array>
#include <chrono>
#include <string>

namespace rtdbsim
{

// The 20-byte answer to a login challenge for a password.
std::array<uint8_t, 20> login_token(const std::string &password, const uint8_t *challenge);

// One client connection: greeting and login, then requests until the peer leaves or the
// server stops. The socket belongs to the caller.
class Session
{
public:
    Session(State &state, int fd);
    void run();

private:
    bool wait_or_stop(std::chrono::milliseconds delay);
    bool login();
    bool probe();
    int32_t verify(const std::string &user, uint8_t token_length, const uint8_t *token,
        const uint8_t *challenge) const;
    void serve();
    bool send(Reply &reply, Fault fault);

    State &state_;
    int fd_;
};

} // namespace rtdbsim
