// Handle objects of another's making: the shapes an object named from outside can take,
// each as a small fixture. A test handle object gets each fixture's interface table in
// place of its own; the trace says which test an object failed, only genuine objects
// give a picture, a call that faults passes the drawing through and the module goes on.
// The test holds the trace viewer's mailslot, so it runs alone.
#include <gtest/gtest.h>

#include "platform/host_image.h"
#include "tests/functions/drawing_host.h"
#include "tests/functions/texts_host.h"

// Room for interface tables in a code section, filled at run time with the protection
// changed for the moment: some compilers put interface tables in code.
__attribute__((naked, noinline, used)) void CodeRoom() { __asm__("  .fill 128, 1, 0xCC\n"); }

namespace {

using namespace tbxtest;

const int kSlots = 6;  // IUnknown's three, GetHandle, GetType, the destructor
typedef const void* Table[kSlots];

// Room for interface tables in read-only data, filled the same way.
__attribute__((used)) const Table kReadOnlyRoom[8] = {};
// A table in writable data.
Table gWritableTable;

// Pages that are never accessible, for a GetHandle that faults.
volatile const BYTE* gNoAccess = nullptr;

__attribute__((no_sanitize_address, noinline)) HANDLE STDMETHODCALLTYPE FaultingGetHandle(void*) {
  return reinterpret_cast<HANDLE>(UINT_PTR(gNoAccess[0]));
}

// Copies int3 instructions onto the stack and jumps there: an execute fault where the
// stack cannot be executed, a breakpoint where it can.
__attribute__((noinline)) HANDLE STDMETHODCALLTYPE StackJumpGetHandle(void*) {
  volatile unsigned char code[32];
  for (volatile unsigned char& c : code) c = 0xCC;
  typedef HANDLE (*Jump)();
  return reinterpret_cast<Jump>(reinterpret_cast<UINT_PTR>(const_cast<unsigned char*>(code)))();
}

// A GetHandle of another signature: the method pops three arguments where the module
// pushed one (stdcall), and gives the handle all the same.
__attribute__((noinline)) HANDLE STDMETHODCALLTYPE ThreeArgumentGetHandle(TestHandle* self, void*, void*) {
  ++self->getHandleCalls;
  return self->handle;
}

const void* const* TableOf(const void* object) { return *static_cast<const void* const* const*>(object); }

// Writes a table into read-only memory of an image, opening its pages for the moment.
void WriteProtected(const void* at, const Table& table, DWORD protection) {
  void* room = const_cast<void*>(at);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(room, sizeof(Table), protection == PAGE_READONLY ? PAGE_READWRITE : PAGE_EXECUTE_READWRITE,
                             &old));
  memcpy(room, table, sizeof(Table));
  ASSERT_TRUE(VirtualProtect(room, sizeof(Table), protection, &old));
}

class ForeignObjects : public DrawingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer.Holds()) << "another viewer holds the trace mailslot";
    DrawingTest::SetUp();
    viewer.Lines();
    dib.Fill(0x336699);
    block = dib.Global();
  }
  void TearDown() override {
    GlobalFree(block);
    SetOwnHandlesOnly(false);
    DrawingTest::TearDown();
  }

  // Sets the value beside the language, or removes it; the module reads it again once
  // the second it keeps it for has passed.
  static void SetOwnHandlesOnlyAndWait(bool on) {
    SetOwnHandlesOnly(on);
    Sleep(1100);
  }
  static void SetOwnHandlesOnly(bool on) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    if (on) {
      EXPECT_EQ(RegSetValueExA(key, kOwnHandlesOnly, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
                ERROR_SUCCESS);
    } else {
      RegDeleteValueA(key, kOwnHandlesOnly);
    }
    RegCloseKey(key);
  }
  static constexpr const char* kOwnHandlesOnly = "OwnHandleObjectsOnly";

  // Calls BMPMapToGray on a test handle object whose table is replaced by table (null:
  // its own); the trace lines of the call in *lines.
  ExecuteResult CallWithTable(const void* table, std::vector<std::string>* lines, int* getHandleCalls) {
    TestHandle handle(block);
    const void* own = TableOf(&handle);
    if (table) *reinterpret_cast<const void**>(&handle) = table;
    const std::string text = HandleTextOf(tbx::HandleTypePackedDib, &handle);
    ExecuteResult r = Call(kMapToGray, text);
    *reinterpret_cast<const void**>(&handle) = own;
    *lines = viewer.Lines();
    *getHandleCalls = handle.getHandleCalls;
    EXPECT_EQ(handle.otherCalls, 0);
    EXPECT_EQ(handle.refCount, 1);
    if (r.text == text) r.text.clear();  // passed through
    return r;
  }

  // A copy of a genuine test handle object's table with one slot replaced.
  static void GenuineWith(Table& table, int slot, const void* code) {
    TestHandle genuine(nullptr);
    memcpy(table, TableOf(&genuine), sizeof(Table));
    if (slot >= 0) table[slot] = code;
  }

  Viewer viewer;
  PictureBuilder dib{24, 2, 2};
  HGLOBAL block = nullptr;
};

// The start of the first read-only data section of an image.
struct ReadOnlyData {
  const BYTE* image;
  const BYTE* start;
};
bool FindReadOnlyData(const ImageSection& section, void* context) {
  ReadOnlyData* data = static_cast<ReadOnlyData*>(context);
  if (section.image != data->image || section.writable || section.executable || section.resources ||
      section.end - section.start < 64)
    return true;
  data->start = section.start;
  return false;
}

bool Mentions(const std::vector<std::string>& lines, const char* words) {
  for (const std::string& line : lines) {
    if (line.find(words) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ForeignObjects, EachShapeOfTable) {
  const SIZE_T page = 0x10000;
  BYTE* noAccess = static_cast<BYTE*>(VirtualAlloc(nullptr, page, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(noAccess, nullptr);
  gNoAccess = noAccess;

  // The tables in the two rooms: 0 genuine, 1 a slot in code of another image, 2 a slot
  // that faults, 3 a slot that jumps to the stack, 4 a GetHandle that pops three arguments.
  Table tables[5];
  GenuineWith(tables[0], -1, nullptr);
  GenuineWith(tables[1], 3, reinterpret_cast<const void*>(&GlobalSize));
  GenuineWith(tables[2], 3, reinterpret_cast<const void*>(&FaultingGetHandle));
  GenuineWith(tables[3], 3, reinterpret_cast<const void*>(&StackJumpGetHandle));
  GenuineWith(tables[4], 3, reinterpret_cast<const void*>(&ThreeArgumentGetHandle));
  for (int i = 0; i < 5; ++i) WriteProtected(&kReadOnlyRoom[i], tables[i], PAGE_READONLY);
  // Aligned inside the room.
  const void* codeTable = reinterpret_cast<const void*>((reinterpret_cast<UINT_PTR>(&CodeRoom) + 63) & ~UINT_PTR(63));
  WriteProtected(codeTable, tables[0], PAGE_EXECUTE_READ);
  GenuineWith(gWritableTable, -1, nullptr);
  std::vector<const void*> heapTable(tables[0], tables[0] + kSlots);
  GenuineWith(tables[1], 0, reinterpret_cast<const void*>(&GlobalSize));
  WriteProtected(&kReadOnlyRoom[5], tables[1], PAGE_READONLY);

  // The module's string table of ids 96 to 111, aligned for a table.
  const WORD english = 0x0009;  // as the module asks for language code 1
  HRSRC resource = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(7), english);
  ASSERT_NE(resource, nullptr);
  const BYTE* text = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
  ASSERT_NE(text, nullptr);
  ASSERT_GE(SizeofResource(module, resource), 2 * sizeof(Table));
  const void* resourceTable =
      reinterpret_cast<const void*>((reinterpret_cast<UINT_PTR>(text) + sizeof(void*) - 1) & ~(sizeof(void*) - 1));

  // Read-only data of the module: where its own objects' tables lie.
  ReadOnlyData moduleData = {reinterpret_cast<const BYTE*>(module), nullptr};
  ForEachImageSection(&FindReadOnlyData, &moduleData);
  ASSERT_NE(moduleData.start, nullptr);

  const struct {
    const char* shape;
    const void* table;
    const char* line;  // what the trace says; null for a picture
    int getHandleCalls;
  } cases[] = {
      {"C++ object", nullptr, nullptr, 1},
      {"table in a code section", codeTable, nullptr, 1},
      {"table in read-only data", &kReadOnlyRoom[0], nullptr, 1},
      {"GetHandle popping three arguments", &kReadOnlyRoom[4], nullptr, 1},
      {"table in writable data", gWritableTable, "its interface table lies in writable memory", 0},
      {"table on the heap", heapTable.data(), "its interface table lies in no section of a loaded image", 0},
      {"table in the resources", resourceTable, "its interface table lies in the resources of an image", 0},
      {"table in the module's data", moduleData.start,
       "its interface table lies in the module or in a library it binds to", 0},
      {"GetHandle in code of another image", &kReadOnlyRoom[1],
       "its GetHandle slot leads into no code of the table's image", 0},
      {"QueryInterface in code of another image", &kReadOnlyRoom[5],
       "its QueryInterface slot leads into no code of the table's image", 0},
      {"GetHandle that faults", &kReadOnlyRoom[2], "the object's GetHandle, or the block it gave, faulted", 0},
      {"GetHandle that jumps to the stack", &kReadOnlyRoom[3], "the object's GetHandle, or the block it gave, faulted",
       0},
      {"C++ object after the faults", nullptr, nullptr, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    int calls = 0;
    const ExecuteResult r = CallWithTable(c.table, &lines, &calls);
    ASSERT_EQ(r.hr, S_OK) << c.shape;
    if (c.line) {
      EXPECT_EQ(r.text, "") << c.shape << ": passed through";
      EXPECT_TRUE(Mentions(lines, c.line)) << c.shape << ": " << (lines.empty() ? "no trace line" : lines.back());
    } else {
      ASSERT_NE(r.text, "") << c.shape << ": " << (lines.empty() ? "" : lines.back());
      const uint32_t grey = Picture(r.text).Pixel(0, 0);
      EXPECT_TRUE((grey & 0xFF) == (grey >> 8 & 0xFF) && (grey & 0xFF) == (grey >> 16)) << c.shape << ": " << grey;
      EXPECT_FALSE(Mentions(lines, "WRN:")) << c.shape << ": " << lines.back();
    }
    // The faulting slots still count their call: they are reached, and end there.
    if (c.getHandleCalls == 1 || !strstr(c.line, "faulted")) {
      EXPECT_EQ(calls, c.getHandleCalls) << c.shape;
    }
  }
  VirtualFree(noAccess, 0, MEM_RELEASE);
}

// An object not in writable memory is not called: here a genuine table's pointer stored
// in read-only data.
TEST_F(ForeignObjects, ObjectInReadOnlyMemory) {
  TestHandle genuine(block);
  Table object = {TableOf(&genuine)};
  WriteProtected(&kReadOnlyRoom[6], object, PAGE_READONLY);
  const std::string text = HandleTextOf(tbx::HandleTypePackedDib, &kReadOnlyRoom[6]);
  const ExecuteResult r = Call(kMapToGray, text);
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.text, text);
  EXPECT_TRUE(Mentions(viewer.Lines(), "the object is not in committed, readable, writable memory"));
  EXPECT_EQ(genuine.getHandleCalls, 0);
}

// With OwnHandleObjectsOnly set beside the language, a host's object passes through and
// the module's own results are still read; without it the host's object is read again.
TEST_F(ForeignObjects, SettingAcceptsOnlyOwnHandleObjects) {
  std::vector<std::string> lines;
  int calls = 0;
  const ExecuteResult own = CallWithTable(nullptr, &lines, &calls);
  ASSERT_NE(own.text, "");

  SetOwnHandlesOnlyAndWait(true);
  ExecuteResult host = CallWithTable(nullptr, &lines, &calls);
  ASSERT_EQ(host.hr, S_OK);
  EXPECT_EQ(host.text, "");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Mentions(lines, "names no handle object of the module, and the settings accept no other"));
  const ExecuteResult nested = Call(kSmoothe, own.text);
  ASSERT_EQ(nested.hr, S_OK);
  EXPECT_NE(nested.text, own.text) << "the module's own result is read";

  SetOwnHandlesOnlyAndWait(false);
  host = CallWithTable(nullptr, &lines, &calls);
  EXPECT_NE(host.text, "");
  EXPECT_EQ(calls, 1);
}

}  // namespace
