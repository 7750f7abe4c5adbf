// SPDX-License-Identifier: GPL-3.0-or-later
#include "bareclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

BareClient::~BareClient()
{
    if (fd >= 0)
        ::close(fd);
}

bool BareClient::connectTo(quint16 port)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

int BareClient::command(const QByteArray &line)
{
    const QByteArray bytes = line + "\r\n";
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        return -1;
    buffer.clear();
    char chunk[65536];
    while (!buffer.endsWith("\r\n250 OK\r\n") && buffer != "250 OK\r\n") {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return -1;
        buffer.append(chunk, int(n));
        if (buffer.startsWith('5'))
            return -1;
    }
    return buffer.count('\n');
}
