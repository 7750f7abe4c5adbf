// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A Debian tor for tests: DisableNetwork 1, empty defaults, its own data
// directory and free loopback ports. Refuses to run outside a loopback-only
// network namespace.
class TorControl;

class RealTor
{
public:
    RealTor();
    ~RealTor();

    // Empty when tor may be started here; otherwise why not.
    static QString unavailableReason();
    static QString executable();
    // "16:C2..." for HashedControlPassword, from tor --hash-password.
    static QString hashPassword(const QString &password);

    bool isValid() const { return m_dir.isValid(); }
    QString dataDirectory() const;
    QString torrcPath() const;
    quint16 controlPort() const { return m_controlPort; }
    quint16 socksPort() const { return m_socksPort; }

    // Writes the torrc: the base lines plus extra, one option a line.
    bool writeTorrc(const QStringList &extra = QStringList());
    // Arguments that start tor on our files only.
    QStringList arguments() const;

    // Starts tor as our own child (for tests that do not go through
    // TorControl::start).
    bool start(QString *errmsg = nullptr);
    QProcess &process() { return m_process; }
    // The cookie tor wrote, waiting for it if needed.
    QByteArray cookie(int timeoutMs = 15000) const;

    // Writes a torrc with cookie authentication, starts tor and connects and
    // authenticates control to it.
    bool startWithController(TorControl &control, QString *errmsg = nullptr);

private:
    QTemporaryDir m_dir;
    quint16 m_controlPort;
    quint16 m_socksPort;
    QProcess m_process;
};
