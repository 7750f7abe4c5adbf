// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingdlg.h"
#include "ui_settingdlg.h"

#include "appconfig.h"
#include "bridgesettings.h"
#include "proxysettings.h"
#include "redirectmode.h"

#include "common/platform/autostart.h"
#include "common/platform/redirectmodule.h"
#include "common/showmessage.h"
#include "common/writereport.h"

SettingDlg::SettingDlg(QWidget *parent) : QDialog(parent), ui(new Ui::SettingDlg)
{
    ui->setupUi(this);
    ui->tabWidget->setCurrentIndex(0);
    VarStore &settings = AppConfig::appSettings;

    ui->autostartBox->setChecked(isAutostartEnabled(AppConfig::productTitle));
    ui->blockBox->setChecked(settings.entry(QLatin1String(RedirectMode::BlockSettingKey)).toInt() != 0);
    ui->proxyType->addItems({tr("Socks5"), tr("Socks4"), tr("HTTP/HTTPS")});
    ui->proxySupport->setChecked(settings.entry(QStringLiteral("proxySupport")).toInt() != 0);
    const int type = settings.entry(QStringLiteral("proxyType")).toInt();
    ui->proxyType->setCurrentIndex(type >= 0 && type < ui->proxyType->count() ? type : -1);
    ui->proxyHostName->setText(settings.entry(QStringLiteral("proxyHostName")));
    ui->proxyUserName->setText(settings.entry(QStringLiteral("proxyUserName")));
    ui->proxyPassword->setText(ProxySettings::password(settings));
    ui->proxyPort->setValue(settings.entry(QStringLiteral("proxyPort")).toInt());

    for (const BridgeSettings::Transport t : {BridgeSettings::Obfs4, BridgeSettings::Snowflake, BridgeSettings::Plain})
        ui->bridgeTransport->addItem(t == BridgeSettings::Plain ? tr("plain") : BridgeSettings::transportName(t), t);
    ui->bridgeLines->setPlaceholderText(tr("obfs4 1.2.3.4:443 FINGERPRINT cert=... iat-mode=0"));
    ui->useBridges->setChecked(BridgeSettings::enabled(settings));
    ui->bridgeTransport->setCurrentIndex(ui->bridgeTransport->findData(BridgeSettings::transport(settings)));
    ui->bridgeLines->setPlainText(BridgeSettings::lines(settings));
    on_useBridges_toggled(ui->useBridges->isChecked());
    connect(ui->bridgeLines, &QPlainTextEdit::textChanged, this, &SettingDlg::showBridgeReasons);
    connect(ui->bridgeTransport, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingDlg::showBridgeReasons);
    showBridgeReasons();
}

QStringList SettingDlg::bridgeReasons() const
{
    const auto t = BridgeSettings::Transport(ui->bridgeTransport->currentData().toInt());
    return BridgeSettings::reasons(ui->bridgeLines->toPlainText(), t);
}

void SettingDlg::showBridgeReasons()
{
    const QStringList reasons = bridgeReasons();
    if (reasons.isEmpty()) {
        ui->bridgeStatus->setStyleSheet(QString());
        ui->bridgeStatus->setText(tr("The bridge lines are good."));
    } else {
        ui->bridgeStatus->setStyleSheet(QStringLiteral("color: #b00020;"));
        ui->bridgeStatus->setText(reasons.join(QLatin1Char('\n')));
    }
}

void SettingDlg::on_useBridges_toggled(bool checked)
{
    ui->bridgeTransport->setEnabled(checked);
    ui->bridgeLines->setEnabled(checked);
}

SettingDlg::~SettingDlg()
{
    delete ui;
}

void SettingDlg::on_okBtn_clicked()
{
    VarStore &settings = AppConfig::appSettings;
    const QStringList reasons = bridgeReasons();
    if (ui->useBridges->isChecked() && !reasons.isEmpty()) {
        // Bridges on with lines tor cannot use would leave tor offline.
        ui->tabWidget->setCurrentWidget(ui->bridgesTab);
        showMessage(tr("The bridges cannot be used:\n%1").arg(reasons.join(QLatin1Char('\n'))));
        return;
    }
    settings.entry(QStringLiteral("proxySupport")) =
        ui->proxySupport->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    settings.entry(QStringLiteral("proxyType")) = QString::number(ui->proxyType->currentIndex());
    settings.entry(QStringLiteral("proxyPort")) = QString::number(ui->proxyPort->value());
    settings.entry(QStringLiteral("proxyHostName")) = ui->proxyHostName->text();
    settings.entry(QStringLiteral("proxyUserName")) = ui->proxyUserName->text();
    settings.entry(QLatin1String(RedirectMode::BlockSettingKey)) =
        ui->blockBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    QString error;
    if (!ProxySettings::setPassword(settings, ui->proxyPassword->text(), &error)) {
        // Never fall back to the clear text: keep the dialog open instead.
        showMessage(tr("The proxy password could not be stored: %1").arg(error));
        return;
    }
    BridgeSettings::store(settings, ui->useBridges->isChecked(),
                          BridgeSettings::Transport(ui->bridgeTransport->currentData().toInt()),
                          ui->bridgeLines->toPlainText());
    saveAndReport(settings);

    FileWriteResult autostart;
    const QString entry = autostartEntryPath(AppConfig::productTitle);
    if (ui->autostartBox->isChecked() ? !enableAutostart(AppConfig::productTitle, QString(), &autostart)
                                      : !disableAutostart(AppConfig::productTitle, &autostart))
        reportWrite(entry, autostart);
    accept();
}

void SettingDlg::on_cancelBtn_clicked()
{
    reject();
}

void SettingDlg::on_repairinstallBtn_clicked()
{
    runInstallScripts();
    // Success is judged by checking for the module again, not by a result of the scripts.
    if (isRedirectModuleInstalled())
        showMessage(tr("Install Corvane Proxy Chain Service Success."));
    else
        showMessage(tr("Install LSP module failed, please login as administrator and try again."));
}

void SettingDlg::on_proxySupport_toggled(bool) {}
