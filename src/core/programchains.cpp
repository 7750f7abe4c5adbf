// SPDX-License-Identifier: GPL-3.0-or-later
#include "programchains.h"

void ProgramChains::addStream(const Stream &stream)
{
    switch (stream.status()) {
    case Stream::SentConnect:
    case Stream::SentResolve:
    case Stream::Remap:
    case Stream::Succeeded:
        break;
    default:
        return;
    }
    const QString program = programOf(stream.socksUsername());
    if (program.isEmpty() || stream.circuitId().isEmpty() || stream.circuitId() == QLatin1String("0"))
        return;
    m_circuits.insert(program, stream.circuitId());
}

void ProgramChains::addCircuit(const Circuit &circuit)
{
    if (circuit.status() != Circuit::Closed && circuit.status() != Circuit::Failed)
        return;
    for (auto it = m_circuits.begin(); it != m_circuits.end();) {
        if (it.value() == circuit.id())
            it = m_circuits.erase(it);
        else
            ++it;
    }
}

CircuitId ProgramChains::circuitOf(const QString &program) const
{
    return m_circuits.value(program);
}
