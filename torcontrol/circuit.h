// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

using CircuitId = QString;

// One circuit as a circuit-status line reports it.
class Circuit
{
public:
    enum Status
    {
        Unrecognized = 0,
        Launched = 1,
        Built = 2,
        Extended = 3,
        Failed = 4,
        Closed = 5,
    };

    Circuit() = default;
    // text: the line after its leading keyword, e.g.
    // "5 BUILT $FP~nick,$FP~nick,$FP~nick BUILD_FLAGS=... PURPOSE=..."
    explicit Circuit(const QString &text);

    CircuitId id() const { return m_id; }
    Status status() const { return m_status; }
    QStringList hopNames() const { return m_hopNames; }
    QStringList hopIds() const { return m_hopIds; }
    bool isValid() const { return m_valid; }

    static Status statusFromString(const QString &word);
    // 1 to 16 ASCII letters or digits; serves stream identifiers too.
    static bool isValidId(const QString &id);

private:
    CircuitId m_id;
    Status m_status = Unrecognized;
    QStringList m_hopNames;
    QStringList m_hopIds;
    bool m_valid = false;
};

Q_DECLARE_METATYPE(Circuit)
