// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class QTcpServer;
class QTcpSocket;

// A control port that plays a script, on a thread of its own (the test's
// thread blocks inside the connection's send while the server answers).
// Each command line received takes the next step of the script; when the
// script is used up, the responder (if any) answers.
class FakeTorServer
{
public:
    struct Chunk
    {
        int delayMs;
        QByteArray bytes;
    };
    struct Step
    {
        QList<Chunk> chunks;
        bool close = false;
    };

    FakeTorServer();
    ~FakeTorServer();

    // port 0 picks a free one. False when the port is taken.
    bool listen(quint16 port = 0);
    void stopListening();
    quint16 port() const { return m_port; }

    // A step that writes reply at once (and then closes, if asked).
    static Step reply(const QByteArray &bytes, bool close = false);
    void addStep(const Step &step);
    void addReply(const QByteArray &bytes, bool close = false) { addStep(reply(bytes, close)); }
    // Answers every command after the script; the result is written as is.
    void setResponder(std::function<QByteArray(const QByteArray &line)> responder);
    // Bytes written to every new connection at once.
    void setGreeting(const QByteArray &bytes);

    QList<QByteArray> received();
    int connectionCount();
    // A free loopback port, found by binding and releasing it.
    static quint16 freePort();

private:
    void runOnThread(const std::function<void()> &f);
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void play(QTcpSocket *socket, const Step &step);

    QThread m_thread;
    QObject *m_context = nullptr;
    QTcpServer *m_server = nullptr;
    std::atomic<quint16> m_port{0};

    std::mutex m_mutex;
    QList<Step> m_steps;
    std::function<QByteArray(const QByteArray &)> m_responder;
    QByteArray m_greeting;
    QList<QByteArray> m_received;
    int m_connections = 0;
};
