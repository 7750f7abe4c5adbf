#include "common/platform/wow64.h"

bool isWow64()
{
    return false;
}
