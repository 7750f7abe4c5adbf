#include "torcontrol/circuit.h"

#include "torcontrol/debugmessage.h"
#include "torcontrol/keywordtable.h"

#include <QRegularExpression>

Circuit::Circuit(const QString &text)
{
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
        static const QRegularExpression separator(QStringLiteral("[=~]"));
        for (const QString &hop : pieces.at(2).split(QLatin1Char(','))) {
            const QStringList parts = hop.split(separator);
            if (parts.size() != 2) {
                tc::warn(QStringLiteral("Improperly formatted circuit: '%1'")).arg(text);
                return;
            }
            m_hopIds << parts.at(0).mid(1);
            m_hopNames << parts.at(1);
        }
    }
    m_valid = true;
}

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
    for (const QChar c : id) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}
