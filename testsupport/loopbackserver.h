// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A TCP server on 127.0.0.1 with a free port: one thread accepts, each
// connection is served on a thread of its own. Classes that derive call
// stop() in their destructor, before their members go.
class LoopbackServer
{
public:
    LoopbackServer() = default;
    virtual ~LoopbackServer() = default;
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    void stop();
    uint16_t port() const { return m_port; }

protected:
    bool listen();
    // Runs on the connection's own thread; closes the client itself.
    virtual void serve(int client) = 0;
    // Runs on the accepting thread for each new connection.
    virtual void accepted() {}

private:
    void acceptLoop();

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_active{0};
    std::thread m_acceptThread;
};
