// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_csplashwnd.h"

#include <QSplashScreen>

// The start-up splash, which is also the About window: the picture, the
// version, the home page, the copyright notice and the support address.
class CSplashWnd : public QSplashScreen, public Ui_splash
{
    Q_OBJECT

public:
    CSplashWnd(QWidget *parent = nullptr);
    ~CSplashWnd() override;
};
