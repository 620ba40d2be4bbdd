// Trace output through a real mailslot held by the test as the viewer. The test
// program's base name, "tbxtrace", makes the 9-byte line prefix "tbxtrace:".
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/string.h"
#include "support/trace.h"
#include "support_test_util.h"

namespace {

using Lines = std::vector<std::string>;

// Gives the tests their own suite name; prefix and Received() come from the base class.
class TraceTest : public tbxtest::TraceChannel {};

TEST_F(TraceTest, PrefixIsTheBaseName) { EXPECT_EQ(prefix, "tbxtrace:"); }

TEST_F(TraceTest, LineBreaks) {
  struct Case {
    const char* text;
    Lines expected;  // without prefix
  };
  // The cases treat two adjacent break characters, in any mix of \r and \n, as one break. In
  // "a\n\n\nb" the first two end "a" and the third ends an empty line. Breaks at the start yield
  // no lines, and a break at the end adds no empty one.
  const Case cases[] = {
      {"a\nb", {"a", "b"}},
      {"\n\n\nx", {"x"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb\r\rc\n\nd", {"a", "b", "c", "d"}},
      {"a\n\n\nb", {"a", "", "b"}},
      {"a\n", {"a"}},
      {"\r\n", {}},
      {"", {}},
      {"tab\there\x01", {"tab\there\x01"}},
  };
  for (const Case& c : cases) {
    Trace("%s", c.text);
    Lines expected;
    for (const std::string& line : c.expected) expected.push_back(prefix + line);
    // Received() also empties the channel, so each round sees just the lines of its own text.
    Lines got = Received();
    EXPECT_EQ(got, expected) << "text: " << c.text;
  }
}

TEST_F(TraceTest, LongLinesGoOutInChunksOf257BytesEachWithPrefix) {
  std::string line;
  // The running alphabet exposes a chunk cut at the wrong place: 248 % 26 is 14, so the second
  // chunk must begin with 'o'. A line of equal letters would hide a small shift.
  for (int i = 0; i < 600; ++i) line += static_cast<char>('a' + i % 26);
  Trace("%s", line.c_str());
  Lines got = Received();
  // The 257 bytes include the prefix: 9 + 248 per full chunk. The 600 characters split into 248,
  // 248 and 104, and the last chunk has 9 + 104 = 113 bytes.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 257u);
  EXPECT_EQ(got[1].size(), 257u);
  EXPECT_EQ(got[2].size(), 113u);
  EXPECT_EQ(got[0], prefix + line.substr(0, 248));
  EXPECT_EQ(got[1], prefix + line.substr(248, 248));
  EXPECT_EQ(got[2], prefix + line.substr(496));
}

TEST_F(TraceTest, MessagesAreCutAt1024Characters) {
  std::string text(2000, 'x');
  Trace("%s", text.c_str());
  size_t total = 0;
  for (const std::string& chunk : Received()) {
    // This must stop the test before the subtraction below, which is unsigned and would wrap for a
    // chunk shorter than the prefix.
    ASSERT_EQ(chunk.compare(0, prefix.size(), prefix), 0);
    total += chunk.size() - prefix.size();
  }
  // The limit applies to the message text without prefixes, summed over its chunks: four of 248
  // and one of 32.
  EXPECT_EQ(total, 1024u);
}

TEST_F(TraceTest, FormatsItsArguments) {
  Trace("WRN: %d of %s at 0x%04x", 3, "five", 0x29A0u);
  EXPECT_EQ(Received(), Lines({prefix + "WRN: 3 of five at 0x29a0"}));
}

TEST_F(TraceTest, BellBeepsAndIsNotStored) {
  Trace("a\ab\a");
  EXPECT_EQ(Received(), Lines({prefix + "ab"}));
}

TEST_F(TraceTest, MessagesFromManyThreadsNeverInterleave) {
  const int kThreads = 4;
  const int kMessages = 40;
  std::vector<std::thread> threads;
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread sends a single repeated letter, so a line mixed from two threads matches no
    // entry of the set. With its prefix a line has 109 bytes and fits in one chunk.
    expected.insert(prefix + std::string(100, static_cast<char>('a' + t)));
    threads.emplace_back([t] {
      const std::string line(100, static_cast<char>('a' + t));
      for (int i = 0; i < kMessages; ++i) Trace("%s\n", line.c_str());
    });
  }
  // The threads must have finished before Received() is called, or the count of 160 could fall
  // short.
  for (std::thread& thread : threads) thread.join();
  Lines got = Received();
  EXPECT_EQ(got.size(), static_cast<size_t>(kThreads * kMessages));
  for (const std::string& line : got) EXPECT_EQ(expected.count(line), 1u) << line;
}

TEST_F(TraceTest, EmitTraceSendsAnAlreadyFormattedText) {
  // The caller holds TraceLock around EmitTrace. The "%" in the text must arrive unchanged, since
  // no formatting takes place at this level.
  TraceLock.Lock();
  EmitTrace(LibInfo, "100% done\nnext");
  TraceLock.Unlock();
  EXPECT_EQ(Received(), Lines({prefix + "100% done", prefix + "next"}));
}

TEST_F(TraceTest, StringReportsWritesThroughABadIndex) {
  {
    String s("abc");
    // Index 3 is the terminator's place and already out of bounds for a write. Neither this write
    // nor the one at 100 may alter the text, and the two together give one report.
    s[3] = 'x';
    s[100] = 'y';
    EXPECT_STREQ(s.GetText(), "abc");
    EXPECT_EQ(s.GetAt(3), '\0');
    EXPECT_TRUE(Received().empty()) << "reported when the string is destroyed";
  }
  EXPECT_EQ(Received(), Lines({prefix + "WRN: detected write to String::operator[] with index out of bounds"}));
  {
    String none;
    none[0] = 'x';
    String inRange("abc");
    inRange[2] = 'z';
  }
  EXPECT_TRUE(Received().empty()) << "a null string and in-range writes report nothing";
}

// A viewer that starts after the channel was chosen is not noticed: tracing stays
// inactive and does not even format (a format with an unreadable text argument would
// fault if it did).
TEST(TraceInactive, NoViewerMeansNoFormattingAndNothingSent) {
  // The handle is read before Shutdown so that Init can be given the same module again.
  const HMODULE module = LibInfo.ModuleHandle();
  LibInfo.Shutdown();
  LibInfo.Init(module);  // no viewer holds the mailslot now
  // An assertion and not an expectation: with tracing active, the unreadable pointer passed below
  // would be dereferenced.
  ASSERT_FALSE(LibInfo.TraceActive());
  // The slot has to be created after Init; created earlier, it would be found and tracing would be
  // active.
  tbxtest::Mailslot slot;
  ASSERT_TRUE(slot.Valid());
  Trace("%s", reinterpret_cast<const char*>(16));
  Trace("plain text\n");
  TraceLock.Lock();
  EmitTrace(LibInfo, "emitted");
  TraceLock.Unlock();
  EXPECT_TRUE(slot.Drain().empty());
}

}  // namespace
