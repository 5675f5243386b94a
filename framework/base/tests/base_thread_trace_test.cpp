/*
 * Checks which log records TraceScope writes, depending on the tracing setting, the calling
 * thread's entry in the thread registry and the level set for a logger's name. A typical test
 * writes values under ProgramLogKey(), calls MakeTrace, adds the current thread and names its
 * context, then runs Outer or Inner on a BaseLog. CapturedLog collects the records and Lines
 * flattens them for comparison. MakeTrace writes the ThreadTrace value, when asked to, before it
 * builds the registry.
 */
#include "framework/base/log/base_thread_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/base/object/program_identity.h"
#include "framework/testing/framework_fixture.h"
#include "framework/base/log/trace_scope.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

// A thread trace made after the test raised the "ThreadTrace" level,
// standing in for the process's one while the test runs.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
  void TearDown() override {
    traces_.reset();
    // Levels a test wrote, such as TraceProbe or LoudProbe, go with the key, so the next test
    // starts without them.
    platform::DeleteKey(ProgramLogKey());
  }
  void MakeTrace(bool enabled) {
    if (enabled) {
      ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "ThreadTrace", 6).ok());
    }
    traces_ = std::make_unique<UtilObjectFactory<BaseThreadTrace>>(1);
    traces_->Register(std::make_unique<BaseThreadTraceWin>(0), false, 0, 0, 0);
  }
  // One record becomes level|second|firstText|secondText; a call one level deep gives
  // "DEBUG|0|\t|Probe::Inner(2){", with its indentation in firstText.
  static std::vector<std::string> Lines(test::CapturedLog& captured) {
    std::vector<std::string> out;
    for (const auto& r : captured.File().Records()) {
      out.push_back(std::string(LogLevelName(r.level)) + "|" + std::to_string(r.second) + "|" + r.firstText + "|" +
                    r.secondText);
    }
    return out;
  }

  std::unique_ptr<UtilObjectFactory<BaseThreadTrace>> traces_;
};

void Inner(BaseLog& log) {
  TraceScope trace(log, "Probe::Inner(%d)", 2);
  trace.Print("inside %s", "B");
}

void Outer(BaseLog& log) {
  TraceScope trace(log, "Probe::Outer()");
  Inner(log);
}

TEST_F(TraceTest, RegisteredThreadWritesTheIndentedCallTree) {
  // Has to match the name given to the thread's context below, which the logger takes over, as the
  // first expected record shows.
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "TraceProbe", 6).ok());
  MakeTrace(true);
  BaseThreadTrace trace(0);
  ASSERT_TRUE(trace.IsEnabled());
  ASSERT_TRUE(trace.AddThread(CurrentThreadId()));
  trace.GetContext(CurrentThreadId()).SetName(BaseString("TraceProbe"));
  test::CapturedLog captured;
  BaseLog log(0, 0, kMakeOwning);
  Outer(log);
  // One tab for each scope already open: Outer's line has none, Inner's one, the Print inside
  // Inner two, and the closing braces step back to one and none.
  EXPECT_EQ(Lines(captured), (std::vector<std::string>{
                                 "INFO|0|log name = |TraceProbe",
                                 "DEBUG|0||Probe::Outer(){",
                                 "DEBUG|0|\t|Probe::Inner(2){",
                                 "DEBUG|0|\t\t|inside B",
                                 "DEBUG|0|\t|}",
                                 "DEBUG|0||}",
                             }));
  EXPECT_EQ(trace.GetCurrentContext().GetDepth(), 0);
  EXPECT_TRUE(trace.DeleteThread(CurrentThreadId()));
}

// The scopes skip the registry while none traces: a registry with tracing
// on must be seen from its making to its end, and only then.
TEST_F(TraceTest, ScopesSeeATracingRegistryExactlyWhileItLives) {
  ASSERT_FALSE(BaseThreadTraceWin::AnyEnabled()) << "the process's own registry does not trace";
  MakeTrace(false);
  EXPECT_FALSE(BaseThreadTraceWin::AnyEnabled());
  // MakeTrace constructs the new factory before its assignment frees the old one, so without this
  // reset two registries would be alive at once for a moment.
  traces_.reset();
  MakeTrace(true);
  EXPECT_TRUE(BaseThreadTraceWin::AnyEnabled());
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "TraceProbe", 6).ok());
  ASSERT_TRUE(BaseThreadTrace(0).AddThread(CurrentThreadId()));
  BaseThreadTrace(0).GetContext(CurrentThreadId()).SetName(BaseString("TraceProbe"));
  {
    test::CapturedLog captured;
    BaseLog log(0, 0, kMakeOwning);
    Inner(log);
    EXPECT_EQ(Lines(captured).size(), 4U) << "name, open, line, close";
  }
  ASSERT_TRUE(BaseThreadTrace(0).DeleteThread(CurrentThreadId()));
  traces_.reset();
  EXPECT_FALSE(BaseThreadTraceWin::AnyEnabled());
}

TEST_F(TraceTest, UnknownThreadWritesOnlyThroughADebugLogger) {
  MakeTrace(true);
  test::CapturedLog captured;
  BaseLog quiet(0, 0, kMakeOwning);
  Outer(quiet);
  // Both loggers write to the same capture, so it must be empty here for the two records below to
  // come from loud alone.
  EXPECT_TRUE(Lines(captured).empty());
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "LoudProbe", 6).ok());
  BaseLog loud(0, 0, kMakeOwning);
  loud.SetName(BaseString("LoudProbe"));
  Inner(loud);  // no brace, no indentation, and Print writes nothing
  EXPECT_EQ(Lines(captured), (std::vector<std::string>{"INFO|0|log name = |LoudProbe", "DEBUG|0||Probe::Inner(2)"}));
}

// The thread is added, its context named and TraceProbe set to 6, yet without the ThreadTrace
// value the scopes write nothing.
TEST_F(TraceTest, TracingIsOffWithoutTheSetting) {
  MakeTrace(false);
  BaseThreadTrace trace(0);
  EXPECT_FALSE(trace.IsEnabled());
  ASSERT_TRUE(trace.AddThread(CurrentThreadId()));
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "TraceProbe", 6).ok());
  trace.GetContext(CurrentThreadId()).SetName(BaseString("TraceProbe"));
  test::CapturedLog captured;
  BaseLog log(6, 0, kMakeOwning);
  Outer(log);
  EXPECT_TRUE(Lines(captured).empty());
}

// Adding and deleting work with tracing off, and 42 and 43 are mere ids with no running thread
// behind them.
TEST_F(TraceTest, ThreadRegistry) {
  MakeTrace(false);
  BaseThreadTrace trace(0);
  EXPECT_TRUE(trace.AddThread(42));
  EXPECT_FALSE(trace.AddThread(42));
  EXPECT_TRUE(trace.GetContext(42).HasImplementation());
  EXPECT_FALSE(trace.GetContext(43).HasImplementation());
  EXPECT_FALSE(trace.DeleteThread(43));
  EXPECT_TRUE(trace.DeleteThread(42));
  EXPECT_FALSE(trace.GetContext(42).HasImplementation());
  // Each thread sees its own context.
  ASSERT_TRUE(trace.AddThread(CurrentThreadId()));
  trace.GetCurrentContext().IncrementDepth();
  // Starts at 0, which is neither the expected -1 nor the 1 that a context shared between threads
  // would give.
  int32_t otherDepth = 0;
  std::thread other([&] { otherDepth = trace.GetCurrentContext().GetDepth(); });
  other.join();
  EXPECT_EQ(otherDepth, -1);  // no context: the empty handle's answer
  EXPECT_EQ(trace.GetCurrentContext().GetDepth(), 1);
}

}  // namespace
}  // namespace tuvo
