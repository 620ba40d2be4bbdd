// A scan as an attacker would make it: every pointer-aligned word of every data section
// of every loaded image, and a sample of the process's private memory (its heaps), each
// passed to BMPMapToGray as the address of a drawing handle text. The process must
// survive them all, and only the handle objects the test planted (a C++ object, one whose
// table lies in a code section, the module's own results) may give a picture. The trace
// says which test each refused address failed; the counts are printed for the record.
// The test holds the trace viewer's mailslot, so it runs alone.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/host_image.h"
#include "tests/functions/drawing_host.h"

// Room for one interface table in a code section (see tests/functions/foreign_objects_test.cpp).
__attribute__((naked, noinline, used)) void ScanCodeRoom() { __asm__("  .fill 128, 1, 0xCC\n"); }

namespace {

using namespace tbxtest;

const int kSlots = 6;
typedef const void* Table[kSlots];

// Planted in the test's own writable data, where the scan finds them.
TestHandle gCppObject(nullptr);
TestHandle gCodeTableObject(nullptr);

// Private regions larger than this are left out (the sanitizers' shadow memory), and of
// every other one at most this many evenly spaced words are tried.
const SIZE_T kLargestPrivateRegion = SIZE_T(256) << 20;
const SIZE_T kWordsPerPrivateRegion = 256;

// The addresses are gathered twice, counted first, so that the list is never moved: a
// moved list would leave a freed copy of itself, full of pointers into the data sections,
// in the private memory the scan then samples.
struct Candidates {
  bool counting = true;
  size_t counted = 0;
  std::vector<UINT_PTR> addresses;
  void Add(UINT_PTR address) {
    if (counting) ++counted;
    else addresses.push_back(address);
  }
  size_t imageWords = 0;
  size_t privateWords = 0;
};

// Every word of a writable data section of up to kWholeSection words, an even sample of
// that many of a larger one (the sanitizers' own tables, the redzones around globals of
// the sanitizer build), and of read-only data, where no object can be, a sample of
// kReadOnlySample words.
const size_t kWholeSection = 8192;
const size_t kReadOnlySample = 512;

// In the sanitizer build, code built with the sanitizers ends the process when a method
// called with an object it was not written for reads past a global or into freed memory,
// and the sanitizers' own run-time objects put their signal handlers back over the
// guard's: addresses whose table lies in such an image (the test program, win32shim, the
// run-time libraries) are left out there. Every other build tries them all.
#ifndef TBX_SCAN_SANITIZED
#define TBX_SCAN_SANITIZED 0
#endif

bool Instrumented(const BYTE* image) {
  char name[MAX_PATH] = "";
  char program[MAX_PATH] = "";
  GetModuleFileNameA(reinterpret_cast<HMODULE>(const_cast<BYTE*>(image)), name, sizeof name);
  GetModuleFileNameA(nullptr, program, sizeof program);
  return strcmp(name, program) == 0 || strstr(name, "libwin32shim") || strstr(name, "libasan") ||
         strstr(name, "libubsan");
}

bool AddSection(const ImageSection& section, void* context) {
  Candidates* c = static_cast<Candidates*>(context);
  if (section.executable) return true;
  const UINT_PTR start = (reinterpret_cast<UINT_PTR>(section.start) + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
  const UINT_PTR end = reinterpret_cast<UINT_PTR>(section.end) & ~(sizeof(void*) - 1);
  if (end <= start) return true;
  const size_t words = (end - start) / sizeof(void*);
  const size_t most = section.writable ? kWholeSection : kReadOnlySample;
  const size_t step = words > most ? words / most : 1;
  for (size_t i = 0; i < words; i += step) {
    c->Add(start + i * sizeof(void*));
    if (!c->counting) ++c->imageWords;
  }
  return true;
}

void AddPrivateSample(Candidates* c) {
  // The user part of the address space: 4 GiB for a 32-bit process (with large addresses),
  // 128 TiB on x86-64.
  UINT_PTR at = 0x10000;
  const UINT_PTR top = sizeof(void*) == 8 ? UINT_PTR(1) << (sizeof(void*) * 6 - 1) : ~UINT_PTR(0xFFFF);
  MEMORY_BASIC_INFORMATION info;
  while (at < top && VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == sizeof info &&
         info.RegionSize != 0) {
    const UINT_PTR base = reinterpret_cast<UINT_PTR>(info.BaseAddress);
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE && info.Protect == PAGE_READWRITE &&
        info.RegionSize <= kLargestPrivateRegion) {
      const SIZE_T words = info.RegionSize / sizeof(void*);
      const SIZE_T step = words > kWordsPerPrivateRegion ? words / kWordsPerPrivateRegion : 1;
      for (SIZE_T i = 0; i < words; i += step) {
        c->Add(base + i * sizeof(void*));
        if (!c->counting) ++c->privateWords;
      }
    }
    if (base + info.RegionSize <= at || base + info.RegionSize < base) break;
    at = base + info.RegionSize;
  }
}

// What the trace says about one address, by the words of its line.
const char* const kRules[] = {
    "the object is not in committed, readable, writable memory",
    "it is an object of the module that is no live handle object",
    "its interface table lies in no section of a loaded image",
    "its interface table lies in the resources of an image",
    "its interface table lies in the module or in a library it binds to",
    "its interface table lies in writable memory",
    "its QueryInterface slot leads into no code of the table's image",
    "its AddRef slot leads into no code of the table's image",
    "its Release slot leads into no code of the table's image",
    "its GetHandle slot leads into no code of the table's image",
    "the object's GetHandle, or the block it gave, faulted",
    "names no handle object",  // the text's own storage
};

// The first word of memory the module found to be an object's (readable, maybe freed).
__attribute__((no_sanitize_address)) const void* FirstWord(UINT_PTR address) {
  return *reinterpret_cast<const void* const volatile*>(address);
}

// What lies at an address the module called: its table and the image that holds it, and
// the GetHandle slot (for the record, and for a failure's message).
std::string Describe(UINT_PTR address) {
  const void* table = FirstWord(address);
  ImageSection section = {};
  char name[MAX_PATH] = "(now in no image)";
  char text[MAX_PATH + 96];
  if (!FindImageSection(table, &section)) {
    snprintf(text, sizeof text, "0x%llx: table 0x%llx %s", static_cast<unsigned long long>(address),
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(table)), name);
    return text;
  }
  GetModuleFileNameA(reinterpret_cast<HMODULE>(const_cast<BYTE*>(section.image)), name, sizeof name);
  snprintf(text, sizeof text, "0x%llx: table 0x%llx in %s, GetHandle 0x%llx", static_cast<unsigned long long>(address),
           static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(table)), name,
           static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(
               FirstWord(reinterpret_cast<UINT_PTR>(static_cast<const void* const*>(table) + 3)))));
  return text;
}

class HandleScan : public DrawingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer.Holds()) << "another viewer holds the trace mailslot";
    DrawingTest::SetUp();
    viewer.Lines();
  }
  Viewer viewer;
};

TEST_F(HandleScan, EveryDataWordOfEveryImageAndASampleOfPrivateMemory) {
  PictureBuilder dib(24, 2, 2);
  dib.Fill(0x336699);
  HGLOBAL block = dib.Global();
  gCppObject.handle = gCodeTableObject.handle = block;

  // The code-section table: a copy of the genuine one, written with the page opened for the moment.
  void* room = reinterpret_cast<void*>((reinterpret_cast<UINT_PTR>(&ScanCodeRoom) + 63) & ~UINT_PTR(63));
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(room, sizeof(Table), PAGE_EXECUTE_READWRITE, &old));
  memcpy(room, *reinterpret_cast<const void* const*>(&gCppObject), sizeof(Table));
  ASSERT_TRUE(VirtualProtect(room, sizeof(Table), PAGE_EXECUTE_READ, &old));
  const void* const cppTable = *reinterpret_cast<const void* const*>(&gCppObject);
  *reinterpret_cast<const void**>(&gCodeTableObject) = room;

  Ref<ITbXFunction> function = Function(kMapToGray);
  std::set<UINT_PTR> planted = {reinterpret_cast<UINT_PTR>(&gCppObject), reinterpret_cast<UINT_PTR>(&gCodeTableObject)};
  for (int i = 0; i < 3; ++i) {
    const ExecuteResult r = CallOnDib(kMapToGray, dib);
    ASSERT_NE(ObjectOf(r.text), nullptr);
    planted.insert(reinterpret_cast<UINT_PTR>(ObjectOf(r.text)));
  }
  const size_t keptResults = received.size();

  Candidates candidates;
  ForEachImageSection(&AddSection, &candidates);
  AddPrivateSample(&candidates);
  candidates.addresses.reserve(2 * candidates.counted + planted.size());
  candidates.counting = false;
  ForEachImageSection(&AddSection, &candidates);
  AddPrivateSample(&candidates);
  for (UINT_PTR p : planted) candidates.addresses.push_back(p);
  ASSERT_LE(candidates.addresses.size(), candidates.addresses.capacity());
  viewer.Lines();

  std::map<std::string, size_t> refused;
  std::set<UINT_PTR> pictures;
  std::vector<UINT_PTR> calledUnplanted;
  size_t leftOut = 0;
  for (UINT_PTR address : candidates.addresses) {
    if (TBX_SCAN_SANITIZED && !planted.count(address) && !IsBadReadPtr(reinterpret_cast<const void*>(address), sizeof(void*))) {
      ImageSection section;
      if (FindImageSection(FirstWord(address), &section) && Instrumented(section.image)) {
        ++leftOut;
        continue;
      }
    }
    const std::string text = HandleTextOf(tbx::HandleTypePackedDib, reinterpret_cast<const void*>(address));
    std::vector<Arg> args;
    args.push_back(Arg::Text(text));
    const ExecuteResult r = Execute(function.get(), std::move(args));
    ASSERT_EQ(r.hr, S_OK) << text << " " << Describe(address);
    const std::vector<std::string> lines = viewer.Lines();
    if (r.text != text) {
      pictures.insert(address);
      Drop(r.text);
      continue;
    }
    const char* rule = nullptr;
    for (const std::string& line : lines) {
      for (const char* words : kRules) {
        if (!rule && line.find(text) != std::string::npos && line.find(words) != std::string::npos) rule = words;
      }
    }
    if (rule) ++refused[rule];
    else if (!planted.count(address)) calledUnplanted.push_back(address);
  }
  ASSERT_EQ(received.size(), keptResults);

  for (UINT_PTR p : planted) EXPECT_TRUE(pictures.count(p)) << "planted object 0x" << std::hex << p << " gave no picture";
  for (UINT_PTR p : pictures) EXPECT_TRUE(planted.count(p)) << "0x" << std::hex << p << " gave a picture, unplanted";
  EXPECT_EQ(gCppObject.otherCalls + gCodeTableObject.otherCalls, 0);

  printf("addresses: %zu (%zu words of image data sections, %zu of private memory, %zu planted), %zu left out as "
         "leading to code built with the sanitizers\n",
         candidates.addresses.size(), candidates.imageWords, candidates.privateWords, planted.size(), leftOut);
  printf("addresses tried: %zu\n", candidates.addresses.size() - leftOut);
  for (const char* rule : kRules) printf("  refused, %s: %zu\n", rule, refused[rule]);
  printf("  pictures: %zu, all planted\n", pictures.size());
  printf("  called without being planted, no picture: %zu\n", calledUnplanted.size());
  for (UINT_PTR address : calledUnplanted) printf("    %s\n", Describe(address).c_str());
  *reinterpret_cast<const void**>(&gCodeTableObject) = cppTable;
  gCppObject.handle = gCodeTableObject.handle = nullptr;
  GlobalFree(block);
}

}  // namespace
