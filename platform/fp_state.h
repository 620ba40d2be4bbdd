// The floating-point state of a call from the host: FloatingPointScope sets the
// platform's default (x87 control word 0x027F: double precision, round to nearest, every
// exception masked; MXCSR 0x1F80: the same for SSE, no flush-to-zero, no
// denormals-are-zero) for the module's work, and puts the host's control words and
// exception flags back exactly as they were when it ends. The flags the module's own work
// raised are cleared, so nothing reaches the host that it had not raised itself.
// HostFloatingPoint gives a call back into host code the host's state, and the default
// again after it. The x87 is set for the module's work on i686 only, the one build that
// computes with it; on x86-64 the module leaves it alone, and only what host code changed
// there during a call back is undone. On processors other than x86 both classes do
// nothing.
//
// Cost: a few stores and loads. A control word is loaded only where it differs from the
// one in force, and the x87 environment is rewritten (fnstenv/fldenv) only when the
// module's work raised x87 flags while the host had flags of its own. A scope alone takes
// about 15 ns on i686 under Wine (the host's x87 at its start-up word 0x037F) and 8 ns on
// x86-64, against about 2.4 and 3 us for the 2 x 2 call of execute_timing and
// bench/execute_bench.
#pragma once

class FloatingPointScope {
 public:
  FloatingPointScope();
  ~FloatingPointScope();
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;

 private:
  friend class HostFloatingPoint;
  unsigned short hostX87Control;
  unsigned short hostX87Status;
  unsigned hostMxcsr;
};

class HostFloatingPoint {
 public:
  explicit HostFloatingPoint(const FloatingPointScope& scope);
  ~HostFloatingPoint();
  HostFloatingPoint(const HostFloatingPoint&) = delete;
  HostFloatingPoint& operator=(const HostFloatingPoint&) = delete;

 private:
  // Where the module leaves the x87 alone (x86-64): the host's x87 words before its call.
  unsigned short hostX87Control;
  unsigned short hostX87Status;
};

#if defined(__i386__) || defined(__x86_64__)

namespace fpstate {

const unsigned short kDefaultX87Control = 0x027F;
const unsigned kDefaultMxcsr = 0x1F80;
// Status word bits a call leaves behind: the six exception flags, stack fault, the
// exception summary (bits 0 to 7) and busy (bit 15), which mirrors the summary.
const unsigned short kX87Flags = 0x80FF;
const unsigned short kX87Summary = 0x0080;

// The x87 is handled where the build computes with it: on i686, where the platform's
// libraries (its mathematics, its GDI) do. On x86-64 every double is an SSE value.
#if defined(__i386__)
const bool kX87InUse = true;
#else
const bool kX87InUse = false;
#endif

inline unsigned short X87Control() {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline unsigned short X87Status() {
  unsigned short word;
  __asm__ volatile("fnstsw %0" : "=a"(word));
  return word;
}

inline unsigned Mxcsr() {
  unsigned word;
  __asm__ volatile("stmxcsr %0" : "=m"(word));
  return word;
}

// The "memory" clobbers keep the compiler from moving memory accesses of the module's
// work across a change of state.
inline void LoadX87Control(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }

inline void LoadMxcsr(unsigned word) { __asm__ volatile("ldmxcsr %0" : : "m"(word) : "memory"); }

// Clears the x87 exception flags without waiting: with the summary flag set, every
// waiting instruction (fldcw among them) would raise the pending exception first.
inline void ClearX87Flags() { __asm__ volatile("fnclex" : : : "memory"); }

// The host's control word together with its flags, the only way to set x87 flags.
inline void LoadX87ControlAndFlags(unsigned short control, unsigned short status) {
  struct {
    unsigned short control, reserved0, status, reserved1;
    unsigned char rest[20];
  } environment;  // the 28-byte protected-mode layout, also in 64-bit mode
  // fnstenv masks every exception; fnclex then drops a pending one, which fldenv, a
  // waiting instruction, would raise.
  __asm__ volatile("fnstenv %0; fnclex" : "=m"(environment));
  environment.control = control;
  environment.status = (unsigned short)((environment.status & ~kX87Flags) | (status & kX87Flags));
  __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

// The default state after code that may have left any (the words now in force). Flags
// whose exceptions are masked stay: they change no result, and the host's then need no
// restoring. A pending exception (summary flag set: a flag whose exception is unmasked)
// is cleared first, since fldcw would raise it. A word is loaded only where it differs.
inline void EnterDefault(unsigned short control, unsigned short status, unsigned mxcsr) {
  if (kX87InUse) {
    if (status & kX87Summary) ClearX87Flags();
    if (control != kDefaultX87Control) LoadX87Control(kDefaultX87Control);
  }
  if (mxcsr != kDefaultMxcsr) LoadMxcsr(kDefaultMxcsr);
}

// From the default state back to the host's as it was saved: x87 flags the module's work
// raised are cleared, or, where the host had flags of its own, set back to the host's;
// MXCSR (its flags included) is loaded whole, which raises nothing.
inline void RestoreFromDefault(unsigned short control, unsigned short status, unsigned mxcsr) {
  if (kX87InUse) {
    const unsigned short now = X87Status();
    if ((now & kX87Flags) == (status & kX87Flags)) {
      if (control != kDefaultX87Control) LoadX87Control(control);
    } else if ((status & kX87Flags) == 0) {
      ClearX87Flags();
      if (control != kDefaultX87Control) LoadX87Control(control);
    } else {
      LoadX87ControlAndFlags(control, status);
    }
  }
  LoadMxcsr(mxcsr);
}

}  // namespace fpstate

inline FloatingPointScope::FloatingPointScope()
    : hostX87Control(fpstate::kX87InUse ? fpstate::X87Control() : 0),
      hostX87Status(fpstate::kX87InUse ? fpstate::X87Status() : 0),
      hostMxcsr(fpstate::Mxcsr()) {
  fpstate::EnterDefault(hostX87Control, hostX87Status, hostMxcsr);
}

inline FloatingPointScope::~FloatingPointScope() {
  fpstate::RestoreFromDefault(hostX87Control, hostX87Status, hostMxcsr);
}

inline HostFloatingPoint::HostFloatingPoint(const FloatingPointScope& scope)
    : hostX87Control(fpstate::kX87InUse ? 0 : fpstate::X87Control()),
      hostX87Status(fpstate::kX87InUse ? 0 : fpstate::X87Status()) {
  fpstate::RestoreFromDefault(scope.hostX87Control, scope.hostX87Status, scope.hostMxcsr);
}

// Host code may have left any state. Where the module leaves the x87 alone, the host's x87
// words as they were before its call come back.
inline HostFloatingPoint::~HostFloatingPoint() {
  if (fpstate::kX87InUse) {
    fpstate::EnterDefault(fpstate::X87Control(), fpstate::X87Status(), fpstate::Mxcsr());
    return;
  }
  if (fpstate::X87Control() != hostX87Control ||
      (fpstate::X87Status() & fpstate::kX87Flags) != (hostX87Status & fpstate::kX87Flags)) {
    fpstate::LoadX87ControlAndFlags(hostX87Control, hostX87Status);
  }
  fpstate::EnterDefault(0, 0, fpstate::Mxcsr());
}

#else

inline FloatingPointScope::FloatingPointScope() : hostX87Control(0), hostX87Status(0), hostMxcsr(0) {}
inline FloatingPointScope::~FloatingPointScope() {}
inline HostFloatingPoint::HostFloatingPoint(const FloatingPointScope&) : hostX87Control(0), hostX87Status(0) {}
inline HostFloatingPoint::~HostFloatingPoint() {}

#endif
