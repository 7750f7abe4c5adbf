// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/debugmessage.h"

#include <atomic>

namespace tc {

namespace {
std::atomic<DebugOutputHook> outputHook{nullptr};
}

DebugOutputHook setDebugOutputHook(DebugOutputHook hook)
{
    return outputHook.exchange(hook);
}

bool debugOutputEnabled()
{
    return outputHook.load() != nullptr;
}

DebugMessage::DebugMessage(int level, const QString &text) : m_record(new Record{level, text, 1}) {}

DebugMessage::DebugMessage(const DebugMessage &other) : m_record(other.m_record)
{
    ++m_record->copies;
}

DebugMessage &DebugMessage::operator=(const DebugMessage &other)
{
    if (m_record != other.m_record) {
        ++other.m_record->copies;
        // Letting go of the old record emits its message here if this was its last copy.
        release();
        m_record = other.m_record;
    }
    return *this;
}

DebugMessage::~DebugMessage()
{
    release();
}

void DebugMessage::release()
{
    if (--m_record->copies > 0)
        return;
    // Read at release, so the hook installed at that moment gets the message, not the one present
    // when it was created.
    const DebugOutputHook hook = outputHook.load();
    if (hook)
        hook(m_record->level, (QStringLiteral("torcontrol: ") + m_record->text).toLocal8Bit());
    delete m_record;
    m_record = nullptr;
}

DebugMessage DebugMessage::arg(const QString &value)
{
    m_record->text = m_record->text.arg(value);
    // The returned copy raises the count to 2; both temporaries die at the end of the full
    // expression, so the hook runs once.
    return *this;
}

DebugMessage DebugMessage::arg(int value)
{
    m_record->text = m_record->text.arg(value);
    return *this;
}

int DebugMessage::level() const
{
    return m_record->level;
}

QString DebugMessage::text() const
{
    return m_record->text;
}

int DebugMessage::copies() const
{
    return m_record->copies;
}

DebugMessage debug(const QString &text)
{
    return DebugMessage(0, text);
}

DebugMessage warn(const QString &text)
{
    return DebugMessage(1, text);
}

DebugMessage error(const QString &text)
{
    return DebugMessage(2, text);
}

} // namespace tc
