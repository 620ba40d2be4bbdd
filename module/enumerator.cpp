// The function enumerator.
#include "module/enumerator.h"

#include "functions/emboss.h"
#include "functions/map_to_gray.h"
#include "functions/mask.h"
#include "functions/rotate.h"
#include "functions/smoothe.h"
#include "functions/hand_out.h"

namespace {

template <class T>
clsFctBase* Create() {
  return new T;  // null when the module heap is exhausted
}

using namespace tbx::positions;

// The class of the function at each position.
struct PositionedFunction {
  FunctionPosition position;
  clsFctBase* (*create)();
};
constexpr PositionedFunction kFunctions[] = {
    {kRotate, &Create<clsFctRotate>}, {kMapToGray, &Create<clsFctMapToGray>}, {kMask, &Create<clsFctMask>},
    {kEmboss, &Create<clsFctEmboss>}, {kSmoothe, &Create<clsFctSmoothe>},
};
constexpr bool EveryPositionInOrder() {
  LONG next = 0;
  for (const PositionedFunction& f : kFunctions) {
    if (f.position != next++) return false;
  }
  return next == kFunctionCount;
}
static_assert(EveryPositionInOrder(), "one function per position, indexed by its position");
const LONG kLastPosition = kFunctionCount - 1;

}  // namespace

// Fewer functions than requested (none at the end) is still S_OK: the caller learns the
// end from the fetched count. Functions handed out before a failed allocation stay valid.
HRESULT STDMETHODCALLTYPE clsITbXENUMFct::Next(ULONG count, ITbXFunction** functions, ULONG* fetched) {
  *fetched = 0;
  while (count > 0 && position <= kLastPosition) {
    clsFctBase* function = kFunctions[position].create();
    if (!function) return E_OUTOFMEMORY;
    HandOut(function, tbx::IID_ITbXFunction, reinterpret_cast<void**>(&functions[*fetched]));
    ++*fetched;
    ++position;
    --count;
  }
  return S_OK;
}

// Moves by distance and clamps into the valid positions 0 to 4 (not to the end, 5).
// The sum is formed in 64 bits, so a distance near the 32-bit limits clamps too.
HRESULT STDMETHODCALLTYPE clsITbXENUMFct::Skip(LONG distance) {
  long long target = (long long)position + distance;
  if (target < 0) {
    position = 0;
    return E_FAIL;
  }
  if (target > kLastPosition) {
    position = kLastPosition;
    return E_FAIL;
  }
  position = LONG(target);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE clsITbXENUMFct::Reset() {
  position = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE clsITbXENUMFct::Clone(ITbXENUMFct**) { return E_NOTIMPL; }
