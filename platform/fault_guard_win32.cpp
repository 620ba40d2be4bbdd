// The fault guard on 32-bit Windows: an exception registration record of its own, pushed
// on the thread's chain (fs:[0]) for the length of the call. Faults that the called code
// handles itself never reach it; one that does resumes at the end of the call with the
// saved frame, and the records the called code had pushed are dropped with the chain
// reset to what it was.
#include "platform/fault_guard.h"

#if !defined(__i386__)
#error "the fault guard is written for 32-bit x86"
#endif

extern "C" {
// int thunk(const void* function, void* argument, void** result): 1 when returned, 0 when faulted.
int GuardedCallThunk(const void* function, void* argument, void** result) __asm__("tbx_guarded_call_thunk");
void GuardRecover() __asm__("tbx_guard_recover");
EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                           void* dispatcher) __asm__("tbx_guard_handler");
}

// Frame of the thunk, from its ebp down: saved ebp, then ebx, esi, edi (ebp - 4 to - 12),
// then the registration record (handler at ebp - 16, next record at ebp - 20).
__attribute__((naked)) int GuardedCallThunk(const void*, void*, void**) {
  __asm__(
      "  pushl %ebp\n"
      "  movl %esp, %ebp\n"
      "  pushl %ebx\n"
      "  pushl %esi\n"
      "  pushl %edi\n"
      "  pushl $tbx_guard_handler\n"
      "  pushl %fs:0\n"
      "  movl %esp, %fs:0\n"
      "  pushl 12(%ebp)\n"
      "  call *8(%ebp)\n"
      "  leal -20(%ebp), %esp\n"  // whatever the function popped
      "  movl 16(%ebp), %ecx\n"
      "  movl %eax, (%ecx)\n"
      "  movl $1, %eax\n"
      "tbx_guard_recover:\n"  // the handler resumes here with esp at the record and eax 0
      "  popl %fs:0\n"
      "  addl $4, %esp\n"
      "  popl %edi\n"
      "  popl %esi\n"
      "  popl %ebx\n"
      "  popl %ebp\n"
      "  ret\n");
}

namespace {

// ExceptionFlags of a record passed to the handlers while frames are unwound.
const DWORD kUnwinding = 0x2 | 0x4;
const DWORD kFrameBelowEbp = 20;
const DWORD kDirectionFlag = 0x400;

}  // namespace

extern "C" __attribute__((used)) EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame,
                                                                             CONTEXT* context, void*) {
  if (record->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
  const DWORD at = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(frame));
  context->Esp = at;
  context->Ebp = at + kFrameBelowEbp;
  context->Eip = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(&GuardRecover));
  context->Eax = 0;
  context->EFlags &= ~kDirectionFlag;
  return ExceptionContinueExecution;
}

bool GuardedCall(const void* function, void* argument, void** result) {
  return GuardedCallThunk(function, argument, result) != 0;
}
