#include "common/platform/integritylabel.h"

bool setLowIntegrityLabel(qintptr nativeHandle)
{
    Q_UNUSED(nativeHandle);
    return true;
}
