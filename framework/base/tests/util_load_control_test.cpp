#include "framework/base/load/util_load_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/clock/clock.h"
#include "framework/base/load/cpu_load_sampler.h"
#include "framework/testing/framework_fixture.h"
#include "framework/base/system/util_system_info.h"

namespace tuvo {
namespace {

using Pool = UtilLoadControl::Pool;

TEST(LoadControlTest, SmoothedLoadDropsSmallestAndLargest) {
  UtilLoadControl control({});
  for (int32_t sample : {10, 20, 30, 40, 50, 100}) control.AddSample(sample);
  EXPECT_EQ(control.GetCpuLoad(), 35);
}

// A fed sequence of loads, one control step each: the work ratio and the
// ratios passed on to clients and servers.
TEST(LoadControlTest, WorkRatiosFollowTheLoad) {
  struct Step {
    int32_t load;
    int32_t work;
    int32_t client;
    int32_t server;
  };
  const Step steps[] = {
      {95, 93, 93, 100},  // (95-80)*50/100 = 7 off
      {95, 86, 86, 100},  {100, 76, 76, 100}, {100, 66, 66, 100}, {100, 56, 56, 100},
      {100, 46, 46, 100}, {100, 36, 36, 100}, {100, 26, 26, 100}, {100, 16, 16, 100},
      {100, 6, 6, 100},   {100, -4, 5, 96},   {100, -14, 5, 86},  {75, -14, 5, 86},  // between the marks
      {80, -14, 5, 86},   {70, -14, 5, 86},  // a load equal to a mark changes nothing
      {0, 7, 7, 100},     // (70-0)*30/100 = 21 added
      {0, 28, 28, 100},   {0, 49, 49, 100},   {0, 70, 70, 100},   {0, 91, 91, 100},
      {0, 100, 100, 100},
  };
  UtilLoadControl control({});
  int64_t now = 0;
  for (const Step& step : steps) {
    for (int i = 0; i < 6; ++i) control.AddSample(step.load);
    now += 2001;
    ASSERT_TRUE(control.ControlStep(now));
    EXPECT_EQ(control.GetWorkRatio(), step.work) << "load " << step.load;
    EXPECT_EQ(control.GetClientRatio(), step.client) << "load " << step.load;
    EXPECT_EQ(control.GetServerRatio(), step.server) << "load " << step.load;
  }
  EXPECT_FALSE(control.ControlStep(now + 2000)) << "not before the control period has passed";
}

TEST(LoadControlTest, WorkRatioNeverBelowMinus90) {
  UtilLoadControl::Settings settings;
  settings.downRate = 100;
  UtilLoadControl control(settings);
  for (int i = 0; i < 6; ++i) control.AddSample(100);
  for (int64_t step = 1; step <= 20; ++step) control.ControlStep(step * 3000);
  EXPECT_EQ(control.GetWorkRatio(), -90);
  EXPECT_EQ(control.GetServerRatio(), 10);
  EXPECT_EQ(control.GetClientRatio(), 5);
}

// Budget 1000 fps; other sessions hold 970 fps, session A 25 fps.
class FrameBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_.Add(&others_, false);
    control_.Add(&a_, false);
    control_.Add(&fresh_, false);
    ASSERT_EQ(control_.SetRateAndGetRatio(UtilLoadControl::kClient, &others_, 970).rate, 970);
    ASSERT_EQ(control_.SetRateAndGetRatio(UtilLoadControl::kClient, &a_, 25).rate, 25);
  }
  int32_t Ask(const void* session, int32_t rate) {
    return control_.SetRateAndGetRatio(UtilLoadControl::kClient, session, rate).rate;
  }
  UtilLoadControl control_{{}};
  int others_ = 0;
  int a_ = 0;
  int fresh_ = 0;
};

TEST_F(FrameBudgetTest, BudgetIsReachedNotExceeded) {
  EXPECT_EQ(Ask(&a_, 30), 30);
  EXPECT_EQ(control_.GrantedSum(UtilLoadControl::kClient), 1000 * 1000);
}

TEST_F(FrameBudgetTest, OverBudgetKeepsTheGrantOrGivesOneFrame) {
  EXPECT_EQ(Ask(&a_, 31), 25);
  EXPECT_EQ(Ask(&fresh_, 31), 1);
  EXPECT_EQ(control_.GrantedSum(UtilLoadControl::kClient), 996 * 1000);
}

TEST_F(FrameBudgetTest, SlowRatesAreAlwaysGranted) {
  EXPECT_EQ(Ask(&fresh_, 1), 1);
  EXPECT_EQ(Ask(&fresh_, -5), -5);
  EXPECT_EQ(Ask(&fresh_, 0), 0);
  int stranger = 0;
  EXPECT_EQ(Ask(&stranger, 5), 0) << "a session never added";
  control_.Remove(&a_, false);
  EXPECT_EQ(Ask(&a_, 5), 0);
  EXPECT_EQ(control_.GrantedSum(UtilLoadControl::kClient), 970 * 1000);
}

// Rates come from peers: however large, a request never wraps into one
// that is granted in full, and the sums stay exact.
TEST_F(FrameBudgetTest, HugeRatesAreLimitedNotWrapped) {
  for (int32_t rate : {2147484, 3000000, 2147483647}) {
    EXPECT_EQ(Ask(&fresh_, rate), 1) << rate;
    EXPECT_EQ(Ask(&a_, rate), 25) << rate;
  }
  EXPECT_EQ(control_.GrantedSum(UtilLoadControl::kClient), 996 * 1000);
  EXPECT_EQ(control_.RequestedSum(UtilLoadControl::kClient), 970 * 1000 + 2 * int64_t{2147483647});
  control_.SetBudget(UtilLoadControl::kClient, 2147483647);
  EXPECT_GT(control_.GetBudget(UtilLoadControl::kClient), 0) << "a huge budget stays huge";
  EXPECT_EQ(Ask(&fresh_, 1000000), 1000000) << "granted in full under a budget that holds it";
}

TEST(LoadControlTest, FrameRateReportOnlyWhenSumsChange) {
  UtilLoadControl control({});
  std::string message;
  int session = 0;
  control.Add(&session, true);
  EXPECT_FALSE(control.FrameRateReport(message));
  control.SetRateAndGetRatio(UtilLoadControl::kServerPriority, &session, 15);
  ASSERT_TRUE(control.FrameRateReport(message));
  EXPECT_EQ(message, "1000\t0\t0\t1000\t0\t0\t1000\t15\t15\t0\t100\t100");
  for (int i = 0; i < 6; ++i) control.AddSample(90);
  control.ControlStep(5000);
  EXPECT_FALSE(control.FrameRateReport(message)) << "load and ratios alone do not count";
}

class StatFile {
 public:
  StatFile() : path_(std::filesystem::temp_directory_path() / ("tuvo-stat-" + std::to_string(::getpid()))) {}
  ~StatFile() { std::filesystem::remove(path_); }
  // Cumulative busy and idle ticks, replaced whole (as the kernel's file
  // is): a timer sampling meanwhile never reads a half-written file.
  void Write(uint64_t busy, uint64_t idle) {
    const std::filesystem::path next = path_.string() + ".next";
    std::ofstream(next) << "cpu  " << busy << " 0 0 " << idle << " 0 0 0 0 0 0\ncpu0 1 2 3 4\n";
    std::filesystem::rename(next, path_);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(CpuLoadSamplerTest, SamplesFromCounters) {
  StatFile stat;
  CpuLoadSampler sampler(stat.Path());
  stat.Write(100, 100);
  EXPECT_EQ(sampler.Sample(), 0) << "the first sample has nothing to compare with";
  stat.Write(175, 125);
  EXPECT_EQ(sampler.Sample(), 75);
  EXPECT_EQ(sampler.Sample(), std::nullopt) << "no time elapsed: skipped, no division by zero";
  stat.Write(175, 225);
  EXPECT_EQ(sampler.Sample(), 0);
  std::ofstream(stat.Path()) << "intr 1 2 3\n";
  EXPECT_EQ(sampler.Sample(), 0) << "counters that cannot be read sample as 0";
  // Another source of counters starts afresh, though its counts are lower.
  stat.Write(10, 10);
  sampler.SetStatPath(stat.Path());
  EXPECT_EQ(sampler.Sample(), 0);
  stat.Write(20, 20);
  EXPECT_EQ(sampler.Sample(), 50);
  CpuLoadSampler missing("/nonexistent/stat");
  EXPECT_EQ(missing.Sample(), 0);
}

// The kernel's own counters give a sample in range once time has passed.
TEST(CpuLoadSamplerTest, RealCountersGiveASampleInRange) {
  CpuLoadSampler real;
  ASSERT_EQ(real.Sample(), 0) << "the first sample";
  std::optional<int32_t> sample;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!sample && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    sample = real.Sample();
  }
  ASSERT_TRUE(sample.has_value()) << "the counters never moved";
  EXPECT_GE(*sample, 0);
  EXPECT_LE(*sample, 100);
}

// The system information's timer steps, driven by hand through the clock
// seam with a fed counter file.
TEST(SystemInfoLoadTest, TimerStepsDriveTheRatios) {
  test::EnsureCoreSetup();
  ClockOverride restore;
  Clock::SetManual(true);
  // An object of its own, whose end stops the timer that the first
  // GetCpuTime starts, so no timer outlives the test.
  UtilSystemInfoWin own(0);
  UtilSystemInfoWin* impl = &own;
  UtilSystemInfo& info = own;
  StatFile stat;
  impl->SetCpuStatPath(stat.Path());
  uint64_t busy = 1000;
  uint64_t idle = 1000;
  stat.Write(busy, idle);
  int session = 0;
  EXPECT_TRUE(info.AddServer(&session));
  EXPECT_EQ(info.SetRateAndGetRatioServer(&session, 10, false), 10);
  EXPECT_EQ(info.SetRateAndGetRatioClient(&session, 10), 0) << "not a client";
  EXPECT_TRUE(info.DeleteServer(&session));
  // Fully busy for a while: every 200 ms step samples 100 %.
  for (int step = 0; step < 30; ++step) {
    busy += 100;
    stat.Write(busy, idle);
    Clock::Advance(200);
    ASSERT_TRUE(impl->ThreadCall(0));
  }
  EXPECT_EQ(info.GetCpuTime(), 100);
  EXPECT_LT(info.GetWorkRatio(false), 100);
  EXPECT_EQ(impl->GetThreadFootprint(), 5);
  // Counters that go away sample as 0: the load falls, it does not freeze.
  impl->SetCpuStatPath("/nonexistent/stat");
  for (int step = 0; step < 6; ++step) {
    Clock::Advance(200);
    ASSERT_TRUE(impl->ThreadCall(0));
  }
  EXPECT_EQ(info.GetCpuTime(), 0);
}

}  // namespace
}  // namespace tuvo
