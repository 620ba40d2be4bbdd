// A contained call of code the module does not own (a method of an object named from
// outside): a processor fault in it ends the call instead of the process.
#pragma once
#include "platform/win32.h"

// Calls function with argument as its only argument, in the convention of interface
// methods (STDMETHODCALLTYPE), under a fault guard. True, with *result set to what it
// returned in the accumulator, when it returned; false when a fault (an access
// violation, an illegal or privileged instruction, a breakpoint, a division fault,
// abort(); on Windows any exception that nothing inside the call handled) ended it
// there.
//
// The stack pointer and the registers the caller keeps are restored from a saved copy
// when the call returns, so a function that pops another number of arguments leaves the
// caller's frame as it was; a function that reads more arguments than the one finds
// zeros (in the argument registers; on 32-bit Windows on the stack and in ecx, where a
// thiscall method looks for its object, with its frame pointer in a zone of zeros, so
// that code entered in the middle of a function cannot reach the caller's frame). After a fault nothing of the call's own frames runs again:
// whatever it took (a lock of a global block, say) must be noted where the caller finds
// it, so that the caller can give it back. Guards nest: a fault goes to the innermost.
// One thread at a time; a fault in another thread goes to the handler that was there
// before.
bool GuardedCall(const void* function, void* argument, void** result);
