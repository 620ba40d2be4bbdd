// The floating-point state of a call from the host: FloatingPointScope sets the
// platform's default (x87 control word 0x027F: double precision, round to nearest, every
// exception masked; MXCSR 0x1F80: the same for SSE, no flush-to-zero, no
// denormals-are-zero) for the module's work, and puts the host's control words and
// exception flags back exactly as they were when it ends. The flags the module's own work
// raised are cleared first, so nothing reaches the host that it had not raised itself.
// HostFloatingPoint gives a call back into host code the host's state, and the default
// again after it. On processors other than x86 both do nothing.
//
// Cost: three stores and two loads on entry, one store and two loads on return; the
// x87 environment is rewritten (fnstenv/fldenv) only when the host came in with x87
// flags already raised.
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
};

#if defined(__i386__) || defined(__x86_64__)

namespace fpstate {

const unsigned short kDefaultX87Control = 0x027F;
const unsigned kDefaultMxcsr = 0x1F80;
// Status word bits a call leaves behind: the six exception flags, stack fault, the
// exception summary (bits 0 to 7) and busy (bit 15), which mirrors the summary.
const unsigned short kX87Flags = 0x80FF;

inline unsigned short X87Control() {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline unsigned short X87Status() {
  unsigned short word;
  __asm__ volatile("fnstsw %0" : "=m"(word));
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
  __asm__ volatile("fnstenv %0" : "=m"(environment));
  environment.control = control;
  environment.status = (unsigned short)((environment.status & ~kX87Flags) | (status & kX87Flags));
  __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

// The default state after code that may have left any: pending x87 flags cleared before
// the control word is loaded.
inline void EnterDefault(unsigned short status) {
  if (status & kX87Flags) ClearX87Flags();
  LoadX87Control(kDefaultX87Control);
  LoadMxcsr(kDefaultMxcsr);
}

// The host's state as it was saved; the flags of the module's work go with the module's.
inline void Restore(unsigned short control, unsigned short status, unsigned mxcsr) {
  if (status & kX87Flags) {
    LoadX87ControlAndFlags(control, status);
  } else {
    if (X87Status() & kX87Flags) ClearX87Flags();
    LoadX87Control(control);
  }
  LoadMxcsr(mxcsr);  // MXCSR flags raise nothing when loaded
}

}  // namespace fpstate

inline FloatingPointScope::FloatingPointScope()
    : hostX87Control(fpstate::X87Control()), hostX87Status(fpstate::X87Status()), hostMxcsr(fpstate::Mxcsr()) {
  fpstate::EnterDefault(hostX87Status);
}

inline FloatingPointScope::~FloatingPointScope() { fpstate::Restore(hostX87Control, hostX87Status, hostMxcsr); }

inline HostFloatingPoint::HostFloatingPoint(const FloatingPointScope& scope) {
  fpstate::Restore(scope.hostX87Control, scope.hostX87Status, scope.hostMxcsr);
}

inline HostFloatingPoint::~HostFloatingPoint() { fpstate::EnterDefault(fpstate::X87Status()); }

#else

inline FloatingPointScope::FloatingPointScope() : hostX87Control(0), hostX87Status(0), hostMxcsr(0) {}
inline FloatingPointScope::~FloatingPointScope() {}
inline HostFloatingPoint::HostFloatingPoint(const FloatingPointScope&) {}
inline HostFloatingPoint::~HostFloatingPoint() {}

#endif
