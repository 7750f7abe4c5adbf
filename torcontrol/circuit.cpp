// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/circuit.h"

#include "torcontrol/debugmessage.h"
#include "torcontrol/keywordtable.h"

Circuit::Circuit(const QString &text)
{
    // Skipping empty parts keeps the field positions right when several blanks stand in a row.
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return;
    if (!isValidId(pieces.at(0))) {
        tc::warn(QStringLiteral("Improperly formatted circuit: '%1'")).arg(text);
        return;
    }
    m_id = pieces.at(0);
    m_status = statusFromString(pieces.at(1));

    // Without a path (a circuit just launched) the third field is key=value.
    if (pieces.size() > 2 && pieces.at(2).startsWith(QLatin1Char('$'))) {
        // For "$AB~nick" the separator is at 3, giving the id "AB" without its dollar sign and the
        // name "nick". A hop without a name, or an empty one after a trailing comma, counts no
        // separator and makes the whole circuit invalid, though hops before it stay in the lists.
        for (const QString &hop : pieces.at(2).split(QLatin1Char(','))) {
            // "$fingerprint~nickname" or "$fingerprint=nickname": exactly one separator.
            int separator = -1;
            int count = 0;
            for (int i = 0; i < hop.size(); ++i) {
                if (hop.at(i) == QLatin1Char('=') || hop.at(i) == QLatin1Char('~')) {
                    separator = i;
                    ++count;
                }
            }
            if (count != 1) {
                tc::warn(QStringLiteral("Improperly formatted circuit: '%1'")).arg(text);
                return;
            }
            m_hopIds << hop.left(separator).mid(1);
            m_hopNames << hop.mid(separator + 1);
        }
    }
    m_valid = true;
}

// An unknown word gives Unrecognized and does not by itself make the circuit invalid.
Circuit::Status Circuit::statusFromString(const QString &word)
{
    static const tc::Keyword<Status> table[] = {
        {"LAUNCHED", Launched}, {"BUILT", Built}, {"EXTENDED", Extended}, {"FAILED", Failed}, {"CLOSED", Closed}};
    return tc::keywordValue(table, word, Unrecognized);
}

bool Circuit::isValidId(const QString &id)
{
    if (id.isEmpty() || id.size() > 16)
        return false;
    // Compares code units with explicit ranges because QChar's own letter and digit tests also
    // accept characters outside ASCII.
    for (const QChar c : id) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}
