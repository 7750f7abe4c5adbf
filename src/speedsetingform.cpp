// SPDX-License-Identifier: GPL-3.0-or-later
#include "speedsetingform.h"
#include "ui_speedsetingform.h"

#include "appconfig.h"
#include "relayspeedfilter.h"

#include "common/showmessage.h"
#include "common/writereport.h"

#include <QDoubleValidator>
#include <QLineEdit>

SpeedSetingForm::SpeedSetingForm(QWidget *parent) : QWidget(parent), ui(new Ui::SpeedSetingForm)
{
    ui->setupUi(this);
    auto *validator = new QDoubleValidator(0, 100, 4, this);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    ui->speedBox->lineEdit()->setValidator(validator);
    // No completion from the items: typing "0" must not become "0.2".
    ui->speedBox->setCompleter(nullptr);
    const QString setting = AppConfig::appSettings.value(SpeedKey);
    ui->speedBox->setEditText(setting);
    ui->applyBtn->setEnabled(false);
}

SpeedSetingForm::~SpeedSetingForm()
{
    delete ui;
}

void SpeedSetingForm::on_speedBox_editTextChanged(const QString &text)
{
    if (AppConfig::appSettings.value(SpeedKey) != RelaySpeedFilter::normalised(text))
        ui->applyBtn->setEnabled(true);
}

void SpeedSetingForm::on_applyBtn_clicked()
{
    const QString text = ui->speedBox->currentText();
    if (AppConfig::appSettings.value(SpeedKey) == RelaySpeedFilter::normalised(text)) {
        showMessage(tr("Nothing to do."));
        return;
    }
    const QString setting = text.trimmed();
    AppConfig::appSettings.entry(SpeedKey) = setting;
    saveAndReport(AppConfig::appSettings);
    ui->applyBtn->setEnabled(false);
    hide();
    emit minSpeedApplied(setting);
}
