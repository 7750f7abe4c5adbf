// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How far the program is on its way to an anonymous connection; the order
// matters (later states compare greater).
enum AnonymityState
{
    Quitting = 0,
    ShuttingDown = 1,
    NotRunning = 2,
    Starting = 3,
    TorStarted = 4,
    ControlConnected = 5,
    Authenticated = 6,
    Established = 7,
};
