// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

#include "torcontrol/bootstrapstatus.h"
#include "trafficreport.h"

// What the window shows for one state. Unchanged parts stay as they are.
struct StateView
{
    enum Switch
    {
        Unchanged,
        Off,
        On
    };

    bool changesWidgets = false; // false: only the state is stored
    QString statusText;          // empty: none
    Switch startBtn = Unchanged;
    Switch stopBtn = Unchanged;
    Switch changeBtn = Unchanged;
    Switch connectAction = Unchanged;
    QString connectActionText; // empty: unchanged
    QString picture;           // a plain picture path, scaled into anonymityPic
    QString linkedPicture;     // or a picture linked to the product page
    QString anonymityStatus;   // empty: unchanged
    int addressPage = -1;      // -1: unchanged
    int progress = -1;         // -1: unchanged
    QString trayIcon;          // empty: unchanged
};

// The decisions of the anonymity display, kept apart from the widgets.
class AnonymityView
{
public:
    // state: an AnonymityState. productUrl: where the "connected"
    // picture and word link to.
    static StateView forState(int state, const QString &productUrl);

    // The start sequence's own status lines and progress values.
    static QString connectingText();
    static QString authenticatingText();
    static QString establishedText();
    static constexpr int TorStartedProgress = 10;
    static constexpr int AuthenticatingProgress = 20;
    static constexpr int BootstrapOffset = 30;
    static constexpr int ProgressMaximum = 130;

    // Bootstrap report -> status text and progress bar value.
    // viaBridges: tor's first hop is a bridge, so its connection steps
    // name the bridge.
    static QString bootstrapText(const BootstrapStatus &bs, bool viaBridges = false);
    static int bootstrapProgress(const BootstrapStatus &bs);
    static QString phaseText(BootstrapStatus::Phase phase, const QString &summary);
    static QString reasonText(BootstrapStatus::Reason reason);
    // tor's steps to its first relay (tags conn to handshake_done, which the
    // phase table leaves to tor's summary), when that relay is a bridge.
    static QString bridgeStepText(int progress);
    // Until this progress, tor has not reached its bridge.
    static constexpr int BridgeReachedProgress = 10;
    // Said when no bridge answered for a while.
    static QString bridgeUnreachableText();

    // "CC address -> CC address -> CC address", first hop first. addressOf
    // gives an empty text for a relay we have no descriptor of: that hop is
    // left out. countryOf gives the code of an address (empty when unknown).
    static QString chainText(const QStringList &hopIds, const std::function<QString(const QString &)> &addressOf,
                             const std::function<QString(const QString &)> &countryOf);
    static QString chainTooltip(const QString &chain);
    static QString newIdentityTitle();
    static QString newIdentityMessage(const QString &chain);
    // The note when a renewal ends with the chain it began with.
    static QString sameChainText();

    // Rich text of a picture that links to url, sized to fit box.
    static QString linkedPicture(const QString &url, const QString &path, const QSize &box);

    // Traffic: a stored rate value is shown as eight times it, per second.
    static QString rateText(quint64 rateValue);
    // The five columns of a connection row: program, sent, received, rate,
    // detail; the detail ends with the program's chain when it has one.
    static QStringList connectionRow(const QString &program, const TrafficCounters &c,
                                     const QString &chain = QString());
    static QString programHeader(int rows);

    // Messages of the start, Change IP and Exit.
    static QString moduleFailedText();
    static QString notStartedText();
    static QString quitTitle();
    static QString quitText();

    // What the user reads when tor ends or a start cannot go on. lossText
    // adds that listed programs are blocked; cause empty: the plain report.
    static QString lossText(const QString &cause);
    static QString startFailedText(const QString &error);
    static QString connectFailedText(const QString &error);
    static QString authenticationFailedText(const QString &error);
    static QString controlClosedText();
    static QString controlPortTakenText();
    // A cause that tor's own log line names (a port taken); empty otherwise.
    static QString torLogCause(const QString &logLine);
};
