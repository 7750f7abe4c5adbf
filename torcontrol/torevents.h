// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/bootstrapstatus.h"
#include "torcontrol/circuit.h"
#include "torcontrol/controlresponse.h"
#include "torcontrol/severity.h"
#include "torcontrol/stream.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMetaType>
#include <QObject>
#include <QStringList>

namespace tc {

// Tells the listener what destination holds in socksError: an address for DangerousSocks, a host
// name for BadSocksHostname, nothing for UnknownSocksProtocol.
enum SocksError
{
    DangerousSocks = 0,
    UnknownSocksProtocol = 1,
    BadSocksHostname = 2,
};

enum TorVersionStatus
{
    Obsolete = 0,
    Unrecommended = 1,
    New = 2,
};

} // namespace tc

// Has to stand at global scope with the full name, after the enum is defined, so that
// qRegisterMetaType and QVariant accept the type.
Q_DECLARE_METATYPE(tc::SocksError)
Q_DECLARE_METATYPE(tc::TorVersionStatus)

// Turns asynchronous event replies (status 650) into typed signals.
class TorEvents : public QObject
{
    Q_OBJECT

public:
    // Each named event is a separate bit, so a set fits in one int: LogNotice | LogWarn | LogError
    // is 8 + 16 + 32 = 56. Unrecognized is 0 and adds nothing to a set.
    enum Event
    {
        Unrecognized = 0,
        Bandwidth = 1,
        LogDebug = 2,
        LogInfo = 4,
        LogNotice = 8,
        LogWarn = 16,
        LogError = 32,
        CircuitStatus = 64,
        StreamStatus = 128,
        // Follows 128 with 512, leaving 256 unused, so a value can't be derived from its position.
        NewDescriptor = 512,
        AddressMap = 1024,
        GeneralStatus = 2048,
        ClientStatus = 4096,
        ServerStatus = 8192,
    };

    explicit TorEvents(QObject *parent = nullptr);

    // Emits the signals of every event line of reply, in line order.
    void handleEvent(const ControlResponse &reply);

    // Wire names, matched exactly; "UNKNOWN" for a value not in the table.
    static QString eventName(Event event);
    // Gives Unrecognized for a name not in the table, including one in the wrong case such as
    // "bw".
    static Event eventFromName(const QString &name);

    // "ip:port"; a null address and port 0 unless both parts read.
    static QPair<QHostAddress, quint16> addressAndPort(const QString &text);

signals:
    void logMessage(tc::Severity level, QString msg);
    void bandwidthUpdate(quint64 bytesReceived, quint64 bytesSent);
    void streamStatusChanged(Stream stream);
    void circuitStatusChanged(Circuit circuit);
    // Check expires.isValid() before use: a mapping without a readable expiry arrives with an
    // invalid time.
    void addressMapped(QString from, QString to, QDateTime expires);
    void newDescriptors(QStringList ids);
    void circuitEstablished();
    void dangerousTorVersion(tc::TorVersionStatus reason, QString version, QStringList recommended);
    void bootstrapStatusChanged(BootstrapStatus status);
    void dangerousPort(quint16 port, bool rejected);
    void socksError(tc::SocksError error, QString destination);
    void bug(QString reason);
    void externalAddressChanged(QHostAddress ip, QString hostname);
    void clockSkewed(int skew, QString source);
    void dnsHijacked();
    void dnsUseless();
    void checkingOrPortReachability(QHostAddress ip, quint16 port);
    // Closes a check announced by checkingOrPortReachability; reachable is false when the check
    // failed.
    void orPortReachabilityFinished(QHostAddress ip, quint16 port, bool reachable);
    void checkingDirPortReachability(QHostAddress ip, quint16 port);
    void dirPortReachabilityFinished(QHostAddress ip, quint16 port, bool reachable);
    void serverDescriptorRejected(QHostAddress ip, quint16 port, QString reason);
    void serverDescriptorAccepted(QHostAddress ip, quint16 port);
    void serverDescriptorAccepted();

private:
    void handleBandwidth(const ResponseLine &line);
    void handleLog(const ResponseLine &line);
    void handleCircuit(const ResponseLine &line);
    void handleStream(const ResponseLine &line);
    void handleNewDescriptor(const ResponseLine &line);
    void handleAddressMap(const ResponseLine &line);
    void handleStatus(Event event, const ResponseLine &line);
    void handleGeneralStatus(tc::Severity severity, const QString &action, const QHash<QString, QString> &args);
    void handleClientStatus(tc::Severity severity, const QString &action, const QHash<QString, QString> &args);
    // Takes no severity, as none of the server signals carries one.
    void handleServerStatus(const QString &action, const QHash<QString, QString> &args);
};
