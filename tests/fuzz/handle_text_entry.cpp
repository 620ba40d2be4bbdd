// Fuzz entry: drawing texts as the first argument of a function. Most are handle texts
// built from the input: a type number (every type, and others) and an address, each
// written in any base, with blanks, signs, leading zeros, digits past the width and junk
// behind, or without ":". Addresses come from controlled memory only (random words of
// real program memory are often real interface tables): 0 and small numbers, memory
// nobody may read, readable memory that holds no object, a fake object whose table holds
// no code, the host's own live handle objects (packed DIB and bitmap), a live result
// of the module, and the module's other objects (class factory, extension object,
// enumerator, function objects, a result already released), none of which may be called.
// The rest are drawing references that name no file.
//
// Checked: the module reads both numbers as the C library reads unsigned numbers with
// automatic base (saturating at the width); every call succeeds; a text that names none
// of the live objects by a decodable type comes back unchanged and no object is called;
// a live object named by type 0x20000007 or 0x20000004 is asked for its handle once and
// never referenced; at the end no handle object is alive and the module heap is as it was.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "functions/drawing.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/module_calls.h"

namespace fuzz {
namespace {

const SIZE_T kPage = 0x10000;  // a whole number of pages on both platforms

// Memory that holds no handle object, made once for the program.
struct Controlled {
  BYTE* noAccess = nullptr;  // a page nobody may read
  BYTE* zeros = nullptr;     // a readable page of zero bytes
  BYTE* junk = nullptr;      // a readable page refilled from each input
  const void* dataTable[8];  // a table whose slots point to data, not code
  const void* fakeObject = nullptr;

  Controlled() {
    noAccess = static_cast<BYTE*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
    zeros = static_cast<BYTE*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    junk = static_cast<BYTE*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    for (const void*& slot : dataTable) slot = zeros;
    fakeObject = &dataTable;  // its "table" is dataTable itself: slots of data addresses
  }
};

Controlled& Memory() {
  static Controlled* memory = new Controlled;
  return *memory;
}

// The value as the C library's strtoull reads it with base 0, held to width bits: a
// magnitude beyond the width saturates, a sign negates within the width.
unsigned long long ReadLikeC(const char* p, int widthBits) {
  const unsigned long long largest = widthBits == 64 ? ~0ull : (1ull << widthBits) - 1;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;  // no digit after the sign: no number
  errno = 0;
  const unsigned long long magnitude = strtoull(p, nullptr, 0);
  if (errno == ERANGE || magnitude > largest) return largest;
  return negative ? (0 - magnitude) & largest : magnitude;
}

// A number written for a reader with automatic base, in a way chosen by the input.
std::string Number(Input& in, unsigned long long value, int widthBits) {
  const unsigned long long mask = widthBits == 64 ? ~0ull : (1ull << widthBits) - 1;
  std::string text;
  const uint8_t style = in.Byte();
  static const char* const kLead[] = {"", "", "", " ", "\t ", "\n", "+", "00"};
  text += kLead[style % 8];
  unsigned long long shown = value;
  if ((style >> 3) % 8 == 0) {
    text += "-";
    shown = (0 - value) & mask;  // reads back as value
  }
  char digits[80];
  switch ((style >> 6) % 4) {
    case 0: snprintf(digits, sizeof digits, "0x%llx", shown); break;
    case 1: snprintf(digits, sizeof digits, "0X%08llX", shown); break;
    case 2: snprintf(digits, sizeof digits, "%llu", shown); break;
    default: snprintf(digits, sizeof digits, "0%llo", shown); break;
  }
  text += digits;
  // Digits past the width: enough of them that the number saturates in any base.
  if (in.Byte() % 16 == 0) text += std::string(24, "1234567"[in.Byte() % 7]);
  return text;
}

struct Targets {
  const void* hostDib;
  const void* hostBitmap;
  const void* result;
  const void* own[9];  // module objects that are no live handle object
};

// An address from controlled memory; *live says which live object it is, if any.
const void* Address(Input& in, const Targets& t, Controlled& m, const void** live) {
  *live = nullptr;
  const uint8_t pick = in.Byte();
  if (pick >= 240) return t.own[(pick - 240) % 9];
  switch (pick % 12) {
    case 0: return nullptr;
    case 1: return reinterpret_cast<const void*>(UINT_PTR(in.Byte()) + 1);
    case 2: return reinterpret_cast<const void*>(UINT_PTR(0xFFFFFFFFu));
    case 3: return reinterpret_cast<const void*>(~UINT_PTR(0) - UINT_PTR(in.U32() & 0xFFFF));
    case 4: return m.noAccess + in.Below(kPage);
    case 5: return m.zeros + in.Below(kPage);
    case 6: return m.junk + (in.Below(kPage / 8) & ~UINT_PTR(7));
    case 7: return m.fakeObject;
    case 8: *live = t.hostDib; return t.hostDib;
    case 9: *live = t.hostBitmap; return t.hostBitmap;
    case 10: *live = t.result; return t.result;
    default: return m.junk + kPage - 1 - in.Below(16);  // the last bytes of a page
  }
}

// What follows the numbers. It never continues a number: a digit or letter there would
// make the address one of arbitrary memory.
std::string Junk(Input& in) {
  static const char* const kTails[] = {">", ">", "", "> ", ">>", ":", "!zz>", "\x82\xa0>"};
  const uint8_t pick = in.Byte();
  std::string tail = pick < 240 ? kTails[pick % 8] : in.Text(16);
  for (char& c : tail) {
    if (c == '\0') c = '_';  // the module's text ends at a zero
  }
  if (!tail.empty() && isalnum((unsigned char)tail[0])) tail.insert(0, ">");
  return tail;
}

std::string DrawingReference(Input& in) {
  std::string text = in.Text(40);
  for (char& c : text) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';  // a name in the working folder, no path
  }
  if (!text.empty() && text[0] == '<') text[0] = '_';
  return "tbx-fuzz-no-such-file-" + text;
}

const DWORD kTypes[] = {0x20000007, 0x20000004, 0x20000001, 0x20000002, 0x20000003, 0x20000005,
                        0x20000006, 0x20000008, 0x1FFFFFFF, 0,          0xFFFFFFFF, 0x20000007};

HGLOBAL SmallDib() {
  // 3 x 2, 24 bits, bottom-up.
  BYTE dib[40 + 2 * 12] = {};
  const LONG values[] = {40, 3, 2};
  memcpy(dib, &values[0], 4);
  memcpy(dib + 4, &values[1], 4);
  memcpy(dib + 8, &values[2], 4);
  dib[12] = 1;
  dib[14] = 24;
  for (size_t i = 40; i < sizeof dib; ++i) dib[i] = BYTE(i * 37);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof dib);
  memcpy(GlobalLock(block), dib, sizeof dib);
  GlobalUnlock(block);
  return block;
}

HBITMAP SmallBitmap() {
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) memset(bits, 0x5A, 16);
  return bitmap;
}

}  // namespace

std::string HandleTexts(const uint8_t* data, size_t size) {
  const ModuleFunction* functions = Functions();
  if (!functions) return "the module hands out no functions, or one fails on a plain picture";
  Controlled& memory = Memory();
  if (!memory.noAccess || !memory.zeros || !memory.junk) return "no controlled memory";
  Checks checks;
  HeapBalance balance(checks);
  const LONG handlesAtStart = HandleObjects();
  {
    Input in(data, size);
    HGLOBAL block = SmallDib();
    HBITMAP bitmap = SmallBitmap();
    HostHandle hostDib(block, tbx::HandleTypePackedDib);
    HostHandle hostBitmap(bitmap, tbx::HandleTypeBitmap);
    // A live result of the module, made from the host's picture.
    Record none[3];
    const Outcome made = Execute(functions[kMapToGray], Widen(HandleTextOf(tbx::HandleTypePackedDib, &hostDib)), none,
                                 1, VT_EMPTY);
    ITbAutoReleaseHandle* result = ModuleObjectOf(Narrow(made.text));
    if (!result) checks.Fail("no result to name: %s", Narrow(made.text).c_str());
    hostDib.getHandleCalls = 0;
    Targets targets = {&hostDib, &hostBitmap, result, {}};
    // The module's other objects: a factory, an extension object and an enumerator of
    // this input, the five function objects, and a result made and released again.
    IClassFactory* factory = nullptr;
    ITbXBase* extension = nullptr;
    ITbXENUMFct* enumerator = nullptr;
    if (FAILED(OpenLinkedEnumerator(&factory, &extension, &enumerator))) checks.Fail("no factory, extension object or enumerator to name");
    const Outcome released = Execute(functions[kMapToGray], Widen(HandleTextOf(tbx::HandleTypePackedDib, &hostDib)),
                                     none, 1, VT_EMPTY);
    ITbAutoReleaseHandle* gone = ModuleObjectOf(Narrow(released.text));
    if (gone) gone->Release();
    hostDib.getHandleCalls = 0;
    const void* own[9] = {factory, extension, enumerator, functions[0].object, functions[1].object,
                          functions[2].object, functions[3].object, functions[4].object, gone};
    memcpy(targets.own, own, sizeof own);

    // The junk page takes the start of the input, so that its words are the input's,
    // with the top bit of every 32-bit word set: read as a table address, each word
    // then lies in the system's half of the address space, never in memory of this
    // program (where a random word may well be a real interface table).
    memset(memory.junk, 0, kPage);
    memcpy(memory.junk, data, size < kPage ? size : kPage);
    for (SIZE_T i = 3; i < kPage; i += 4) memory.junk[i] |= 0x80;

    for (int call = 0; call < 4 && !in.Empty() && !checks.Failed(); ++call) {
      const ModuleFunction& f = functions[in.Byte() % kFunctionCount];
      std::string text;
      const void* live = nullptr;
      DWORD type = 0;
      const uint8_t kind = in.Byte();
      if (kind % 16 == 0) {
        text = DrawingReference(in);
      } else {
        type = kTypes[in.Byte() % (sizeof kTypes / sizeof kTypes[0])];
        if (in.Byte() % 16 == 0) type = in.U32();
        const void* address = Address(in, targets, memory, &live);
        text = "<" + Number(in, type, 32);
        if (kind % 16 != 1) text += ":" + Number(in, (unsigned long long)reinterpret_cast<UINT_PTR>(address), int(sizeof(void*) * 8));
        text += Junk(in);

        // The numbers as the C library reads them.
        const HandleText read = ReadHandleText(text.c_str());
        const size_t colon = text.find(':');
        const unsigned long long wantType = ReadLikeC(text.c_str() + 1, 32);
        const unsigned long long wantAddress = colon == std::string::npos ? 0 : ReadLikeC(text.c_str() + colon + 1, int(sizeof(void*) * 8));
        if (read.type != wantType || (unsigned long long)read.address != wantAddress) {
          checks.Fail("%s reads as 0x%lx:0x%llx, the C library reads 0x%llx:0x%llx", text.c_str(), (unsigned long)read.type,
                      (unsigned long long)read.address, wantType, wantAddress);
          break;
        }
        if ((UINT_PTR)wantAddress != reinterpret_cast<UINT_PTR>(live)) live = nullptr;  // digits past the width, or no ":"
        if (wantType != DWORD(tbx::HandleTypePackedDib) && wantType != DWORD(tbx::HandleTypeBitmap)) live = nullptr;
      }

      const int dibCalls = hostDib.getHandleCalls, bitmapCalls = hostBitmap.getHandleCalls;
      Record records[3];
      for (int i = 0; i < 3; ++i) {
        if (f.types[i + 2] == tbx::TypeString) records[i].SetText(Widen("gauss"), VT_BSTR);
        else records[i].SetNumber(30, VT_R8);
      }
      const WideText input = Widen(text);
      const Outcome r = Execute(f, input, records, f.minimum, VT_EMPTY);
      if (r.hr != S_OK || r.tag != VT_BSTR) {
        checks.Fail("%s: Execute gave 0x%08lx", text.c_str(), (unsigned long)r.hr);
        break;
      }
      const int calledDib = hostDib.getHandleCalls - dibCalls, calledBitmap = hostBitmap.getHandleCalls - bitmapCalls;
      if (calledDib + calledBitmap > 1 || (calledDib && live != &hostDib) || (calledBitmap && live != &hostBitmap)) {
        checks.Fail("%s: the host's objects were asked for their handles %d and %d times", text.c_str(), calledDib, calledBitmap);
      }
      if (r.text != input) {
        ITbAutoReleaseHandle* object = ModuleObjectOf(Narrow(r.text));
        if (!live) checks.Fail("%s names no live object, yet gave %s", text.c_str(), Narrow(r.text).c_str());
        if (!object || object == result) checks.Fail("%s gave %s, no new handle object", text.c_str(), Narrow(r.text).c_str());
        if (object && object != result) object->Release();
      }
    }
    if (hostDib.otherCalls || hostBitmap.otherCalls || hostDib.refCount != 1 || hostBitmap.refCount != 1) {
      checks.Fail("the host's objects were referenced or asked for their type");
    }
    if (result) result->Release();
    if (enumerator) enumerator->Release();
    if (extension) extension->Release();
    if (factory) factory->Release();
    DeleteObject(bitmap);
    GlobalFree(block);
  }
  if (HandleObjects() != handlesAtStart) checks.Fail("%ld handle objects alive at the end", (long)(HandleObjects() - handlesAtStart));
  balance.Check();
  return checks.Result();
}

}  // namespace fuzz
