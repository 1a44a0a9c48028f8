// A transport that keeps what is sent and answers from prepared bytes, handed out in pieces
// of at most `piece` bytes so that the parsers meet replies cut anywhere.
#pragma once

#include "ztapi2/query/Zeltor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

struct ScriptTransport : Dravon::zeltor::Transport {
    std::vector<uint8_t> sent;
    std::deque<std::vector<uint8_t>> replies; // one released by each send
    std::deque<uint8_t> incoming;
    size_t piece = SIZE_MAX;
    int sendFailure = 0;

    void reply(const std::vector<uint8_t> &bytes) { replies.push_back(bytes); }

    int sendAll(const uint8_t *data, size_t n) override
    {
        if (sendFailure)
            return sendFailure;
        sent.insert(sent.end(), data, data + n);
        if (!replies.empty()) {
            incoming.insert(incoming.end(), replies.front().begin(), replies.front().end());
            replies.pop_front();
        }
        return 0;
    }
    long receiveSome(uint8_t *data, size_t n) override
    {
        if (incoming.empty())
            return -ESHUTDOWN;
        const size_t k = std::min({ n, piece, incoming.size() });
        std::copy_n(incoming.begin(), k, data);
        incoming.erase(incoming.begin(), incoming.begin() + long(k));
        return long(k);
    }
    int receiveAll(uint8_t *data, size_t n) override
    {
        if (incoming.size() < n)
            return ESHUTDOWN;
        std::copy_n(incoming.begin(), n, data);
        incoming.erase(incoming.begin(), incoming.begin() + long(n));
        return 0;
    }
};

// One chunk of a framed message.
inline std::vector<uint8_t> chunk(uint8_t last, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> b(4 + data.size());
    b[0] = last;
    b[1] = uint8_t(data.size() >> 16);
    b[2] = uint8_t(data.size() >> 8);
    b[3] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), b.begin() + 4);
    return b;
}
