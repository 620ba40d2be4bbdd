// The module-wide object counters. Plain integers: the host calls the module from
// one thread at a time.
#pragma once
#include "platform/win32.h"

// Extension objects, enumerators and function objects alive; decides DllCanUnloadNow.
extern LONG gLiveObjectCount;
// LockServer(TRUE) calls minus LockServer(FALSE) calls; may go negative.
extern LONG gLockCount;
// Auto-release handle objects alive; reported at unload, never delays it.
extern LONG gHandleObjectCount;
