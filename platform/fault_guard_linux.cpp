// The fault guard on Linux: handlers of the fault signals installed for the length of the
// call, which jump back to its start (siglongjmp) when the fault happens in the guarded
// thread; the handlers that were there before are put back afterwards.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include "platform/fault_guard.h"

#if !defined(__x86_64__)
#error "the fault guard is written for x86-64"
#endif

extern "C" {
// Calls function(argument) with the frame and registers described in fault_guard.h, and
// restores the stack pointer and the kept registers from its own frame afterwards.
void* CallRestoringStack(const void* function, void* argument) __asm__("tbx_call_restoring_stack");
}

// Where the thunk finds its frame again after the call (the module is called from one
// thread at a time); GuardedCall puts back an outer call's.
__attribute__((used)) void* gThunkFrame __asm__("tbx_thunk_frame") = nullptr;

// Frame: saved rbp, then rbx and r12 to r15 (rbp - 8 to - 40), a pad word, then a zone of
// zeros in whose middle the function finds its frame pointer (see the Windows thunk).
__attribute__((naked)) void* CallRestoringStack(const void*, void*) {
  __asm__(
      "  pushq %rbp\n"
      "  movq %rsp, %rbp\n"
      "  pushq %rbx\n"
      "  pushq %r12\n"
      "  pushq %r13\n"
      "  pushq %r14\n"
      "  pushq %r15\n"
      "  subq $8, %rsp\n"  // 16-byte aligned
      "  movq %rsp, tbx_thunk_frame(%rip)\n"
      "  movq %rdi, %rax\n"
      "  movl $512, %ecx\n"  // 4 KiB of zeros, a word at a time
      "1:\n"
      "  pushq $0\n"
      "  loop 1b\n"
      "  leaq 2048(%rsp), %rbp\n"
      "  movq %rsi, %rdi\n"
      "  xorl %esi, %esi\n"  // zeros in every other argument register and kept register
      "  xorl %edx, %edx\n"
      "  xorl %ecx, %ecx\n"
      "  xorl %r8d, %r8d\n"
      "  xorl %r9d, %r9d\n"
      "  xorl %ebx, %ebx\n"
      "  xorl %r12d, %r12d\n"
      "  xorl %r13d, %r13d\n"
      "  xorl %r14d, %r14d\n"
      "  xorl %r15d, %r15d\n"
      "  callq *%rax\n"
      "  movq tbx_thunk_frame(%rip), %rsp\n"  // whatever the function did to rsp and rbp
      "  leaq 48(%rsp), %rbp\n"
      "  leaq -40(%rbp), %rsp\n"
      "  popq %r15\n"
      "  popq %r14\n"
      "  popq %r13\n"
      "  popq %r12\n"
      "  popq %rbx\n"
      "  popq %rbp\n"
      "  ret\n");
}

namespace {

// The faults, and abort(): code that finds its own state broken ends there.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
const int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);

struct Guard {
  sigjmp_buf jump;
  pthread_t owner;
  struct sigaction previous[kSignalCount];
  volatile sig_atomic_t active;
};

// The guard in force; the module is called from one thread at a time.
Guard* volatile current = nullptr;

void PassOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // The default action: put it back and let the fault happen again (or raise it).
    sigaction(signal, &previous, nullptr);
    if (signal == SIGTRAP) raise(signal);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  Guard* guard = current;
  if (!guard) return;
  if (guard->active && pthread_equal(guard->owner, pthread_self())) {
    guard->active = 0;
    siglongjmp(guard->jump, 1);
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal) PassOn(guard->previous[i], signal, info, context);
  }
}

}  // namespace

bool GuardedCall(const void* function, void* argument, void** result) {
  Guard guard;
  guard.owner = pthread_self();
  guard.active = 0;
  Guard* const outer = current;
  // A guard inside another of the same thread finds the handlers in place already.
  const bool install = !outer || !pthread_equal(outer->owner, guard.owner);
  if (install) {
    struct sigaction action = {};
    action.sa_sigaction = &OnFault;
    // Not blocked while handled, so that the jump out leaves the signal mask as it was.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &guard.previous[i]);
  } else {
    for (int i = 0; i < kSignalCount; ++i) guard.previous[i] = outer->previous[i];
  }
  current = &guard;
  // The thunk's anchor of an outer guard's call, which this call's thunk replaces.
  void* const outerFrame = gThunkFrame;
  const bool faulted = sigsetjmp(guard.jump, 0) != 0;
  if (!faulted) {
    guard.active = 1;
    *result = CallRestoringStack(function, argument);
    guard.active = 0;
  }
  gThunkFrame = outerFrame;
  current = outer;
  if (install) {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &guard.previous[i], nullptr);
  }
  return !faulted;
}
