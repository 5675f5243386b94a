// A lock wait that runs out in the store writes its "mutex timeout" record as
// every other module does: where it happened first, then the text with the
// holder's tag. The lock is held by one of the store's own steps, stopped at a
// gate in a seam, while clock time passes for the waiting operation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "framework/testing/thread_test_support.h"
#include "services/rec/store/rec_storage_manager.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

constexpr auto kHang = std::chrono::seconds(60);  // only catches a hang

using tuvo::test::Gate;

struct Expected {
  int32_t tag;
  const char* subject;
  const char* text;  // the record's second text, the holder's tag after a tab
};

class StoreLockTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tuvo::test::EnsureCoreSetup();
    Clock::SetManual(true);
    log_ = std::make_unique<tuvo::test::CapturedLog>();
  }
  void TearDown() override { log_.reset(); }

  // Clock time passes, as for a lock wait, until `done` (or a hang).
  static void PassClockTimeUntil(const std::atomic<bool>& done) {
    const auto limit = std::chrono::steady_clock::now() + kHang;
    while (!done && std::chrono::steady_clock::now() < limit) {
      Clock::Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // `hold` runs on its own thread and stops at the gate holding a lock; then
  // `call` waits for that lock while clock time passes, and must fail.
  void ExpectTimeout(Gate& gate, const std::function<void()>& hold,
                     const std::vector<std::pair<std::function<int32_t()>, Expected>>& calls) {
    std::thread holder(hold);
    ASSERT_TRUE(gate.WaitHeld());
    for (const auto& entry : calls) {
      const auto& call = entry.first;
      const Expected& expected = entry.second;
      std::atomic<bool> done{false};
      int32_t result = 0;
      std::thread waiter([&] {
        result = call();
        done = true;
      });
      PassClockTimeUntil(done);
      waiter.join();
      EXPECT_EQ(result, kRecLockTimeout) << expected.subject << " " << expected.tag;
      bool found = false;
      for (const auto& r : log_->File().Records()) {
        if (r.level != kLogError || r.second != expected.tag) continue;
        found = true;
        EXPECT_EQ(r.firstText, expected.subject) << "the place comes first";
        EXPECT_EQ(r.secondText, expected.text) << "then the text and the holder's tag";
      }
      EXPECT_TRUE(found) << expected.subject << " " << expected.tag;
    }
    gate.Open();
    holder.join();
  }

  ClockOverride clock_;
  std::unique_ptr<tuvo::test::CapturedLog> log_;
};

TEST_F(StoreLockTimeoutTest, TheWriterNamesItselfThenTheTextAndTheHolder) {
  Gate gate;
  FileCreatorWin::Seams seams;
  seams.ownThread = false;
  seams.freeBytes = [&gate](const std::string&) {
    gate.Pass();  // the idle tick's free-space check: object lock 15, disk lock 28
    return std::optional<uint64_t>(uint64_t{1} << 40);
  };
  auto buffer = std::make_shared<MultiStreamBufferImp>(false);
  FileCreatorWin writer(buffer, nullptr, seams);
  writer.SetRecDir(FreshFolder("lock-timeout-writer"));
  writer.Start();
  Clock::Advance(FileCreatorWin::kIdleTickMs);
  int32_t state = 0;
  int32_t status = 0;
  ExpectTimeout(gate, [&] { writer.ThreadCall(0); },
                {{[&] { return writer.GetState(state); }, {25, "FileCreatorWin", "mutex timeout\t15"}},
                 {[&] { return writer.GetDiskStatus(status); }, {26, "FileCreatorWin", "mutex timeout\t28"}}});
}

TEST_F(StoreLockTimeoutTest, ThePurgeNamesTheOperationThenTheTextAndTheHolder) {
  Gate gate;
  RecStorageManagerWin::Seams seams;
  seams.ownThread = false;
  seams.freeBytes = [&gate](const std::string&) {
    gate.Pass();  // inside the tick, under the object lock (tag 15)
    return std::optional<uint64_t>(uint64_t{1} << 40);
  };
  RecStorageManagerWin purge(nullptr, seams);
  purge.SetRecDir(FreshFolder("lock-timeout-purge"));
  std::string folder;
  ExpectTimeout(gate, [&] { purge.ThreadCall(0); },
                {{[&] { return purge.GetRecDir(folder); }, {19, "GetRecDir", "mutex timeout \t15"}}});
}

TEST_F(StoreLockTimeoutTest, TheBufferNamesTheOperationThenTheTextAndTheHolder) {
  Gate gate;
  MultiStreamBufferImp buffer(false);
  // A recorder whose step stops at the gate: the buffer's step then holds
  // the map lock.
  buffer.AddStream(std::make_shared<StepRecorder>([&gate] { gate.Pass(); }));
  int64_t time = 0;
  BaseMemoryBlock frame;
  ExpectTimeout(gate, [&] { buffer.ThreadCall(0); },
                {{[&] { return buffer.Clear(); }, {20, "MultiStreamBufferImp::Clear", "mutex timeout \t15"}},
                 {[&] { return buffer.GetNext("x", 0, 1, time, frame); },
                  {16, "MultiStreamBufferImp::GetNext", "mutex timeout 1,\t15"}}});
}

// The writer reads the common fixed date every tick: it never waits for the
// buffer's step, which runs every recorder's step (each behind its
// recorder's own lock) and may be held up by any of them. It reads the date
// of the last step that ended.
TEST_F(StoreLockTimeoutTest, TheFixedDateIsReadWithoutWaitingForTheRecordersSteps) {
  Gate gate;
  MultiStreamBufferImp buffer(false);
  int64_t before = 0;
  ASSERT_EQ(buffer.GetFixedDate(before), kRecOk);
  buffer.AddStream(std::make_shared<StepRecorder>([&gate] { gate.Pass(); }));
  std::thread holder([&] { buffer.ThreadCall(0); });
  ASSERT_TRUE(gate.WaitHeld());
  std::atomic<bool> done{false};
  int32_t result = kRecFailed;
  int64_t fixed = 0;
  std::thread reader([&] {
    result = buffer.GetFixedDate(fixed);
    done = true;
  });
  PassClockTimeUntil(done);  // a reader that waited for the lock would time out
  reader.join();
  gate.Open();
  holder.join();
  EXPECT_EQ(result, kRecOk);
  EXPECT_EQ(fixed, before);
  for (const auto& r : log_->File().Records()) EXPECT_NE(r.level, kLogError) << r.firstText << " " << r.secondText;
}

}  // namespace
}  // namespace tuvo::rec::test
