// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loopbackserver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A minimal HTTP/1.0 server on 127.0.0.1: every request gets "200 OK" with
// a body of bodySize bytes of a fixed pattern, then the connection closes.
class HttpServer : public LoopbackServer
{
public:
    HttpServer() = default;
    ~HttpServer() override;

    bool start(uint64_t bodySize);
    int requestCount() const { return m_requests.load(); }

    // The body every response carries.
    static std::string body(uint64_t size);
    static char patternByte(uint64_t offset) { return static_cast<char>('a' + offset % 26); }

private:
    void serve(int client) override;

    uint64_t m_bodySize = 0;
    std::atomic<int> m_requests{0};
};
