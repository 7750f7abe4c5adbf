// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace Ui {
class SpeedSetingForm;
}

// The minimum relay speed window opened from the Home page.
class SpeedSetingForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *SpeedKey = "minispeed";

    explicit SpeedSetingForm(QWidget *parent = nullptr);
    ~SpeedSetingForm() override;

signals:
    // A new minimum, saved; the window shows it and filters relays with it.
    void minSpeedApplied(const QString &setting);

private slots:
    void on_applyBtn_clicked();
    void on_speedBox_editTextChanged(const QString &text);

private:
    Ui::SpeedSetingForm *ui;
};
