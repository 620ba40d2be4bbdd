// Critical sections: recursive for the owner, exclusive across threads.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32.h"

namespace {

// Gives each test a critical section that SetUp initialises and TearDown deletes, so a test must
// leave it as often as it entered. OtherThreadCanEnter tries from a second thread, because the
// owner itself would be let in again, and leaves at once on success, so asking does not change who
// holds the lock.
class CriticalSection : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&cs_); }
  void TearDown() override { DeleteCriticalSection(&cs_); }
  bool OtherThreadCanEnter() {
    bool entered = false;
    std::thread other([&] {
      entered = TryEnterCriticalSection(&cs_) != FALSE;
      if (entered) LeaveCriticalSection(&cs_);
    });
    other.join();
    return entered;
  }
  CRITICAL_SECTION cs_;
};

TEST_F(CriticalSection, OwnerMayEnterAgainAndMustLeaveAsOften) {
  EnterCriticalSection(&cs_);
  EnterCriticalSection(&cs_);
  EXPECT_TRUE(TryEnterCriticalSection(&cs_));
  EXPECT_FALSE(OtherThreadCanEnter());
  LeaveCriticalSection(&cs_);
  LeaveCriticalSection(&cs_);
  EXPECT_FALSE(OtherThreadCanEnter()) << "entered three times, left twice";
  LeaveCriticalSection(&cs_);
  EXPECT_TRUE(OtherThreadCanEnter());
}

TEST_F(CriticalSection, ExcludesOtherThreads) {
  long counter = 0;  // deliberately not atomic: only the lock protects it
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      EnterCriticalSection(&cs_);
      long seen = counter;
      // Yielding between the read and the write gives the other thread a chance to read the same
      // value; without exclusion, increments would then be lost and the total fall below 40000.
      std::this_thread::yield();
      counter = seen + 1;
      LeaveCriticalSection(&cs_);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST_F(CriticalSection, SpinCountReturnsThePreviousValue) {
  EXPECT_EQ(SetCriticalSectionSpinCount(&cs_, 4000), 0u);
  EXPECT_EQ(SetCriticalSectionSpinCount(&cs_, 10), 4000u);
  EnterCriticalSection(&cs_);  // still a working lock
  LeaveCriticalSection(&cs_);
}

}  // namespace
