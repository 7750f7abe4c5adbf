// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/bootstrapstatus.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Watches a bootstrap for progress: when none comes for the stall time it
// says so (with tor's own reason when a warning named one) and says again
// when progress resumes.
class BootstrapStallWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *SettingKey = "bootstrapstallseconds";
    static constexpr int DefaultSeconds = 60;

    explicit BootstrapStallWatch(QObject *parent = nullptr);

    void setStallSeconds(int seconds);
    // tor's first hop is a bridge: the steps name it, and a stall before
    // tor reached it says that no bridge answers.
    void setViaBridges(bool on) { viaBridges = on; }
    int stallMs() const { return timer.interval(); }
    // A new bootstrap begins (no progress seen yet).
    void start();
    void stop();
    // Every bootstrap report; returns the text to show for it (the stall
    // text while stalled, otherwise the report's own).
    QString update(const BootstrapStatus &bs);
    bool isStalled() const { return stalled; }
    QString stallText() const;

    static QString stalledText(const QString &reason);

signals:
    void stallChanged(bool stalled, const QString &text);

private:
    void onTimeout();

    QTimer timer;
    int lastProgress = -1;
    bool stalled = false;
    bool viaBridges = false;
    QString reason;
};
