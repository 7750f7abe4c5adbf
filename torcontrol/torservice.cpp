// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/torservice.h"

#include "torcontrol/debugmessage.h"

namespace {
const int unknownState = 8;
}

TorService::TorService(QObject *parent) : QObject(parent)
{
    // No service manager to open here: manager stays null.
    loadServiceFunctions();
}

TorService::~TorService() = default;

bool TorService::isSupported()
{
    return false;
}

bool TorService::loadServiceFunctions()
{
    return isSupported();
}

bool TorService::isInstalled()
{
    // The support check short-circuits, so manager is not even read here.
    return loadServiceFunctions() && manager;
}

int TorService::status()
{
    return unknownState;
}

void TorService::start()
{
    if (!isInstalled()) {
        tc::error("Bug: We tried to start the Tor service, but it is not installed.");
        // Directly connected slots run before start() returns.
        emit startFailed(tr("The Tor service is not installed."));
        return;
    }
}
