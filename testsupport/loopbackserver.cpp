// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopbackserver.h"

#include "loopbacksocket.h"

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

bool LoopbackServer::listen()
{
    m_listen = loopback::listenAny(&m_port);
    if (m_listen < 0)
        return false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void LoopbackServer::stop()
{
    if (m_listen < 0)
        return;
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    m_acceptThread.join();
    ::close(m_listen);
    m_listen = -1;
    // Workers end with their connections; wait for them a while.
    for (int i = 0; i < 3000 && m_active.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void LoopbackServer::acceptLoop()
{
    while (!m_stop) {
        int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (m_stop)
                return;
            continue;
        }
        accepted();
        ++m_active;
        std::thread([this, c] {
            serve(c);
            --m_active;
        }).detach();
    }
}
