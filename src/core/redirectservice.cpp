// SPDX-License-Identifier: GPL-3.0-or-later
#include "redirectservice.h"

#include "common/platform/detachedlaunch.h"
#include "common/platform/namedmutex.h"
#include "common/runtimelog.h"
#include "redirect/sharedlayout.h"

#include <QCoreApplication>
#include <QTimer>

RedirectService::RedirectService(const QString &program) : serviceProgram(program) {}

QStringList RedirectService::arguments()
{
    // The service expects these keys spelt exactly so. The last one lets it
    // notice when this process is killed, so that it blocks the listed
    // programs rather than leave them on a SOCKS port nobody owns.
    return {QStringLiteral("hide=1"),
            QStringLiteral("proxydataname=" CORVANE_CONFIG_BLOCK_NAME),
            QStringLiteral("svrruningname=" CORVANE_SERVICE_MUTEX_NAME),
            QStringLiteral("svrsatusname=" CORVANE_TRAFFIC_BLOCK_NAME),
            QStringLiteral("port=10111"),
            QStringLiteral("ownerpid=%1").arg(QCoreApplication::applicationPid())};
}

QString RedirectService::defaultProgram()
{
    return QCoreApplication::applicationDirPath() + "/corvanesvr";
}

RedirectService::Outcome RedirectService::ensure(QTimer *speedTimer)
{
    if (firstCall) {
        firstCall = false;
        if (speedTimer)
            speedTimer->start(1200);
    }
    if (NamedMutex(CORVANE_SERVICE_MUTEX_NAME).exists())
        return Running;
    RuntimeLog("StartServer start hushgatesvrrun ");
    return launchDetached(serviceProgram, arguments()) ? Launched : LaunchFailed;
}

RedirectService::Outcome ensureRedirectService(QTimer *speedTimer)
{
    static RedirectService service(RedirectService::defaultProgram());
    return service.ensure(speedTimer);
}
