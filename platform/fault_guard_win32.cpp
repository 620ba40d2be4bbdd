// The fault guard on 32-bit Windows: an exception registration record of its own, pushed
// on the thread's chain (fs:[0]) for the length of the call, and abort() of the C run
// time turned into an exception meanwhile. Faults that the called code
// handles itself never reach it; one that does resumes at the end of the call with the
// saved frame, and the records the called code had pushed are dropped with the chain
// reset to what it was.
#include "platform/fault_guard.h"

#include <signal.h>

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
// then the registration record (handler at ebp - 16, next record at ebp - 20), then a
// zone of zeros in whose middle the function finds its frame pointer. Code entered in
// the middle of a function (a slot that leads to the case of a switch, say) works on
// that frame pointer: its locals, its epilogue and its return land in the zone, never
// in the thunk's frame, and a return to one of its zeros faults. After the call the
// frame is found again through the record at fs:[0], which a function that returns has
// left as it found it.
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
      "  movl 8(%ebp), %edx\n"
      "  movl 12(%ebp), %esi\n"
      "  movl $1024, %ecx\n"  // 4 KiB of zeros, pushed a word at a time so that the
      "1:\n"                  // stack grows page by page through its guard page
      "  pushl $0\n"
      "  loop 1b\n"
      "  leal 2048(%esp), %ebp\n"
      "  pushl %esi\n"  // the one argument; the zone's zeros follow it for any further one
      "  xorl %ecx, %ecx\n"  // no object where a thiscall method looks for one, and no
      "  xorl %eax, %eax\n"  // pointer of the module in any register
      "  xorl %ebx, %ebx\n"
      "  xorl %esi, %esi\n"
      "  xorl %edi, %edi\n"
      "  call *%edx\n"
      "  movl %fs:0, %esp\n"  // whatever the function popped
      "  leal 20(%esp), %ebp\n"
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

namespace {

// abort() in the C run time raises SIGABRT and then ends the process without an
// exception: for the length of the call, the signal becomes one that the guard catches.
const DWORD kAbortException = 0xE0AB0127;

void OnAbort(int) { RaiseException(kAbortException, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

}  // namespace

bool GuardedCall(const void* function, void* argument, void** result) {
  void (*const previous)(int) = signal(SIGABRT, &OnAbort);
  const bool returned = GuardedCallThunk(function, argument, result) != 0;
  signal(SIGABRT, previous);
  return returned;
}
