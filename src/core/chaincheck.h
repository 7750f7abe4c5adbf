// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// After a change that excludes relays, waits for a chain built under the new
// settings: one seen after the change, with no relay the user excluded. None
// within the check time means none can be built.
class ChainCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *SettingKey = "chaincheckseconds";
    static constexpr int DefaultSeconds = 30;

    explicit ChainCheck(QObject *parent = nullptr);

    void setCheckSeconds(int seconds);
    // setting: the change in the user's words ("minimum relay speed 1 Mbit/sec").
    void start(const QString &setting);
    void stop() { timer.stop(); }
    bool isRunning() const { return timer.isActive(); }
    QString setting() const { return changed; }

    // A chain tor uses now; true when it ends a running check as passed.
    bool chainSeen(const QStringList &hopIds, const QStringList &excluded);
    // Whether a chain runs through a relay the user excluded.
    static bool usesExcluded(const QStringList &hopIds, const QStringList &excluded);
    static QString failedText(const QString &setting);

signals:
    void passed();
    void failed(const QString &text);

private:
    QTimer timer;
    QString changed;
};
