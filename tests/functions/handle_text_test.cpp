// Drawing handle texts read inside the module code: a text stored where a handle object
// that is gone used to be (the module heap gives the block out again) is not read as that
// object. Its first bytes then form the interface table's address; in a 32-bit process
// that address can be readable memory whose slots lead into code, as a host object's do.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "functions/drawing.h"
#include "image/dib.h"
#include "platform/fp_state.h"
#include "support/string.h"
#include "tests/common/heap_balance.h"

namespace {

int calls = 0;
HANDLE WINAPI CountingSlot(void*) {
  ++calls;
  return nullptr;
}

class HandleText : public tbxtest::HeapBalancedTest {};

TEST_F(HandleText, StoredWhereItsObjectWouldBeIsNoObject) {
  const char kTemplate[] = "<0x20000007:0x00000000>";
  if (sizeof(void*) != 4) GTEST_SKIP() << "the text's first eight bytes make no address a 64-bit process can map";
  // The first four characters, read as an address: where the table would be.
  UINT_PTR table = 0;
  memcpy(&table, kTemplate, 4);
  BYTE* region = static_cast<BYTE*>(VirtualAlloc(reinterpret_cast<void*>(table & ~UINT_PTR(0xFFFF)), 0x20000,
                                                 MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!region) GTEST_SKIP() << "the address the text's characters make is taken in this process";
  void* (*slots)[16] = reinterpret_cast<void* (*)[16]>(region + (table & 0xFFFF));
  for (void*& slot : *slots) slot = reinterpret_cast<void*>(&CountingSlot);

  String text(kTemplate);
  char address[9];
  snprintf(address, sizeof address, "%08lx", (unsigned long)reinterpret_cast<UINT_PTR>(text.GetText()));
  memcpy(const_cast<char*>(text.GetText()) + 14, address, 8);  // the text now names its own storage

  KImage picture;
  calls = 0;
  const FloatingPointScope floatingPoint;
  EXPECT_EQ(DecodeDrawing(text, nullptr, picture, floatingPoint), nullptr);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(picture.bits, nullptr);
  VirtualFree(region, 0, MEM_RELEASE);
}

}  // namespace
