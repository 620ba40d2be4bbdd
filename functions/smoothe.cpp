// BMPSmoothe: metadata and evaluation.
#include "functions/smoothe.h"

#include "functions/drawing.h"
#include "functions/texts.h"
#include "image/dib.h"
#include "image/k33filters.h"
#include "support/text.h"
#include "support/trace.h"

namespace {

const FunctionInfo kInfo = {
    "BMPSmoothe", 1, 2, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeString, tbx::TypeNone, tbx::TypeNone}, {0, TextSmootheFilter, 0, 0},
};

}  // namespace

// Indices into SmoothingFilters: 0 Smooth, 1 Guasian Smooth, 2 Sharpening, 3 Laplasian.
const SmoothingFilter SmoothingTable[kSmoothingCount] = {
    {"", 0}, {"standard", 0}, {"laplace", 3}, {"gauss", 1}, {"sharpen", 2},
};

const SmoothingFilter* FindSmoothingFilter(const char* name) { return FindNamed(SmoothingTable, name); }

clsFctSmoothe::clsFctSmoothe() : clsFctBase(kInfo) {}

// The name (lower-cased; none for a call with the drawing only) picks a filter; a name
// that matches no entry (said on the trace), or a format the filters refuse, gives the
// picture unfiltered. Without global memory for the result the drawing passes through.
HRESULT clsFctSmoothe::Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle*,
                                const VARIANT& argument2, const VARIANT&, const VARIANT&) {
  if (!picture.bits) return S_OK;
  String name;
  if (argumentCount > 1) {
    String given;
    if (!ArgumentText(argument2, given)) return E_OUTOFMEMORY;
    name = given.ToLower();
    if (name.GetLength() != given.GetLength()) return E_OUTOFMEMORY;
  }
  Indices indices = Indices::AsGiven;
  if (const SmoothingFilter* entry = FindSmoothingFilter(name.GetText())) {
    if (!picture.FilterIntoResultBlock(*SmoothingFilters[entry->filter])) return S_OK;
    if (TraitsOf(picture.format).walker != WALK_NONE) indices = Indices::Written;
  } else {
    if (!picture.CopyIntoResultBlock()) return S_OK;
    Trace("WRN: BMPSmoothe: no filter is named '%s'; the picture is not filtered", TraceQuoted(name.GetText()).Text());
  }
  return PackResult(picture, result, indices);
}

void clsFctSmoothe::ParameterInfo(LONG index, String& description, ValueList& values) {
  clsFctBase::ParameterInfo(index, description, values);
  if (index != 1) return;
  for (const SmoothingFilter& filter : SmoothingTable) values.AppendQuoted(filter.name);
}
