// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/integritylabel.h"

bool setLowIntegrityLabel(qintptr nativeHandle)
{
    Q_UNUSED(nativeHandle);
    return true;
}
