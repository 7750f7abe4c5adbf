// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/wow64.h"

bool isWow64()
{
    return false;
}
