#pragma once

#include <QSplashScreen>

class CSplashWnd : public QSplashScreen
{
    Q_OBJECT

public:
    CSplashWnd(QWidget *parent = nullptr);
    ~CSplashWnd() override;
};
