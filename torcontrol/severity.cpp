// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/severity.h"

#include "torcontrol/keywordtable.h"

namespace tc {

Severity severityFromString(const QString &word)
{
    static const Keyword<Severity> table[] = {
        {"ERR", Error}, {"WARN", Warn}, {"NOTICE", Notice}, {"INFO", Info}, {"DEBUG", Debug}};
    return keywordValue(table, word, Unrecognized);
}

} // namespace tc
