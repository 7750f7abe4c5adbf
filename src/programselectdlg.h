// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace Ui {
class ProgramSelectDlg;
}

// Asks for the executable file name of one program to redirect.
class ProgramSelectDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ProgramSelectDlg(QWidget *parent = nullptr);
    ~ProgramSelectDlg() override;

    // The trimmed name, once accepted.
    QString programName() const { return name; }
    // The file browsed for, while the accepted name is still its name.
    QString programPath() const;

private slots:
    void on_browseBtn_clicked();
    void on_okBtn_clicked();
    void on_cancelBtn_clicked();

private:
    Ui::ProgramSelectDlg *ui;
    QString name;
    QString browsed;
};
