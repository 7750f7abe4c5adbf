// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "torcontrol/circuit.h"
#include "torcontrol/stream.h"

// Which circuit each redirected program's streams currently ride. The module
// gives every listed program SOCKS credentials of its own, so tor keeps their
// streams on separate circuits; the STREAM events name the program in
// SOCKS_USERNAME and the circuit, the CIRC events say when a circuit is gone.
class ProgramChains
{
public:
    // The program a SOCKS user name of the module names: the module sends the
    // program's name as the user name (and the uid as the password); empty
    // for none.
    static QString programOf(const QString &socksUsername) { return socksUsername; }

    // A stream attached to a circuit (SENTCONNECT, REMAP, SUCCEEDED) makes it
    // its program's current circuit.
    void addStream(const Stream &stream);
    // A closed or failed circuit is no program's circuit any more.
    void addCircuit(const Circuit &circuit);
    void clear() { m_circuits.clear(); }

    // The current circuit of program (as the redirect service names it),
    // empty when none is known.
    CircuitId circuitOf(const QString &program) const;
    QStringList programs() const { return m_circuits.keys(); }

private:
    QHash<QString, CircuitId> m_circuits; // by program
};
