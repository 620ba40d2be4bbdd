// win32shim only: the registry file. Its location, the export format it reads (UTF-8 or
// UTF-16 with a byte-order mark, continued hex lists, deletions) and what it writes back.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/win32.h"

namespace {

// Checks the registry functions against a .reg file that belongs to one test and lies in the
// working folder. SetUp points WIN32SHIM_REGISTRY at that file, and the tests then work from
// either side of it. To check reading, a test puts raw bytes there with Write before its first
// registry call and looks the values up through Query. To check writing, it sets values through
// the registry functions, closes the key and searches the text that Read returns. The remaining
// tests look at handles of deleted keys and at the location used when the variable is not set.
class RegistryFile : public ::testing::Test {
 protected:
  // The file is named after the running test, for example shim_registry.ReadsTheExportFormat.reg,
  // so tests do not see each other's values. A file left by an aborted run is removed first; that
  // there is usually none to remove is no error.
  void SetUp() override {
    name = std::string("shim_registry.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".reg";
    unlink(name.c_str());
    setenv("WIN32SHIM_REGISTRY", name.c_str(), 1);
  }
  void TearDown() override { unlink(name.c_str()); }

  // Binary mode and the explicit length keep the bytes as given, including the zero bytes of
  // UTF-16 text.
  void Write(const std::string& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string Read() {
    std::string text;
    FILE* f = fopen(name.c_str(), "rb");
    // A missing file reads as empty text, so the searches in the caller fail with a message.
    if (!f) return text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
  }

  // The value's bytes, or "<status>" when it cannot be read.
  std::string Query(const char* key, const char* value, DWORD* type = nullptr) {
    HKEY h;
    LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h);
    // A failed open and a failed lookup give the same form. "<2>" is ERROR_FILE_NOT_FOUND and can
    // mean a missing key or a missing value.
    if (status != ERROR_SUCCESS) return "<" + std::to_string(status) + ">";
    char data[64];
    // Goes in as the room in the buffer and comes back as the length of the value, which for
    // strings includes the stored terminator.
    DWORD size = sizeof data;
    status = RegQueryValueExA(h, value, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    return status == ERROR_SUCCESS ? std::string(data, size) : "<" + std::to_string(status) + ">";
  }

  std::string name;
};

// Order matters in this text: "Gone" and the key Other are first created and then deleted, so a
// reader that ignored deletions would still find them. The text passes through two levels of
// escaping; the Path line stands in the file as "C:\\Reports \"new\"" and means C:\Reports "new".
const char kExport[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_CURRENT_USER\\Software\\Brumant\\Appearance\\unspecified]\r\n"
    "\"Language\"=dword:0000001a\r\n"
    "\"Path\"=\"C:\\\\Reports \\\"new\\\"\"\r\n"
    "@=\"default\"\r\n"
    "\"Bytes\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "\"Wide\"=qword\r\n"
    "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"Gone\"=\"soon\"\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKCU\\Software\\Other]\r\n"
    "\"x\"=dword:1\r\n"
    "[-HKEY_CURRENT_USER\\Software\\Other]\r\n"
    "[HKEY_CURRENT_USER\\Software\\Deep\\Down\\Below]\r\n";

TEST_F(RegistryFile, ReadsTheExportFormat) {
  Write(kExport);
  const char* key = "Software\\Brumant\\Appearance\\unspecified";
  DWORD type = 0;
  // The number 0x1a is stored little-endian as 1a 00 00 00. The explicit length is needed because
  // a string built from the literal alone would end at the first zero.
  EXPECT_EQ(Query(key, "Language", &type), std::string("\x1a\0\0\0", 4));
  EXPECT_EQ(type, DWORD(REG_DWORD));
  // 16 characters and the terminator make 17. The name is asked for as "path" although the file
  // says "Path".
  EXPECT_EQ(Query(key, "path", &type), std::string("C:\\Reports \"new\"\0", 17));
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(Query(key, nullptr), std::string("default\0", 8));
  EXPECT_EQ(Query(key, "Bytes", &type), std::string("\1\2\3\4", 4));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(Query(key, "Big", &type), std::string("\1\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(type, DWORD(REG_QWORD));
  EXPECT_EQ(Query(key, "Wide"), "<2>") << "a line that is no value is skipped";
  EXPECT_EQ(Query(key, "Gone"), "<2>");
  EXPECT_EQ(Query("SOFTWARE\\brumant\\APPEARANCE\\Unspecified", "LANGUAGE"), std::string("\x1a\0\0\0", 4));
  EXPECT_EQ(Query("Software\\Other", "x"), "<2>") << "a deleted key";
  EXPECT_EQ(Query("Software\\Deep", "x"), "<2>") << "the parents of a section exist";
  EXPECT_EQ(Query("Software\\Nowhere", "x"), "<2>");
  // Query answers "<2>" for a missing key too, so this refusal is what shows that the parent Deep
  // was really created.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Deep"), ERROR_ACCESS_DENIED) << "it has subkeys";
}

TEST_F(RegistryFile, ReadsUtf16WithByteOrderMark) {
  std::string utf16 = "\xFF\xFE";
  // Adding a zero byte turns an ASCII character into its little-endian UTF-16 unit. That is wrong
  // for the two bytes of the accented letter, which are therefore replaced afterwards.
  for (char c : std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n"
                            "\"Name\"=\"caf\xC3\xA9\"\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  // The UTF-8 bytes of "é" written above as two units; replace them with the one UTF-16 unit.
  size_t at = utf16.find(std::string("\xC3\0\xA9\0", 4));
  ASSERT_NE(at, std::string::npos);
  utf16.replace(at, 4, std::string("\xE9\0", 2));
  Write(utf16);
  // The value comes back as UTF-8: three letters, two bytes for the accented one and the
  // terminator make 6.
  EXPECT_EQ(Query("Software\\T", "Name"), std::string("caf\xC3\xA9\0", 6));
}

TEST_F(RegistryFile, WritesWhatItReadsBack) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\W", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 7;
  const char text[] = "a \"quoted\" \\ path";
  const BYTE bytes[2] = {0xAB, 0xCD};
  ASSERT_EQ(RegSetValueExA(h, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(h, "T", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(h, "B", 0, REG_BINARY, bytes, 2), ERROR_SUCCESS);
  RegCloseKey(h);
  std::string file = Read();
  // The header has 36 characters and must start at offset 0, so no byte-order mark may precede it.
  EXPECT_EQ(file.compare(0, 36, "Windows Registry Editor Version 5.00"), 0);
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\W]"), std::string::npos) << file;
  EXPECT_NE(file.find("\"N\"=dword:00000007"), std::string::npos) << file;
  EXPECT_NE(file.find("\"T\"=\"a \\\"quoted\\\" \\\\ path\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"B\"=hex:ab,cd"), std::string::npos) << file;
  EXPECT_EQ(Query("Software\\W", "T"), std::string(text, sizeof text));
}

TEST_F(RegistryFile, AHandleOfADeletedKeyFails) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\D", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  // The handle h is still open here; the deletion succeeds all the same.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\D"), ERROR_SUCCESS);
  DWORD size = 0;
  // The handle remains valid but its key is gone, which has a status of its own, different from
  // that of a missing value. Closing it still works, once.
  EXPECT_EQ(RegQueryValueExA(h, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryFile, DefaultsToTheUserConfigurationFolder) {
  std::string config = "shim_registry_config";
  // The variable set by SetUp has to go, or the default location would not be used.
  unsetenv("WIN32SHIM_REGISTRY");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
  std::string path = config + "/win32shim/registry.reg";
  EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
  // rmdir removes only empty folders, so the file goes first, then the inner folder, then the
  // outer one.
  unlink(path.c_str());
  rmdir((config + "/win32shim").c_str());
  rmdir(config.c_str());
}

}  // namespace
