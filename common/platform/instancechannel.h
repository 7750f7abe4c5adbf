// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The hand-over between two copies of the program in one login.
//
// The running copy's main window listens under the 32-bit handle it stored in
// the shared configuration block (its native window id):
//
//     auto *channel = new InstanceChannel(handle, this);
//     connect(channel, &InstanceChannel::activationRequested, this, &MainWindow::bringToFront);
//
// When a second copy asks, activationRequested() is emitted and, once it has
// returned (keep the connection direct), the request is answered with
// ActivateAnswer. Any other request is answered 0.
//
// The second copy reads the handle from the block and asks:
//
//     quint32 answer = 0;
//     if (InstanceChannel::request(handle, InstanceChannel::ActivateRequest, &answer) &&
//         answer == InstanceChannel::ActivateAnswer)
//         return -1; // the running copy took over
//
// The channel is a local socket "corvane-<uid>-<handle>.sock" in the user's
// runtime folder, open to this user only; peers of another user are dropped.
// A request is a little-endian 32-bit number, and so is its answer.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 ActivateRequest = 10134;
    static constexpr quint32 ActivateAnswer = 2;
    // How long a second copy waits for the running one, in milliseconds.
    static constexpr int DefaultTimeoutMs = 3000;

    // Starts listening at once; isListening() tells whether that worked.
    explicit InstanceChannel(quint32 handle, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Moves the channel to another handle (the window got a new native id).
    bool listen(quint32 handle);
    bool isListening() const;
    quint32 handle() const { return m_handle; }

    // Sends message to the copy listening under handle and waits at most
    // timeoutMs for its answer. False when nobody answered in time.
    static bool request(quint32 handle, quint32 message, quint32 *answer, int timeoutMs = DefaultTimeoutMs);
    // The socket path for a handle; empty without a usable runtime folder.
    static QString socketPath(quint32 handle);

signals:
    // A second copy asks this one to show and activate its main window.
    void activationRequested();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    quint32 m_handle = 0;
};
