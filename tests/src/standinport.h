// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class QTcpServer;
class QTcpSocket;

// A stand-in for tor's control port on the program's own port, on a thread
// of its own (the window waits while it answers): it records every command
// line and hands it to answer() on that thread. PROTOCOLINFO and
// AUTHCHALLENGE it answers itself, as tor does for SAFECOOKIE with the cookie
// that prepareStandInProgram left in the data folder.
class StandInPort : public QObject
{
public:
    enum Proof
    {
        ProvesCookie, // a port that knows the cookie, as our tor's does
        WrongProof,   // a port that does not know it
        NoSafeCookie  // a port that offers no SAFECOOKIE
    };

    StandInPort();
    ~StandInPort() override;

    std::atomic<int> proof{ProvesCookie};
    // The cookie of the stand-in daemon (32 bytes).
    static QByteArray cookie();

    bool listen();
    QStringList commands() const;

    // What a freshly started daemon answers to the start sequence's commands.
    static QByteArray freshDaemonReply(const QString &line);

protected:
    virtual void answer(QTcpSocket *socket, const QString &line) = 0;

private:
    QThread thread;
    QTcpServer *server = nullptr;
    mutable QMutex mutex;
    QStringList received;
};

// Sets the program up for a window test with a stand-in daemon: the program
// folder as working folder, shared blocks of its own (tag), a preload list in
// scratch naming the module, and a "daemon" that only sleeps (ignoring the
// halt) and leaves its arguments in scratch/args and its PID in scratch/pid.
// Returns that daemon's path, empty on failure.
QString prepareStandInProgram(const QByteArray &tag, const QString &scratch);
