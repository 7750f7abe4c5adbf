// SPDX-License-Identifier: GPL-3.0-or-later
#include "programdlg.h"
#include "ui_programdlg.h"

#include "appconfig.h"
#include "programreach.h"
#include "programrules.h"
#include "programselectdlg.h"

#include "common/showmessage.h"
#include "common/utils.h"
#include "common/writereport.h"

#include <QBrush>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {
// Each Remove button refers to its row through this property.
const char RowProperty[] = "brindle-hushgate";
const char DefaultRulesPath[] = "data/config/default_rules.txt";
const int NoteRole = Qt::UserRole + 1;
} // namespace

ProgramDlg::ProgramDlg(QWidget *parent) : QDialog(parent), ui(new Ui::ProgramDlg)
{
    ui->setupUi(this);
    setWindowTitle(AppConfig::productTitle + tr(" Settings"));
    ui->programList->setColumnWidth(0, 350);
    ui->programList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const QString rules = AppConfig::rulesFilePath();
    if (!QFile::exists(rules))
        AppConfig::prepareRulesFile(QString::fromLatin1(DefaultRulesPath));
    loadList(rules);
}

ProgramDlg::~ProgramDlg()
{
    delete ui;
}

void ProgramDlg::loadList(const QString &path)
{
    // summary changes only here and in saveList(), so row edits do not show in it until they are
    // saved.
    ui->programList->clear();
    summary.clear();
    const QStringList names = ProgramRules::namesFromText(readTextFile(path));
    for (const QString &name : names) {
        addProgram(name);
        if (!summary.isEmpty())
            summary += QLatin1Char(',');
        summary += name;
    }
    syncChecksFromList();
    updateHeader();
}

QStringList ProgramDlg::programs() const
{
    QStringList names;
    for (int i = 0; i < ui->programList->topLevelItemCount(); ++i)
        names.append(ui->programList->topLevelItem(i)->text(0));
    return names;
}

bool ProgramDlg::containsProgram(const QString &name) const
{
    return ProgramRules::containsName(programs(), name);
}

bool ProgramDlg::addProgram(const QString &name, const QString &path)
{
    if (containsProgram(name))
        return false;
    auto *item = new QTreeWidgetItem(QStringList() << name);
    ui->programList->insertTopLevelItem(0, item);
    const QString located = ProgramReach::locate(path.isEmpty() ? name : path);
    if (!located.isEmpty())
        showNote(item, ProgramReach::note(ProgramReach::ofFile(located)));

    auto *remove = new QPushButton(tr("Remove"));
    remove->setFixedHeight(20);
    remove->setAutoDefault(false);
    remove->setProperty(RowProperty, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    connect(remove, &QPushButton::clicked, this, &ProgramDlg::OnRemoveBtn);
    ui->programList->setItemWidget(item, 1, remove);
    updateHeader();
    return true;
}

void ProgramDlg::showNote(QTreeWidgetItem *item, const QString &note)
{
    if (note.isEmpty())
        return;
    item->setData(0, NoteRole, note);
    item->setToolTip(0, note);
    // Drawn over the name cell, which keeps the bare name for the list but
    // paints it clear so the label's copy is the only one seen.
    item->setForeground(0, QBrush(Qt::transparent));
    auto *label = new QLabel(QStringLiteral("%1&nbsp;&nbsp;<span style=\"color:#b00000\">%2</span>")
                                 .arg(item->text(0).toHtmlEscaped(), note.toHtmlEscaped()));
    label->setObjectName(QStringLiteral("redirectNote"));
    label->setTextFormat(Qt::RichText);
    label->setToolTip(note);
    label->setContentsMargins(3, 0, 0, 0);
    ui->programList->setItemWidget(item, 0, label);
}

QString ProgramDlg::programNote(const QString &name) const
{
    for (int i = 0; i < ui->programList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ui->programList->topLevelItem(i);
        if (item->text(0).compare(name, Qt::CaseInsensitive) == 0)
            return item->data(0, NoteRole).toString();
    }
    return QString();
}

void ProgramDlg::removeProgram(const QString &name)
{
    // Runs backwards because taking a row out moves the later ones up; the taken item belongs to
    // the caller, hence the delete.
    for (int i = ui->programList->topLevelItemCount() - 1; i >= 0; --i) {
        if (ui->programList->topLevelItem(i)->text(0).compare(name, Qt::CaseInsensitive) == 0)
            delete ui->programList->takeTopLevelItem(i);
    }
    updateHeader();
}

QCheckBox *ProgramDlg::browserCheck(const QString &objectName) const
{
    return findChild<QCheckBox *>(objectName);
}

// Applies all the boxes, not just the clicked one. Each objectName in the browser table needs a
// matching box in the form.
void ProgramDlg::syncBrowsersToList()
{
    for (const ProgramRules::Browser &browser : ProgramRules::browsers()) {
        const QCheckBox *box = browserCheck(browser.objectName);
        for (const QString &exe : browser.executables) {
            if (box->isChecked())
                addProgram(exe);
            else
                removeProgram(exe);
        }
    }
}

// setChecked() does not emit clicked(), so the browser slots do not run and change the list in
// turn.
void ProgramDlg::syncChecksFromList()
{
    const QStringList names = programs();
    for (const ProgramRules::Browser &browser : ProgramRules::browsers())
        browserCheck(browser.objectName)->setChecked(false);
    for (const ProgramRules::Browser &browser : ProgramRules::browsers())
        browserCheck(browser.objectName)->setChecked(ProgramRules::hasBrowser(names, browser));
}

void ProgramDlg::saveList()
{
    syncBrowsersToList();
    saveAndReport(AppConfig::appSettings);
    const QStringList names = programs();
    summary = names.join(QLatin1Char(','));
    FileWriteResult written;
    writeTextFile(AppConfig::rulesFilePath(), ProgramRules::textFromNames(names), &written);
    reportWrite(AppConfig::rulesFilePath(), written);
}

void ProgramDlg::updateHeader()
{
    ui->programList->headerItem()->setText(0, tr("Name [%1]").arg(ui->programList->topLevelItemCount()));
}

void ProgramDlg::on_okBtn_clicked()
{
    saveList();
    accept();
}

void ProgramDlg::on_cancelBtn_clicked()
{
    reject();
}

void ProgramDlg::on_addBtn_clicked()
{
    ProgramSelectDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QString name = dlg.programName();
    if (name.isEmpty())
        return;
    if (containsProgram(name)) {
        showMessage(name + tr(" aready exists in program list"));
        return;
    }
    addProgram(name, dlg.programPath());
    syncChecksFromList();
}

void ProgramDlg::on_defaultBtn_clicked()
{
    // The rules file keeps its old content until OK is pressed.
    loadList(QString::fromLatin1(DefaultRulesPath));
}

void ProgramDlg::OnRemoveBtn()
{
    const QObject *button = sender();
    if (!button)
        return;
    auto *item = reinterpret_cast<QTreeWidgetItem *>(button->property(RowProperty).value<quintptr>());
    // The address is only compared with the current rows; if none matches, the index is -1 and
    // nothing is deleted.
    const int index = ui->programList->indexOfTopLevelItem(item);
    if (index >= 0)
        delete ui->programList->takeTopLevelItem(index);
    syncChecksFromList();
    updateHeader();
}

void ProgramDlg::on_ieCheck_clicked()
{
    syncBrowsersToList();
}

void ProgramDlg::on_chromeCheck_clicked()
{
    syncBrowsersToList();
}

void ProgramDlg::on_firefoxCheck_clicked()
{
    syncBrowsersToList();
}

void ProgramDlg::on_safariCheck_clicked()
{
    syncBrowsersToList();
}

void ProgramDlg::on_operaCheck_clicked()
{
    syncBrowsersToList();
}
