// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// The requests to end the program that come from outside the window: the
// termination signals (TERM, INT, HUP, as at logout or Ctrl+C) arrive as
// exitRequested() on the event loop, and a last hook runs when the process
// ends without returning to it (the display connection lost).
class ExitSignals : public QObject
{
    Q_OBJECT

public:
    // One per process; false when the signals could not be taken over.
    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;
    bool isActive() const { return notifier != nullptr; }

    // Runs hook (async-unsafe work is allowed: it runs from exit()) when the
    // process ends through exit() while the hook is set. Null clears it.
    static void setLastHook(void (*hook)());

signals:
    void exitRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *notifier = nullptr;
};
