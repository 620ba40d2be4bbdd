// The registry calls on both builds, on a key of their own below HKEY_CURRENT_USER\Software.
// On Linux every test works on a registry file of its own.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/win32.h"

namespace {

// Tests creating, opening and deleting registry keys and storing values in them, with a fixture
// that names a key and a file after the running test. SetUp builds both names, points the
// environment variable at the file and removes leftovers, so a test starts without its key;
// TearDown removes the key and the file again. Create returns an open handle, which the test must
// close itself. Values are read back through a newly opened handle, so they must have been stored
// with the key and not merely with the handle that wrote them.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Only win32shim reads this variable; the registry file lies in the working folder.
    static std::string variable;
    file = std::string("registry_test.") + info->name() + ".reg";
    variable = "WIN32SHIM_REGISTRY=" + file;
    // POSIX putenv places the passed buffer itself in the environment, so the string is static; a
    // local one would be gone after SetUp.
    putenv(&variable[0]);
    key = std::string("Software\\TbxRegistryTest\\") + info->name();
    // Must follow the assignment of key. A key left by an aborted run would be reported as
    // existing instead of new.
    Clean();
  }
  void TearDown() override {
    Clean();
    remove(file.c_str());
  }

  void Clean() {
    // The inner key goes first because RegDeleteKeyA refuses a key that still has subkeys. The
    // results are ignored, as either key may be absent.
    RegDeleteKeyA(HKEY_CURRENT_USER, (key + "\\Inner").c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  }

  // Opens the key if it exists and creates it otherwise; disposition tells which. A failure is
  // recorded but does not stop the test, so the result can be null.
  HKEY Create(const std::string& path, DWORD* disposition = nullptr) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, disposition),
              ERROR_SUCCESS);
    return h;
  }

  std::string key;
  std::string file;
};

TEST_F(Registry, CreatesOpensAndDeletesKeys) {
  // The non-null start value shows that a failed open clears the handle.
  HKEY h = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(h, nullptr);

  DWORD disposition = 0;
  HKEY created = Create(key, &disposition);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  // Opens a second handle and closes it at once; created stays open and is used below.
  RegCloseKey(Create(key, &disposition));
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

  HKEY inner = nullptr;
  ASSERT_EQ(RegCreateKeyExA(created, "Inner", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &inner, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(inner), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(created), ERROR_SUCCESS);

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (key + "\\Inner").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, (key + "\\Inner").c_str()), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (key + "\\Inner").c_str(), 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str()), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, StoresAndReadsValuesWithTheirTypesAndSizes) {
  HKEY h = Create(key);
  ASSERT_NE(h, nullptr);
  const DWORD number = 0x12345678;
  const char text[] = "Some text";
  const BYTE binary[3] = {1, 2, 3};
  ASSERT_EQ(RegSetValueExA(h, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  // Sizes are in bytes, and for text they include the terminator: 9 characters + 1 = 10.
  ASSERT_EQ(RegSetValueExA(h, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(h, "Binary", 0, REG_BINARY, binary, 3), ERROR_SUCCESS);
  RegCloseKey(h);

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(h, "number", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS)
      << "value names ignore case";
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, number);
  EXPECT_EQ(size, 4u);

  // With no data buffer the call succeeds and reports the needed size, even though the given size
  // is 0.
  size = 0;
  EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, sizeof text);
  char small[4] = "xyz";
  // With a buffer of only 4 bytes the call fails, but size still returns the 10 bytes needed.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  char buffer[32] = "";
  // size is both input and output, so it must be set to the buffer's capacity again before each
  // call.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, text);

  BYTE bytes[4] = {9, 9, 9, 9};
  size = 4;
  EXPECT_EQ(RegQueryValueExA(h, "Binary", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 9) << "nothing written past the value";

  size = 4;
  EXPECT_EQ(RegQueryValueExA(h, "Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);

  // The handle closed above was opened with KEY_READ only, which does not allow deleting values.
  h = Create(key);
  EXPECT_EQ(RegDeleteValueA(h, "Text"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(h, "Text"), ERROR_FILE_NOT_FOUND);
  size = 0;
  EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);
}

}  // namespace
