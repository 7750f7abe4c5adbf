// SPDX-License-Identifier: GPL-3.0-or-later
#include "socksserver.h"

#include "loopbacksocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

SocksServer::~SocksServer()
{
    stop();
}

bool SocksServer::start(uint16_t targetPort)
{
    m_target = targetPort;
    return listen();
}

void SocksServer::refuseName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refused.insert(name);
}

void SocksServer::setReplyAddress(int addressType, int nameLength)
{
    m_replyType = addressType;
    m_replyNameLength = nameLength;
}

std::vector<SocksServer::Request> SocksServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void SocksServer::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_connections = 0;
}

void SocksServer::serve(int client)
{
    unsigned char h[2];
    unsigned char methods[255];
    unsigned char req[4];
    Request r;
    bool refused = false;
    int upstream = -1;
    if (!loopback::readExact(client, h, 2) || h[0] != 5 || !loopback::readExact(client, methods, h[1]))
        goto done;
    {
        const bool offered = std::find(methods, methods + h[1], 2) != methods + h[1];
        const bool credentials = offered && m_takeCredentials;
        const unsigned char choice[2] = {5, static_cast<unsigned char>(credentials ? 2 : 0)};
        if (!loopback::writeAll(client, choice, 2))
            goto done;
        if (credentials) {
            unsigned char version, length;
            char text[256];
            if (!loopback::readExact(client, &version, 1) || version != 1 || !loopback::readExact(client, &length, 1) ||
                !loopback::readExact(client, text, length))
                goto done;
            r.user.assign(text, length);
            if (!loopback::readExact(client, &length, 1) || !loopback::readExact(client, text, length))
                goto done;
            r.password.assign(text, length);
            r.authenticated = true;
            const unsigned char ok[2] = {1, 0};
            if (!loopback::writeAll(client, ok, 2))
                goto done;
        }
        if (!loopback::readExact(client, req, 4) || req[0] != 5)
            goto done;
    }
    r.command = req[1];
    r.addressType = req[3];
    if (req[3] == 1 || req[3] == 4) {
        const int family = req[3] == 1 ? AF_INET : AF_INET6;
        unsigned char a[16];
        char text[INET6_ADDRSTRLEN];
        if (!loopback::readExact(client, a, family == AF_INET ? 4 : 16))
            goto done;
        inet_ntop(family, a, text, sizeof text);
        r.host = text;
    } else if (req[3] == 3) {
        unsigned char n;
        char name[256];
        if (!loopback::readExact(client, &n, 1) || !loopback::readExact(client, name, n))
            goto done;
        r.host.assign(name, n);
    } else {
        goto done;
    }
    {
        unsigned char p[2];
        if (!loopback::readExact(client, p, 2))
            goto done;
        r.port = static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(r);
        refused = m_refused.count(r.host) > 0;
    }
    if (r.command == 0xF0) {
        // Tor's RESOLVE: an address that stands for the name.
        const unsigned char reply[10] = {5, 0, 0, 1, 198, 18, 0, 1, 0, 0};
        loopback::writeAll(client, reply, sizeof reply);
        goto done;
    }
    if (r.command != 1 || refused || (upstream = loopback::connectTo(m_target)) < 0) {
        const unsigned char reply[10] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
        loopback::writeAll(client, reply, sizeof reply);
        goto done;
    }
    {
        std::string reply{5, 0, 0, static_cast<char>(m_replyType.load())};
        if (m_replyType == 4)
            reply += std::string(15, '\0') + '\1';
        else if (m_replyType == 3)
            reply += static_cast<char>(m_replyNameLength.load()) + std::string(m_replyNameLength, 'n');
        else
            reply += std::string{127, 0, 0, 1};
        reply += std::string(2, '\0');
        if (loopback::writeAll(client, reply.data(), reply.size()))
            loopback::relay(client, upstream);
    }
done:
    if (upstream >= 0)
        ::close(upstream);
    ::close(client);
}
