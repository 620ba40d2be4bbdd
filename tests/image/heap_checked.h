// The image tests' names for the module-heap balance fixture and HeapCopy.
#pragma once
#include "tests/common/heap_balance.h"

namespace imagetest {

using tbxtest::HeapCopy;
using HeapCheckedTest = tbxtest::HeapBalancedTest;
template <class P>
using HeapCheckedParamTest = tbxtest::HeapBalancedParamTest<P>;

}  // namespace imagetest
