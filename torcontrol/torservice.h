// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

// The Tor daemon as an installed system service. There are no such services
// on this platform: the daemon always runs as our child process, and every
// operation here behaves as on a system without a service manager.
class TorService : public QObject
{
    Q_OBJECT

public:
    explicit TorService(QObject *parent = nullptr);
    ~TorService() override;

    static bool isSupported();
    bool isInstalled();
    int status();
    void start();

signals:
    void started();
    void startFailed(const QString &error);
    // Same shape as the process's, so that both can be handled alike; never
    // emitted.
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    bool loadServiceFunctions();

    void *manager = nullptr;
};
