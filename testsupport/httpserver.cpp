// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpserver.h"

#include "loopbacksocket.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(uint64_t bodySize)
{
    m_bodySize = bodySize;
    return listen();
}

std::string HttpServer::body(uint64_t size)
{
    std::string b(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        b[i] = patternByte(i);
    return b;
}

void HttpServer::serve(int client)
{
    std::string head;
    char c;
    while (head.size() < 16384 && head.find("\r\n\r\n") == std::string::npos) {
        if (::recv(client, &c, 1, 0) != 1) {
            ::close(client);
            return;
        }
        head.push_back(c);
    }
    ++m_requests;
    const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(m_bodySize) +
        "\r\nConnection: close\r\n\r\n";
    if (loopback::writeAll(client, reply.data(), reply.size())) {
        // A whole number of pattern periods, so every chunk starts alike.
        static const std::string chunk = body(26 * 2520);
        for (uint64_t sent = 0; sent < m_bodySize;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), m_bodySize - sent));
            if (!loopback::writeAll(client, chunk.data(), n))
                break;
            sent += n;
        }
    }
    ::shutdown(client, SHUT_WR);
    while (::recv(client, &c, 1, 0) > 0) {
    }
    ::close(client);
}
