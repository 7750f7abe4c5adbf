// SPDX-License-Identifier: GPL-3.0-or-later
#include "csplashwnd.h"

#include "appconfig.h"
#include "common/utils.h"

#include <QPixmap>

// One paragraph of the splash's small print.
static QString paragraph(const QString &body)
{
    return QStringLiteral("<html><head/><body><p style=\"margin:0px; font-size:13px; font-weight:400; "
                          "font-style:normal;\">%1</p></body></html>")
        .arg(body);
}

static QString link(const QString &target, const QString &text)
{
    return QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%2</span></a>")
        .arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

CSplashWnd::CSplashWnd(QWidget *parent) : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint)
{
    // The base constructor got no parent, and setParent() without the flags would turn the splash
    // into a child widget inside the parent.
    if (parent)
        setParent(parent, windowFlags());
    setupUi(this);
    QPixmap picture;
    if (picture.load(QStringLiteral("data/images/splash.png")))
        setPixmap(picture);

    labelTitel->hide();
    homeLabel->linkText = AppConfig::homeUrl;

    versionLabel->setText(applicationVersion());
    versionLabel->move(374, 204);

    homeLabel->setText(paragraph(tr("Home Page:") + " " + link(AppConfig::homeUrl, AppConfig::homeUrl)));
    QString company = AppConfig::companyName;
    // The sentence goes on after the name, and a name ending in "Inc." keeps its single dot.
    if (!company.endsWith('.'))
        company += '.';
    labelCopyright->setText(
        paragraph(tr("Copyright &copy; 2015-2026 %1 All rights reserved.").arg(company.toHtmlEscaped())));
    labelEmail->setText(paragraph(tr("Email: ") + link("mailto:" + AppConfig::supportEmail, AppConfig::supportEmail)));
}

CSplashWnd::~CSplashWnd() = default;
