// BMPSmoothe(Drawing[, String]): applies a named 3x3 filter.
#pragma once
#include "functions/function_base.h"

// The filters BMPSmoothe offers, in the order of lookup (names compared without regard
// to case, first match wins); a call without a name looks up the empty name. The names
// form the value list of the filter parameter. The filters are referred to by index, so
// that the table is a constant that needs no start-up code.
struct SmoothingFilter {
  const char* name;
  int filter;  // index into SmoothingFilters (image/k33filters.h)
};
inline constexpr int kSmoothingCount = 5;
extern const SmoothingFilter SmoothingTable[kSmoothingCount];

// The table entry that a requested name selects, or null (FindNamed, support/text.h).
const SmoothingFilter* FindSmoothingFilter(const char* name);

class clsFctSmoothe : public clsFctBase {
 public:
  clsFctSmoothe();
  HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
  // The parameter help, with the value list of index 1.
  void ParameterInfo(LONG index, String& description, ValueList& values) override;
};
