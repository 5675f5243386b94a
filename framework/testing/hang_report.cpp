// Linked into every GoogleTest program: a test that hangs is ended before
// ctest's time-out kills the program without a word, and every thread's
// stack is printed first (by gdb, where the machine has it), so that a hang
// seen once on a busy machine says where it waited.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace tuvo::test {
namespace {

using Steady = std::chrono::steady_clock;

// Below ctest's time-out of the whole program (300 s), and far above what
// any test takes on two busy cores. TUVO_TEST_HANG_SECONDS overrides both.
constexpr int kTestLimitSeconds = 200;
constexpr int kProgramLimitSeconds = 280;

int SecondsSetting(int fallback) {
  const char* text = std::getenv("TUVO_TEST_HANG_SECONDS");
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

void PrintEveryStack() {
  const std::string pid = std::to_string(::getpid());
  const char* argv[] = {"gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "set pagination off",
                        "-ex", "thread apply all bt 25", nullptr};
  pid_t child = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);  // in order with our own lines
  const int failed = posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "hang report: gdb could not be started (%d); no stacks\n", failed);
    return;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

class HangReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest& /*unit*/) override {
    // gdb, our child, may attach where the kernel lets only ancestors trace.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    programDeadline_ = Steady::now() + std::chrono::seconds(SecondsSetting(kProgramLimitSeconds));
    // Made before the first test: tests that compare the process's threads
    // before and after see it in both.
    watcher_ = std::thread([this] { Watch(); });
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard lock(mutex_);
    test_ = std::string(info.test_suite_name()) + "." + info.name();
    testStarted_ = Steady::now();
    running_ = true;
    changed_.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
    std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
  }
  void OnTestProgramEnd(const ::testing::UnitTest& /*unit*/) override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    }
    if (watcher_.joinable()) watcher_.join();
  }

 private:
  void Watch() {
    const auto testLimit = std::chrono::seconds(SecondsSetting(kTestLimitSeconds));
    std::unique_lock lock(mutex_);
    while (!ended_) {
      if (!running_) {
        changed_.wait(lock);
        continue;
      }
      const auto deadline = std::min(testStarted_ + testLimit, programDeadline_);
      const std::string test = test_;
      const auto started = testStarted_;
      if (changed_.wait_until(lock, deadline, [&] { return ended_ || !running_ || testStarted_ != started; })) continue;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - started).count();
      std::fprintf(stderr, "\nhang report: %s has run for %lld s; every thread's stack follows\n", test.c_str(),
                   static_cast<long long>(seconds));
      std::fflush(stderr);
      PrintEveryStack();
      std::fprintf(stderr, "hang report: %s ended by the hang report\n", test.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread watcher_;
  std::string test_;
  Steady::time_point testStarted_;
  Steady::time_point programDeadline_;
  bool running_ = false;
  bool ended_ = false;
};

// Appended before main runs: GoogleTest owns and deletes it.
[[maybe_unused]] const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HangReport);
  return true;
}();

}  // namespace
}  // namespace tuvo::test
