// The module-wide object counters.
#include "support/counters.h"

LONG gLiveObjectCount = 0;
LONG gLockCount = 0;
LONG gHandleObjectCount = 0;
