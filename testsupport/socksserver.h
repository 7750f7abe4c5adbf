// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loopbackserver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A SOCKS5 server on 127.0.0.1 that stands in for Tor's SOCKS port (it
// prefers user name and password, as Tor does, and records them): every
// CONNECT, by name or by address, is relayed to one loopback target port,
// except names it is told to refuse. It reads the handshake byte-exactly, so
// data a client sends ahead of the reply (as the module lets non-blocking
// programs do) waits in the socket and is relayed after it. Tor's RESOLVE
// extension is answered with a fixed address from 198.18.0.0/15, for clients
// that resolve through the proxy first.
class SocksServer : public LoopbackServer
{
public:
    struct Request
    {
        int command = 0;
        int addressType = 0; // 1 IPv4, 3 name, 4 IPv6
        std::string host;
        uint16_t port = 0;
        // The credentials, when the client authenticated (method 2).
        bool authenticated = false;
        std::string user;
        std::string password;
    };

    SocksServer() = default;
    ~SocksServer() override;

    bool start(uint16_t targetPort);
    void refuseName(const std::string &name);
    // The bound address in successful replies: 1 IPv4 (the default), 4 IPv6,
    // 3 a name of nameLength characters.
    void setReplyAddress(int addressType, int nameLength = 0);
    // Whether user name and password are taken when offered (as Tor does),
    // else no authentication is chosen.
    void setTakeCredentials(bool take) { m_takeCredentials = take; }
    std::vector<Request> requests() const;
    int connectionCount() const { return m_connections.load(); }
    void clear();

private:
    void serve(int client) override;
    void accepted() override { ++m_connections; }

    uint16_t m_target = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::set<std::string> m_refused;
    std::atomic<int> m_replyType{1};
    std::atomic<int> m_replyNameLength{0};
    std::atomic<bool> m_takeCredentials{true};
};
