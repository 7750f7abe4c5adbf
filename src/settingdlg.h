// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace Ui {
class SettingDlg;
}

// Autostart, the upstream proxy for Tor, bridges and the repair of the
// redirection module. The main window sends the options after it was accepted.
class SettingDlg : public QDialog
{
    Q_OBJECT

public:
    explicit SettingDlg(QWidget *parent = nullptr);
    ~SettingDlg() override;

private slots:
    void on_okBtn_clicked();
    void on_cancelBtn_clicked();
    void on_repairinstallBtn_clicked();
    void on_proxySupport_toggled(bool checked);
    void on_useBridges_toggled(bool checked);
    void showBridgeReasons();

private:
    // Why the bridge settings cannot be stored, empty when they can.
    QStringList bridgeReasons() const;

    Ui::SettingDlg *ui;
};
