// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class VarStore;

// Bridges: unlisted entry relays, reached directly ("plain") or through a
// pluggable transport program. The stored settings, the check of the lines a
// user pastes, and the Tor options they give.
class BridgeSettings
{
public:
    enum Transport
    {
        Obfs4 = 0,
        Snowflake = 1,
        Plain = 2
    };

    // Where a transport's program is, empty when it is not installed. The
    // default looks on PATH, then in /usr/bin.
    using ProgramFinder = std::function<QString(const QString &program)>;
    static QString findProgram(const QString &program);

    // One line of the text box that is not blank or a comment.
    struct Line
    {
        int number = 0;  // 1-based, in the text as typed
        QString bridge;  // the line without "Bridge", blanks folded
        QString reason;  // empty: the line is good
        QString address; // "ip:port" as written
        QString fingerprint;
    };

    // "obfs4", "snowflake", "plain"; unknown names read as obfs4.
    static QString transportName(Transport t);
    static Transport transportFromName(const QString &name);
    // The Debian program and package a transport needs; empty for plain.
    static QString programName(Transport t);
    static QString packageName(Transport t);
    // "obfs4 bridges need the package obfs4proxy."
    static QString missingProgramText(Transport t);

    // Every non-blank line of text checked for transport t. A line may start
    // with "Bridge"; "#" starts a comment line.
    static QList<Line> check(const QString &text, Transport t);
    static Line checkLine(const QString &line, Transport t);
    // Why these lines cannot be used as a whole (none given, a program
    // missing), empty when they can. Reasons of single lines are not repeated.
    static QString problem(const QList<Line> &lines, Transport t, const ProgramFinder &finder = findProgram);
    // "Line 2: bad fingerprint" for every refused line, then problem().
    static QStringList reasons(const QString &text, Transport t, const ProgramFinder &finder = findProgram);

    // The address (without port) of the configured bridge with this
    // fingerprint ("$" and case do not matter), empty when none has it. A
    // bridge is in no consensus, so this is where its hop's address comes from.
    static QString addressOf(VarStore &settings, const QString &fingerprint);

    // The stored settings: useBridges, bridgeTransport, bridgeLines.
    static bool enabled(VarStore &settings);
    static Transport transport(VarStore &settings);
    static QString lines(VarStore &settings);
    static void store(VarStore &settings, bool enabled, Transport t, const QString &lines);

    // How long tor may take to reach a bridge before the window says that
    // none answers: 20 s, or half the bootstrap stall time when that is less.
    static int unreachableWaitMs(VarStore &settings);

    // UseBridges, Bridge and ClientTransportPlugin, always all three. The
    // Bridge value holds one good line per text line (the sender repeats the
    // option for each). Off: all three empty, back to tor's defaults.
    static void collectOptions(VarStore &settings, VarStore &options, const ProgramFinder &finder = findProgram);
};
