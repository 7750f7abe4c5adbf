#include "csplashwnd.h"

CSplashWnd::CSplashWnd(QWidget *parent) : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint)
{
    if (parent)
        setParent(parent, windowFlags());
}

CSplashWnd::~CSplashWnd() = default;
