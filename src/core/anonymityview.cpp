// SPDX-License-Identifier: GPL-3.0-or-later
#include "anonymityview.h"

#include <QCoreApplication>
#include <QImageReader>

#include "anonymitystate.h"
#include "common/utils.h"
#include "redirectmode.h"
#include "torlaunch.h"

#include <QRegularExpression>

static QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

StateView AnonymityView::forState(int state, const QString &productUrl)
{
    StateView v;
    switch (state) {
    case AnonymityState::ShuttingDown:
        v.changesWidgets = true;
        v.statusText = tr("Corvane is shutting down");
        v.startBtn = v.stopBtn = v.changeBtn = v.connectAction = StateView::Off;
        break;
    case AnonymityState::NotRunning:
        v.changesWidgets = true;
        v.statusText = tr("Corvane is not running");
        v.startBtn = StateView::On;
        v.stopBtn = v.changeBtn = StateView::Off;
        v.connectAction = StateView::On;
        v.connectActionText = tr("Start Corvane Anonymous");
        v.picture = "data/images/disconnect.png";
        v.anonymityStatus = tr("Wait");
        v.addressPage = 0;
        v.progress = 0;
        v.trayIcon = "data/images/icon-gray.png";
        break;
    case AnonymityState::Starting:
        v.changesWidgets = true;
        v.statusText = tr("Starting the Corvane software");
        v.startBtn = v.stopBtn = v.connectAction = StateView::Off;
        v.anonymityStatus = "....";
        v.progress = 0;
        break;
    case AnonymityState::TorStarted:
        v.changesWidgets = true;
        v.startBtn = v.changeBtn = StateView::Off;
        v.stopBtn = v.connectAction = StateView::On;
        v.connectActionText = tr("Stop Corvane Proxy Chain");
        break;
    case AnonymityState::Established:
        v.changesWidgets = true;
        v.statusText = establishedText();
        v.changeBtn = StateView::On;
        v.linkedPicture = "data/images/connect.png";
        v.anonymityStatus = QString("<a href=\"%1\">%2</a>").arg(productUrl, tr("Anonymity"));
        v.addressPage = 1;
        v.trayIcon = "data/images/icon.png";
        break;
    default:
        break;
    }
    return v;
}

QString AnonymityView::linkedPicture(const QString &url, const QString &path, const QSize &box)
{
    const QSize natural = QImageReader(path).size();
    const QSize size = natural.scaled(box, Qt::KeepAspectRatio);
    if (natural.isEmpty() || size.isEmpty())
        return QString("<a href=\"%1\"><img src=\"%2\"></a>").arg(url, path);
    return QString("<a href=\"%1\"><img src=\"%2\" width=\"%3\" height=\"%4\"></a>")
        .arg(url, path)
        .arg(size.width())
        .arg(size.height());
}

QString AnonymityView::connectingText()
{
    return tr("Connecting to Corvane");
}

QString AnonymityView::authenticatingText()
{
    return tr("Authenticating to Corvane");
}

QString AnonymityView::establishedText()
{
    return tr("Connected to the Corvane network!");
}

QString AnonymityView::phaseText(BootstrapStatus::Phase phase, const QString &summary)
{
    switch (phase) {
    case BootstrapStatus::ConnDir:
        return tr("Connecting to a relay directory");
    case BootstrapStatus::HandshakeDir:
    case BootstrapStatus::OneHopCreate:
        return tr("Establishing an encrypted directory connection");
    case BootstrapStatus::RequestingStatus:
        return tr("Retrieving network status");
    case BootstrapStatus::LoadingStatus:
        return tr("Loading network status");
    case BootstrapStatus::LoadingKeys:
        return tr("Loading authority certificates");
    case BootstrapStatus::RequestingDescriptors:
        return tr("Requesting relay information");
    case BootstrapStatus::LoadingDescriptors:
        return tr("Loading relay information");
    case BootstrapStatus::ConnOr:
        return tr("Connecting to the Corvane network");
    case BootstrapStatus::HandshakeOr:
    case BootstrapStatus::CircuitCreate:
        return tr("Establishing a Corvane circuit");
    case BootstrapStatus::Done:
        return establishedText();
    case BootstrapStatus::ConnPt:
    case BootstrapStatus::ApConnPt:
        return tr("Starting the bridge transport");
    case BootstrapStatus::ConnDonePt:
    case BootstrapStatus::ApConnDonePt:
        return tr("Reaching the bridge through its transport");
    case BootstrapStatus::ConnProxy:
    case BootstrapStatus::ApConnProxy:
        return tr("Connecting to the proxy server");
    case BootstrapStatus::ConnDoneProxy:
    case BootstrapStatus::ApConnDoneProxy:
        return tr("Reaching the network through the proxy server");
    default:
        return summary;
    }
}

QString AnonymityView::reasonText(BootstrapStatus::Reason reason)
{
    switch (reason) {
    case BootstrapStatus::Reason::Misc:
        return tr("miscellaneous");
    case BootstrapStatus::Reason::Identity:
        return tr("identity mismatch");
    case BootstrapStatus::Reason::Done:
        return tr("done");
    case BootstrapStatus::Reason::ConnectRefused:
        return tr("connection refused");
    case BootstrapStatus::Reason::Timeout:
        return tr("connection timeout");
    case BootstrapStatus::Reason::IoError:
        return tr("read/write error");
    case BootstrapStatus::Reason::NoRoute:
        return tr("no route to host");
    case BootstrapStatus::Reason::ResourceLimit:
        return tr("insufficient resources");
    default:
        return tr("unknown");
    }
}

QString AnonymityView::bridgeStepText(int progress)
{
    // tor's fixed percentages: conn 5, conn_done 10, handshake 14, handshake_done 15.
    if (progress < 5 || progress > 15)
        return QString();
    if (progress < BridgeReachedProgress)
        return tr("Connecting to the bridge");
    if (progress < 14)
        return tr("Connected to the bridge");
    if (progress < 15)
        return tr("Handshaking with the bridge");
    return tr("Handshake with the bridge done");
}

QString AnonymityView::bridgeUnreachableText()
{
    return tr("No bridge answers. Check the bridge lines in Settings (address, port, fingerprint and cert) or try "
              "other bridges.");
}

QString AnonymityView::bootstrapText(const BootstrapStatus &bs, bool viaBridges)
{
    QString text = phaseText(bs.phase(), bs.summary());
    if (viaBridges && bs.phase() == BootstrapStatus::Unrecognized && !bridgeStepText(bs.progress()).isEmpty())
        text = bridgeStepText(bs.progress());
    if (bs.phase() != BootstrapStatus::Done && bs.severity() == tc::Warn &&
        bs.recommendation() != BootstrapStatus::Recommendation::Ignore)
        text += tr(" failed (%1)").arg(reasonText(bs.reason()));
    return text;
}

int AnonymityView::bootstrapProgress(const BootstrapStatus &bs)
{
    return bs.progress() + BootstrapOffset;
}

QString AnonymityView::chainText(const QStringList &hopIds, const std::function<QString(const QString &)> &addressOf,
                                 const std::function<QString(const QString &)> &countryOf)
{
    QString chain;
    for (const QString &id : hopIds) {
        const QString address = addressOf(id);
        if (address.isEmpty())
            continue;
        if (!chain.isEmpty())
            chain += " -> ";
        chain += countryOf(address) + " " + address;
    }
    return chain;
}

QString AnonymityView::sameChainText()
{
    return tr("Tor kept the same relays; try again in a few seconds.");
}

QString AnonymityView::chainTooltip(const QString &chain)
{
    return tr("Proxy Chain Applied: \r\n") + chain;
}

QString AnonymityView::newIdentityTitle()
{
    return tr("New Identity");
}

QString AnonymityView::newIdentityMessage(const QString &chain)
{
    return tr("All subsequent connections will use the new proxy chain: ") + chain;
}

QString AnonymityView::moduleFailedText()
{
    return tr("Install LSP module failed, please login as administrator and try "
              "again.");
}

QString AnonymityView::notStartedText()
{
    return tr("Corvane Proxy Chain is not started.");
}

QString AnonymityView::quitTitle()
{
    return tr("Are you sure you want to quit?");
}

QString AnonymityView::quitText()
{
    return tr("Closing Corvane Proxy Chain will restore your original IP address "
              "and make you traceable on the "
              "internet. Are you sure to quit?");
}

QString AnonymityView::lossText(const QString &cause)
{
    if (cause.isEmpty())
        return RedirectMode::lostText();
    return cause + QLatin1Char(' ') + tr("Listed programs are blocked until you press Start or Stop.");
}

QString AnonymityView::startFailedText(const QString &error)
{
    return tr("Tor could not start: %1").arg(error);
}

QString AnonymityView::connectFailedText(const QString &error)
{
    return tr("Tor's control port could not be reached: %1").arg(error);
}

QString AnonymityView::authenticationFailedText(const QString &error)
{
    return tr("Tor's control port was not trusted and was told nothing: %1.").arg(error);
}

QString AnonymityView::controlClosedText()
{
    return tr("The control connection to Tor was closed.");
}

static QString portTakenText(const QString &port)
{
    return tr("Tor could not start: port %1 is already in use by another program.").arg(port);
}

QString AnonymityView::controlPortTakenText()
{
    return portTakenText(QString::number(TorControlPort));
}

QString AnonymityView::torLogCause(const QString &logLine)
{
    static const QRegularExpression bindFailed(
        QStringLiteral("Could not bind to [^ ]*:(\\d+): Address already in use"));
    const QRegularExpressionMatch m = bindFailed.match(logLine);
    return m.hasMatch() ? portTakenText(m.captured(1)) : QString();
}

static QString bytes(quint64 n)
{
    return sizeText(quint32(qMin<quint64>(n, 0xffffffffu)));
}

QString AnonymityView::rateText(quint64 rateValue)
{
    return bytes(rateValue * 8) + "/s";
}

// The service counts bytes that reach the program first and bytes it sends
// second; both the columns and the detail text follow that.
QStringList AnonymityView::connectionRow(const QString &program, const TrafficCounters &c, const QString &chain)
{
    QString detail = QString("TCP: %1/s Connects: %2, UDP: %3/s Connects: %4 [Send:%5,Recv:%6]")
                         .arg(bytes(quint64(c.tcpRate) * 8))
                         .arg(c.tcpConnections)
                         .arg(bytes(quint64(c.udpRate) * 8))
                         .arg(c.udpConnections)
                         .arg(bytes(c.udpSent), bytes(c.udpReceived));
    if (!chain.isEmpty())
        detail += tr(" Chain: %1").arg(chain);
    return {program, bytes(quint64(c.udpSent) + c.tcpSent), bytes(quint64(c.udpReceived) + c.tcpReceived),
            rateText(quint64(c.udpRate) + c.tcpRate), detail};
}

QString AnonymityView::programHeader(int rows)
{
    return tr("Program [%1]").arg(rows);
}
