// oleaut subset (filled in as the code needs it).
#pragma once
#include "win32shim/types.h"
