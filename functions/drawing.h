// Drawing arguments and results: the first argument of every function turned into a
// picture, the result picture packed into a new handle object, and the drawing handle
// text "<0x%08x:0x%08x>" (a type number and the address of a handle object) that
// carries it between the host and the module.
//
// The address is written with at least eight lower-case hexadecimal digits, as many as
// a pointer of the platform needs, and read back at the full pointer width.
#pragma once
#include "include/tbx/abi.h"
#include "support/string.h"

class KImage;
class FloatingPointScope;

// What a drawing handle text says once read. Numbers are read as the C library reads
// unsigned numbers with automatic base (blanks, a sign, 0x for hexadecimal, a leading 0
// for octal), up to the first character that cannot continue them; a number too large
// for its width reads as the largest value. Without ":" the address is 0.
struct HandleText {
  DWORD type;
  UINT_PTR address;
};
// text is the whole drawing text, beginning with "<".
HandleText ReadHandleText(const char* text);

// The text of a platform string in an argument record's value field; a null string
// reads as the empty text. False when the string is not empty but the module heap has
// no room for its copy.
bool ArgumentText(const VARIANT& argument, String& text);

// Fills picture from a drawing text. A text not beginning with "<" is a drawing
// reference for the drawing job; a drawing handle text names a handle object whose
// GetHandle gives a packed DIB (0x20000007) or a bitmap (0x20000004). Returns the
// handle object that was read (no reference taken), or null. Every failure leaves the
// picture empty, so that the function passes its argument through.
//
// A packed DIB is not copied: the picture views its pixels where they are (the drawing
// library's block or the handle object's, KDIB::ViewPackedInGlobal), so a function that
// works in place first moves them into its result block (KDIB::CopyIntoResultBlock).
//
// The address comes from outside: a live handle object of this module is used
// directly; any other object whose interface table is one of the module's own (another
// kind of module object, or a handle object that is gone) is never called; an object of
// another's making is called only when it passes CheckForeignObject (foreign_objects.h)
// and the settings accept foreign objects, and then under the fault guard, in the host's
// floating-point state saved by the caller's scope. Each refusal and each fault leaves a
// WRN: trace line that says why.
ITbAutoReleaseHandle* DecodeDrawing(const String& text, HANDLE drawingJob, KImage& picture,
                                    const FloatingPointScope& hostState);

// What an evaluation gives: the result text and the handle object that packing made for
// it, which carries the one reference the text hands out. On entry to an evaluation the
// text is the first argument's and there is no object; a drawing that passes through
// leaves them so.
struct DrawingResult {
  String text;
  ITbAutoReleaseHandle* made = nullptr;
};

// Whether an evaluation wrote colour indices into its picture (a mask's background, a
// filtered or turned picture) or left them as they came in.
enum class Indices { AsGiven, Written };

// Packs picture into a new handle object; result then holds that object and its
// drawing handle text. The picture's result block is handed over when it holds one,
// else the picture is exported into a new block. When the evaluation wrote indices, an
// indexed picture whose pixels name colours beyond its colour table gets the table
// completed first (KDIB::CompleteColourTable); indices as they came in keep the table
// as it is. Without global memory for the block (or to fit the result block to the
// picture) the drawing passes through: S_OK, result unchanged, said on the trace.
// E_OUTOFMEMORY, result unchanged and nothing kept, when the table, the object or the
// text cannot be had.
HRESULT PackResult(KImage& picture, DrawingResult& result, Indices indices);

// Stores text in the result record: the string it holds is reallocated when its tag is
// VT_BSTR, otherwise a new string is stored and tagged. False when no string can be had.
bool StoreResult(VARIANT* result, String& text);
