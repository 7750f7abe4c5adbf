// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/bootstrapstatus.h"
#include "torcontrol/circuit.h"
#include "torcontrol/controlrequest.h"
#include "torcontrol/controlresponse.h"
#include "torcontrol/relaydescriptor.h"
#include "torcontrol/relaystatus.h"
#include "torcontrol/severity.h"
#include "torcontrol/stream.h"
#include "torcontrol/torevents.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Forward declarations are enough because these classes appear below only as pointers; code that
// calls into them needs their full headers.
class ControlConnection;
class TorProcess;
class TorService;

// The one object through which the program works with the Tor daemon:
// starts and stops it, connects and authenticates, and offers one blocking
// call per control command. Every event TorEvents parses comes out of here
// as a signal of the same name.
class TorControl : public QObject
{
    Q_OBJECT

public:
    // Plain ordinals, not bits, so values must not be or-ed: Shutdown | Halt is 1 | 4 = 5, which
    // is NewNym.
    enum TorSignal
    {
        Reload = 0,
        Shutdown = 1,
        Dump = 2,
        Debug = 3,
        Halt = 4,
        NewNym = 5
    };

    explicit TorControl(int method = 0, QObject *parent = nullptr);
    ~TorControl() override;

    static QString signalName(TorSignal sig);

    void start(const QString &tor, const QStringList &args);
    bool stop(QString *errmsg = nullptr);
    bool isRunning();

    void connect(const QHostAddress &address, quint16 port);
    // The port of the last connect().
    quint16 controlPort() const { return m_controlPort; }
    bool isConnected();
    // Deadline of every command's reply (ms); see ControlConnection.
    void setControlTimeout(int ms);
    void setKeepsCallerResponsive(bool on);
    ControlConnection *connection() const { return m_connection; }
    // How long a daemon that was told to halt may take before it is killed.
    static const int haltGraceMs = 1000;
    bool authenticate(const QString &password, QString *errmsg = nullptr);
    bool authenticate(const QByteArray &cookie, QString *errmsg = nullptr);
    // SAFECOOKIE: the port must prove it knows the cookie (its server hash)
    // before the cookie's proof goes out. A port that does not offer it, or
    // whose proof is wrong, gets nothing more; authenticationFailed says why.
    bool authenticateSafeCookie(const QByteArray &cookie, QString *errmsg = nullptr);
    // The two hashes of the SAFECOOKIE exchange.
    static QByteArray safeCookieServerHash(const QByteArray &cookie, const QByteArray &clientNonce,
                                           const QByteArray &serverNonce);
    static QByteArray safeCookieClientHash(const QByteArray &cookie, const QByteArray &clientNonce,
                                           const QByteArray &serverNonce);
    // Whether our own daemon process runs (a service or foreign daemon aside).
    bool isProcessRunning();
    // Drops an established control connection without a word to the other end.
    void closeConnection();
    // Asks our daemon process to end at once, without the control port.
    void terminateProcess();

    QString torVersion() const { return m_torVersion; }
    int eventMask() const { return m_eventMask; }

    bool useFeature(const QString &feature, QString *errmsg = nullptr);
    bool signal(TorSignal sig, QString *errmsg = nullptr);
    bool setEvents(QString *errmsg = nullptr);
    // To pass errmsg, spell out both flags first. A pointer converts to bool, so setEvent(e, &err)
    // compiles with the pointer taken as add.
    bool setEvent(TorEvents::Event e, bool add = true, bool set = true, QString *errmsg = nullptr);
    // A QMultiHash lets one key carry several values in a single call.
    bool setConf(const QMultiHash<QString, QString> &map, QString *errmsg = nullptr);
    bool setConf(const QString &key, const QString &value, QString *errmsg = nullptr);
    bool saveConf(QString *errmsg = nullptr);
    bool takeOwnership(QString *errmsg = nullptr);

    bool getInfo(QHash<QString, QString> &map, QString *errmsg = nullptr);
    bool getInfo(const QString &key, QString &value, QString *errmsg = nullptr);
    QVariantMap getInfo(const QStringList &keys, QString *errmsg = nullptr);
    // One character separates this from the bool form: getInfo(key, text) fills text with the
    // value, while getInfo(key, &text) lands here and treats text as the error message.
    QVariant getInfo(const QString &key, QString *errmsg = nullptr);

    bool getConf(QHash<QString, QStringList> &map, QString *errmsg = nullptr);
    bool getConf(const QString &key, QStringList &values, QString *errmsg = nullptr);
    bool getConf(const QString &key, QString &value, QString *errmsg = nullptr);

    // An empty list by itself can't tell "no entries" from a failed query, hence the errmsg
    // argument.
    QList<RelayStatus> getNetworkStatus(QString *errmsg = nullptr);
    QList<Circuit> getCircuits(QString *errmsg = nullptr);
    bool useMicrodescriptors(QString *errmsg = nullptr);
    QStringList getRelayDescriptorText(const QString &id, QString *errmsg = nullptr);
    RelayDescriptor getRelayDescriptor(const QString &id, QString *errmsg = nullptr);

    // The reply parsers of the query forms, on their own.
    static void parseInfoHash(const ControlResponse &reply, QHash<QString, QString> &map);
    // A QVariantMap iterates in key order, not reply order; a caller that needs the reply's order
    // can't recover it from the map.
    static void parseInfoList(const ControlResponse &reply, QVariantMap &map);
    static void parseConf(const ControlResponse &reply, QHash<QString, QStringList> &map);
    static QList<RelayStatus> parseNetworkStatus(const QStringList &lines);

public slots:
    bool closeCircuit(const CircuitId &circId, bool ifUnused = false, QString *errmsg = nullptr);
    bool closeStream(const StreamId &streamId, QString *errmsg = nullptr);

signals:
    void started();
    void startFailed(const QString &errmsg);
    void stopped(int exitCode, QProcess::ExitStatus exitStatus);
    void stopped();
    void connected();
    void connectFailed(const QString &errmsg);
    void disconnected();
    // The control link broke (no answer in time, oversized data, closed
    // mid-reply); the reason in words.
    void controlLinkFailed(const QString &reason);
    void authenticated();
    void authenticationFailed(const QString &errmsg);

    // These take const references where TorEvents passes values; Qt treats both as the same
    // signature when matching signals.
    void logMessage(tc::Severity level, const QString &msg);
    void bandwidthUpdate(quint64 bytesReceived, quint64 bytesSent);
    void streamStatusChanged(const Stream &stream);
    void circuitStatusChanged(const Circuit &circuit);
    void addressMapped(const QString &from, const QString &to, const QDateTime &expires);
    void newDescriptors(const QStringList &ids);
    void circuitEstablished();
    void dangerousTorVersion(tc::TorVersionStatus reason, const QString &version, const QStringList &recommended);
    void bootstrapStatusChanged(const BootstrapStatus &status);
    void dangerousPort(quint16 port, bool rejected);
    void socksError(tc::SocksError error, const QString &destination);
    void externalAddressChanged(const QHostAddress &ip, const QString &hostname);
    void clockSkewed(int skew, const QString &source);
    void bug(const QString &reason);
    void dnsHijacked();
    void dnsUseless();
    void checkingOrPortReachability(const QHostAddress &ip, quint16 port);
    void orPortReachabilityFinished(const QHostAddress &ip, quint16 port, bool reachable);
    void checkingDirPortReachability(const QHostAddress &ip, quint16 port);
    void dirPortReachabilityFinished(const QHostAddress &ip, quint16 port, bool reachable);
    void serverDescriptorRejected(const QHostAddress &ip, quint16 port, const QString &reason);
    void serverDescriptorAccepted(const QHostAddress &ip, quint16 port);
    void serverDescriptorAccepted();

private slots:
    void onStopped(int exitCode, QProcess::ExitStatus exitStatus);
    void getBootstrapPhase();
    void onDisconnected();
    // Takes the severity as text, the form in which TorProcess cuts it out of a console line,
    // whereas logMessage carries a tc::Severity.
    void onLogStdout(const QString &severity, const QString &message);
    void onAuthenticated();

public:
    // One raw command and its reply (the Debug page's command line).
    bool send(const ControlRequest &cmd, ControlResponse &reply, QString *errmsg = nullptr);

private:
    bool send(const ControlRequest &cmd, QString *errmsg = nullptr);
    bool sendAuthenticate(const QString &argument, QString *errmsg);
    bool failAuthentication(const QString &reason, QString *errmsg);

    ControlConnection *m_connection;
    TorProcess *m_process;
    TorEvents *m_events;
    int m_eventMask = 0;
    quint16 m_controlPort = 0;
    QString m_torVersion;
    int m_method;
    TorService *m_service;
};
