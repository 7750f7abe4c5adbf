#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A minimal HTTP/1.0 server on 127.0.0.1: every request gets "200 OK" with
// a body of bodySize bytes of a fixed pattern, then the connection closes.
class HttpServer
{
public:
    HttpServer() = default;
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    bool start(uint64_t bodySize);
    void stop();
    uint16_t port() const { return m_port; }
    int requestCount() const { return m_requests.load(); }

    // The body every response carries.
    static std::string body(uint64_t size);
    static char patternByte(uint64_t offset) { return static_cast<char>('a' + offset % 26); }

private:
    void acceptLoop();
    void serve(int client);

    int m_listen = -1;
    uint16_t m_port = 0;
    uint64_t m_bodySize = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_acceptThread;
    std::atomic<int> m_active{0};
};
