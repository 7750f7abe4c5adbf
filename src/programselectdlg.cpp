// SPDX-License-Identifier: GPL-3.0-or-later
#include "programselectdlg.h"
#include "ui_programselectdlg.h"

#include "appconfig.h"

#include "common/showmessage.h"
#include "common/writereport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
const char PathKey[] = "AddProgramPath";
} // namespace

ProgramSelectDlg::ProgramSelectDlg(QWidget *parent) : QDialog(parent), ui(new Ui::ProgramSelectDlg)
{
    ui->setupUi(this);
}

ProgramSelectDlg::~ProgramSelectDlg()
{
    delete ui;
}

void ProgramSelectDlg::on_browseBtn_clicked()
{
    QString &folder = AppConfig::appSettings.entry(QString::fromLatin1(PathKey));
    if (folder.isEmpty())
        folder = QDir::rootPath();
    const QString file =
        QFileDialog::getOpenFileName(this, QString(), folder, tr("Programs (*);;Exe Files (*.exe);;Any Files (*.*)"));
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    AppConfig::appSettings.entry(QString::fromLatin1(PathKey)) = info.absolutePath();
    saveAndReport(AppConfig::appSettings);
    ui->programEdit->setText(info.fileName());
    browsed = info.absoluteFilePath();
}

QString ProgramSelectDlg::programPath() const
{
    return !browsed.isEmpty() && QFileInfo(browsed).fileName() == name ? browsed : QString();
}

void ProgramSelectDlg::on_okBtn_clicked()
{
    const QString entered = ui->programEdit->text().trimmed();
    if (entered.isEmpty()) {
        // Returning without accept() keeps the dialog open for another try.
        showMessage(tr("Program name can not be empty."));
        return;
    }
    name = entered;
    accept();
}

void ProgramSelectDlg::on_cancelBtn_clicked()
{
    reject();
}
