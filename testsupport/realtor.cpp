// SPDX-License-Identifier: GPL-3.0-or-later
#include "realtor.h"

#include "faketorserver.h"

#include "torcontrol/torcontrol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

RealTor::RealTor()
    : m_dir(QDir(qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath())).filePath("realtor-XXXXXX")),
      m_controlPort(FakeTorServer::freePort()), m_socksPort(FakeTorServer::freePort())
{
    // Two probes in a row could give the same port.
    while (m_socksPort == m_controlPort)
        m_socksPort = FakeTorServer::freePort();
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QFile::setPermissions(dataDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile defaults(QDir(m_dir.path()).filePath(QStringLiteral("defaults-torrc")));
    defaults.open(QIODevice::WriteOnly);
}

RealTor::~RealTor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString RealTor::executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("tor"));
}

QString RealTor::unavailableReason()
{
    if (executable().isEmpty())
        return QStringLiteral("tor is not installed");
    // Nothing beyond loopback may be reachable where a tor runs.
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral(CORVANE_SOURCE_DIR "/tools/setup/netns-check"), QStringList());
    if (!check.waitForFinished(30000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        return QString::fromLocal8Bit(check.readAll()).trimmed() +
               QStringLiteral(" (not inside a loopback-only network namespace: run under tools/setup/netns)");
    return QString();
}

QString RealTor::hashPassword(const QString &password)
{
    QProcess tor;
    tor.start(executable(), {QStringLiteral("--hash-password"), password, QStringLiteral("--quiet")});
    tor.waitForFinished(30000);
    const QStringList lines = QString::fromLocal8Bit(tor.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("16:")))
            return line.trimmed();
    }
    return QString();
}

QString RealTor::dataDirectory() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data"));
}

QString RealTor::torrcPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("torrc"));
}

bool RealTor::writeTorrc(const QStringList &extra)
{
    QStringList lines{
        QStringLiteral("DisableNetwork 1"),
        QStringLiteral("DataDirectory ") + dataDirectory(),
        QStringLiteral("ControlPort 127.0.0.1:%1").arg(m_controlPort),
        QStringLiteral("SocksPort 127.0.0.1:%1").arg(m_socksPort),
        QStringLiteral("Log notice stdout"),
        QStringLiteral("AvoidDiskWrites 1"),
    };
    lines << extra;
    QFile file(torrcPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(lines.join('\n').toLocal8Bit() + '\n');
    return true;
}

QStringList RealTor::arguments() const
{
    return {QStringLiteral("--defaults-torrc"), QDir(m_dir.path()).filePath(QStringLiteral("defaults-torrc")),
            QStringLiteral("-f"), torrcPath()};
}

bool RealTor::start(QString *errmsg)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(executable(), arguments());
    if (!m_process.waitForStarted(15000)) {
        if (errmsg)
            *errmsg = m_process.errorString();
        return false;
    }
    return true;
}

bool RealTor::startWithController(TorControl &control, QString *errmsg)
{
    if (!writeTorrc({QStringLiteral("CookieAuthentication 1")}) || !start(errmsg))
        return false;
    // A loaded machine may take tor longer to listen than the controller's
    // own attempts last: wait for the port first.
    QDeadlineTimer listening(60000);
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, controlPort());
        if (probe.waitForConnected(1000))
            break;
        if (listening.hasExpired() || m_process.state() == QProcess::NotRunning) {
            if (errmsg)
                *errmsg = QStringLiteral("tor does not listen on its control port");
            return false;
        }
        QThread::msleep(100);
    }
    QEventLoop loop;
    QObject::connect(&control, &TorControl::connected, &loop, &QEventLoop::quit);
    QObject::connect(&control, &TorControl::connectFailed, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    control.connect(QHostAddress::LocalHost, controlPort());
    if (!control.isConnected())
        loop.exec();
    if (!control.isConnected()) {
        if (errmsg)
            *errmsg = QStringLiteral("no control connection to tor");
        return false;
    }
    return control.authenticate(cookie(), errmsg);
}

QByteArray RealTor::cookie(int timeoutMs) const
{
    const QString path = QDir(dataDirectory()).filePath(QStringLiteral("control_auth_cookie"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (bytes.size() == 32)
                return bytes;
        }
        QThread::msleep(50);
    }
    return QByteArray();
}
