// The store on its own threads (the buffer's 100 ms step, the writer's tick)
// and the purge's 10 s tick, with clock time running fast: files appear for
// the fed spans, Stop leaves complete files only, the purge empties old days.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/rec-format/ssa_file.h"
#include "services/rec/store/rec_storage_manager.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

TEST(StoreThreadedTest, TheStoreWritesOnItsOwnThreads) {
  tuvo::test::EnsureCoreSetup();
  ClockOverride clock;
  const std::string dir = FreshFolder("threaded");
  auto buffer = std::make_shared<MultiStreamBufferImp>(true);
  FileCreatorWin::Seams seams;
  seams.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
  FileCreatorWin writer(buffer, std::make_shared<RecFilesInUse>(), seams);
  writer.SetRecDir(dir);
  const std::string node = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
  auto feeder = std::make_shared<TestFeeder>(node, buffer);
  const int64_t from = SpanStartOf(RecNow()) + kSpanMs;
  for (int i = 0; i < 100; ++i) feeder->Add(from + i * 200, WireFrame(node, from + i * 200, "frame"));
  buffer->AddStream(feeder);
  writer.AddStream(feeder);
  writer.Start();
  Clock::SetScale(20);
  // Generous real-time bound that only catches a hang.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (SsaFiles(dir).size() < 4 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  writer.Stop();
  const auto files = SsaFiles(dir);
  ASSERT_GE(files.size(), 4u);
  for (const auto& file : files)
    EXPECT_FALSE(CheckSsaFile(ReadBytes(file), std::nullopt).has_value()) << file;
}

TEST(StoreThreadedTest, ABufferLetGoInARecordersStepGoesOnlyAfterTheStep) {
  tuvo::test::EnsureCoreSetup();
  std::weak_ptr<MultiStreamBuffer> watch;
  {
    auto buffer = std::make_shared<MultiStreamBufferImp>(true);
    watch = buffer;
    // A recorder whose step lets go of the buffer, as one does whose store
    // parts were cleared meanwhile: once this scope ends, its hold is the
    // buffer's last (only the buffer's thread runs the step).
    ASSERT_EQ(buffer->AddStream(std::make_shared<StepRecorder>([held = buffer]() mutable { held.reset(); })), kRecOk);
  }
  // The buffer's own step runs the recorder's, which drops the buffer; the
  // step then goes on with the recorders after it: on freed members, unless
  // the buffer lives until its step is over.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!watch.expired() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tuvo::rec::test

namespace tuvo::rec::test {
namespace {

TEST(StoreThreadedTest, ThePurgeRunsOnItsOwnThreadBetweenStartAndStop) {
  tuvo::test::EnsureCoreSetup();
  ClockOverride clock;
  const std::string dir = FreshFolder("threaded-purge");
  RecStorageManagerWin::Seams seams;
  seams.freeBytes = [](const std::string&) { return std::optional<uint64_t>(0); };  // always short of space
  RecStorageManagerWin purge(std::make_shared<RecFilesInUse>(), seams);
  purge.SetRecDir(dir);
  for (int i = 0; i < 25; ++i) {
    const std::string path = SpanFilePath(dir, Lst("20200101000000000") + i * kSpanMs);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
  }
  Clock::SetScale(50);
  purge.Start();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::filesystem::exists(dir + "/20200101") && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  purge.Stop();
  EXPECT_FALSE(std::filesystem::exists(dir + "/20200101"));
}

}  // namespace
}  // namespace tuvo::rec::test
