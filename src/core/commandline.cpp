// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "common/platform/versioninfo.h"

#include <QCoreApplication>

#include <iterator>

namespace {

// The toolkit's own options (QGuiApplication, QApplication, the xcb
// platform): those in the first list take a value, as the next argument or
// after "=".
const char *const ValueOptions[] = {"platform",     "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
                                    "qwindowicon",  "qwindowtitle",       "session",       "display", "geometry",
                                    "style",        "stylesheet",         "title",         "name",    "visual",
                                    "qmljsdebugger"};
const char *const FlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};

bool listed(const char *const *begin, const char *const *end, const QString &name)
{
    for (auto it = begin; it != end; ++it) {
        if (name == QLatin1String(*it))
            return true;
    }
    return false;
}

} // namespace

QString CommandLine::helpText()
{
    return QCoreApplication::translate(
        "CommandLine", "Usage: corvane-proxy-chain [option]\n"
                       "Sends chosen programs through a three-relay Tor chain. Without an option it opens "
                       "its window.\n"
                       "\n"
                       "  -h, --help     show this help and exit\n"
                       "  -v, --version  show the version and exit\n"
                       "\n"
                       "The toolkit's standard options (-platform, -style, -display and the others) are "
                       "accepted too.\n");
}

QString CommandLine::versionText()
{
    const QString version = applicationVersion();
    return QStringLiteral("Corvane Proxy Chain %1\n").arg(version.isEmpty() ? QStringLiteral("unknown") : version);
}

QString CommandLine::usageText()
{
    return QCoreApplication::translate("CommandLine", "Usage: corvane-proxy-chain [--help | --version]\n");
}

CommandLine CommandLine::failure(const QString &problem)
{
    CommandLine result;
    result.m_action = UsageError;
    result.m_text = problem + usageText();
    return result;
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine result;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help") || arg == QLatin1String("-help")) {
            result.m_action = ShowHelp;
            result.m_text = helpText();
            return result;
        }
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
            result.m_action = ShowVersion;
            result.m_text = versionText();
            return result;
        }
        // The toolkit accepts its options with one dash or two.
        QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : arg.startsWith('-') ? arg.mid(1) : QString();
        const int eq = name.indexOf('=');
        const bool inlineValue = eq > 0;
        if (inlineValue)
            name.truncate(eq);
        if (!name.isEmpty() && listed(std::begin(ValueOptions), std::end(ValueOptions), name)) {
            if (!inlineValue && ++i >= arguments.size())
                return failure(
                    QCoreApplication::translate("CommandLine", "corvane-proxy-chain: %1 needs a value\n").arg(arg));
            continue;
        }
        if (!name.isEmpty() && !inlineValue && listed(std::begin(FlagOptions), std::end(FlagOptions), name))
            continue;
        return failure(
            QCoreApplication::translate("CommandLine", "corvane-proxy-chain: unknown argument \"%1\"\n").arg(arg));
    }
    return result;
}
