#include "torcontrol/severity.h"

namespace tc {

Severity severityFromString(const QString &word)
{
    static const struct
    {
        const char *word;
        Severity severity;
    } table[] = {{"ERR", Error}, {"WARN", Warn}, {"NOTICE", Notice}, {"INFO", Info}, {"DEBUG", Debug}};
    for (const auto &entry : table) {
        if (word.compare(QLatin1String(entry.word), Qt::CaseInsensitive) == 0)
            return entry.severity;
    }
    return Unrecognized;
}

} // namespace tc
