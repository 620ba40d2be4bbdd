// Handle objects of another's making, named by a drawing handle text: what such an object
// must look like before the module calls it, and the contained call of its GetHandle.
//
// A handle object of the host is a C++ object: its first word leads to an interface
// table in read-only data of a loaded image (or in a read-only code section, where some
// compilers put them), whose slots lead into code of that same image. Every test reads
// only memory the platform says is there, so no test can fault.
#pragma once
#include "include/tbx/abi.h"

// The first test an object failed.
enum class ForeignCheck {
  kPassed,
  kObject,         // not an aligned word of committed, readable, writable memory
  kOwnObject,      // its table is one of the module's own: a module object that is no live handle object
  kTableInImage,   // its table is no aligned run of four slots in one section of a loaded image
  kTableResources, // its table lies in the resources of an image
  kTableOfModule,  // its table lies in the module's image, qxUT10's or qxDW10's: an object of theirs
  kTableWritable,  // its table lies in a writable section
  kSlotInCode,     // a slot does not lead into an executable section of the table's image
};

struct ForeignVerdict {
  ForeignCheck failed;
  int slot;  // the slot that failed kSlotInCode, counted from 0
};

ForeignVerdict CheckForeignObject(const void* object);

// What a verdict says in a trace line ("its interface table lies in writable memory").
const char* DescribeVerdict(const ForeignVerdict& verdict);

// Calls the GetHandle slot of an object that passed CheckForeignObject, under the fault
// guard, and for a packed DIB (0x20000007) reads the ends of the global block it gives
// under the same guard. False when either faulted; the block's lock is given back then.
bool ReadForeignHandle(ITbAutoReleaseHandle* object, DWORD type, HANDLE* handle);
