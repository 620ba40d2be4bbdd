// The second trace channel: without the viewer's mailslot, a viewer window found by
// its class receives each line as WM_COPYDATA (tag 0, the line with a zero byte).
// Windows only: there are no windows on Linux.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/trace.h"
#include "support_test_util.h"

namespace {

// Holds a copy because the data of WM_COPYDATA is valid just while the message is being handled.
struct CopyData {
  ULONG_PTR tag;
  std::string bytes;  // cbData bytes as sent
};
// Global because the window procedure has no access to a test's locals; tests clear it before they
// trace.
std::vector<CopyData> received;

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The explicit length keeps the zero byte at the end in the string, so the tests can check
    // that it was sent.
    received.push_back({data->dwData, std::string(static_cast<const char*>(data->lpData), data->cbData)});
    return TRUE;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Registers a class and creates a window of it for the lifetime of the object. The window is not
// made visible. The class name is kept as a pointer and must outlive the object; the tests pass
// literals.
class ViewerWindow {
 public:
  explicit ViewerWindow(const char* className) : name(className) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ViewerProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, className, "viewer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  }
  ~ViewerWindow() {
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassA(name, GetModuleHandleA(nullptr));
  }
  HWND window;
  const char* name;
};

// Re-opens the trace channel while no viewer holds the mailslot.
void ReopenChannel() {
  // The viewer is looked for during Init, so a test must create its window or mailslot before
  // calling this function.
  HMODULE module = LibInfo.ModuleHandle();
  LibInfo.Shutdown();
  LibInfo.Init(module);
}

TEST(TraceWindow, ViewerWindowGetsEachLineAsCopyData) {
  ViewerWindow viewer("ChkClsLogscope32");
  ASSERT_NE(viewer.window, nullptr);
  ReopenChannel();
  ASSERT_EQ(LibInfo.ViewerWindow(), viewer.window);
  received.clear();
  // The two line feeds make one break, the bell is dropped and %d becomes 7, leaving "a" and "b7".
  // No message loop is needed: WM_COPYDATA is sent, not posted, and a window of the same thread
  // handles it before the send returns.
  Trace("a\n\nb\a%d", 7);
  const std::string prefix = std::string(LibInfo.ModuleBaseName()) + ":";
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].tag, 0u);
  EXPECT_EQ(received[0].bytes, prefix + "a" + std::string(1, '\0'));
  EXPECT_EQ(received[1].tag, 0u);
  EXPECT_EQ(received[1].bytes, prefix + "b7" + std::string(1, '\0'));
  LibInfo.Shutdown();
  LibInfo.Init(LibInfo.ModuleHandle());
}

TEST(TraceWindow, WindowClassesAreTriedInOrder) {
  for (const char* className : {"ChkLogscopeDest", "ChkClsLogscope16"}) {
    // Destroyed at the end of each round, so the next class name is tried without the previous
    // window present.
    ViewerWindow viewer(className);
    ASSERT_NE(viewer.window, nullptr) << className;
    ReopenChannel();
    EXPECT_EQ(LibInfo.ViewerWindow(), viewer.window) << className;
  }
  // The preferred class is created second, which shows that the order of the class names decides
  // and not the age of the windows.
  ViewerWindow later("ChkClsLogscope16");
  ViewerWindow first("ChkClsLogscope32");
  ReopenChannel();
  EXPECT_EQ(LibInfo.ViewerWindow(), first.window);
}

TEST(TraceWindow, MailslotComesFirst) {
  ViewerWindow viewer("ChkClsLogscope32");
  // Both channels exist when the channel is reopened, so the result shows which one takes
  // precedence.
  tbxtest::Mailslot slot;
  ASSERT_TRUE(slot.Valid());
  ReopenChannel();
  EXPECT_EQ(LibInfo.ViewerWindow(), nullptr) << "no window is looked for while the mailslot opens";
  received.clear();
  Trace("x");
  // The line must reach the mailslot alone; a copy to the window as well would be an error.
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(slot.Drain().size(), 1u);
  LibInfo.Shutdown();
  slot.Close();
  LibInfo.Init(LibInfo.ModuleHandle());
}

}  // namespace
