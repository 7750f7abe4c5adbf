// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingdlg.h"
#include "ui_settingdlg.h"

#include "appconfig.h"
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
}

SettingDlg::~SettingDlg()
{
    delete ui;
}

void SettingDlg::on_okBtn_clicked()
{
    VarStore &settings = AppConfig::appSettings;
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
    if (isRedirectModuleInstalled())
        showMessage(tr("Install Corvane Proxy Chain Service Success."));
    else
        showMessage(tr("Install LSP module failed, please login as administrator and try again."));
}

void SettingDlg::on_proxySupport_toggled(bool) {}
