// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace tc {

// Receives every finished diagnostic message: level 0 debug, 1 warning,
// 2 error; the text is prefixed with "torcontrol: " and in the local 8-bit
// encoding.
using DebugOutputHook = void (*)(int level, const QByteArray &text);

// Installs hook (nullptr: discard, the default) and returns the previous one.
DebugOutputHook setDebugOutputHook(DebugOutputHook hook);
// Whether a hook takes the messages: without one, a caller may skip making a
// costly text (a reply of megabytes) that nobody reads.
bool debugOutputEnabled();

// The library's diagnostic message. Copies share one record; the message
// leaves through the hook when the last copy goes, so it is built and
// filled in one expression: tc::error("Tor process error: %1").arg(text);
class DebugMessage
{
public:
    DebugMessage(int level, const QString &text);
    DebugMessage(const DebugMessage &other);
    DebugMessage &operator=(const DebugMessage &other);
    virtual ~DebugMessage();

    DebugMessage arg(const QString &value);
    DebugMessage arg(int value);

    int level() const;
    QString text() const;
    int copies() const;

private:
    struct Record
    {
        int level;
        QString text;
        int copies;
    };
    void release();

    Record *m_record;
};

DebugMessage debug(const QString &text);
DebugMessage warn(const QString &text);
DebugMessage error(const QString &text);

} // namespace tc
