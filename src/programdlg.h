// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QTreeWidgetItem;

namespace Ui {
class ProgramDlg;
}

// The list of programs whose traffic is redirected, kept in the rules file,
// with the five browser boxes. Constructed hidden by the main window to read
// the list and to apply a browser box.
class ProgramDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ProgramDlg(QWidget *parent = nullptr);
    ~ProgramDlg() override;

    void loadList(const QString &path);
    bool containsProgram(const QString &name) const;
    // path: the executable the name was chosen from, if known; otherwise
    // the name is looked up on PATH to say whether it can be redirected.
    bool addProgram(const QString &name, const QString &path = QString());
    void removeProgram(const QString &name);
    void syncBrowsersToList();
    void syncChecksFromList();
    void saveList();

    // Names of the rows, top to bottom.
    QStringList programs() const;
    QString programSummary() const { return summary; }
    // The note shown next to a row whose program cannot be redirected.
    QString programNote(const QString &name) const;
    // The box with that object name (ieCheck, chromeCheck, ...), or null.
    QCheckBox *browserCheck(const QString &objectName) const;

private slots:
    void on_okBtn_clicked();
    void on_cancelBtn_clicked();
    void on_addBtn_clicked();
    void on_defaultBtn_clicked();
    void OnRemoveBtn();
    void on_ieCheck_clicked();
    void on_chromeCheck_clicked();
    void on_firefoxCheck_clicked();
    void on_safariCheck_clicked();
    void on_operaCheck_clicked();

private:
    void updateHeader();
    void showNote(QTreeWidgetItem *item, const QString &note);

    Ui::ProgramDlg *ui;
    QString summary;
};
