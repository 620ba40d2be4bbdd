// Diagnostic messages for the trace viewer (logscope): over its mailslot, or as
// WM_COPYDATA to its window. Silent, at the cost of one test, when no viewer ran at
// module start. Each line goes out with the module's base name and ":" in front.
#pragma once
#include "support/crit.h"

class clsLibInfo;

// Serialises formatting into the shared buffer and the sending of its lines.
extern clsCrit TraceLock;

// printf-style message, cut at 1024 characters. Callable from any thread, at any
// time after static initialisation (the process-detach handling included).
void Trace(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// A text from outside the module (an argument of the host, a drawing text) as a trace line
// quotes it: each control character (a byte below 0x20, or 0x7F) written as \xNN with two
// upper-case hexadecimal digits, so that it neither rings the viewer's bell nor breaks the
// line. Double-byte characters are copied whole (a trail byte is never a control
// character); a text longer than a trace message holds is cut at a whole character.
class TraceQuoted {
 public:
  explicit TraceQuoted(const char* text);
  const char* Text() const { return buffer; }

 private:
  char buffer[1025];
};

// Splits an already formatted text into line chunks of at most 256 bytes (prefix
// included) and sends each over info's channel. Only with TraceLock held.
void EmitTrace(const clsLibInfo& info, const char* text);
