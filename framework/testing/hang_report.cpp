// Linked into every GoogleTest program: a program still in a test just
// before ctest's time-out would kill it without a word is ended here, after
// every thread's stack is printed (by gdb, where the machine has it), so that
// a hang seen once on a busy machine says where it waited.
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

#include "platform/sync/annotated_mutex.h"

extern char** environ;

namespace tuvo::test {
namespace {

using Steady = std::chrono::steady_clock;

// Just below ctest's time-out of the whole program (300 s): a program that
// would have passed before still passes, and gdb has the rest to print.
// TUVO_TEST_HANG_SECONDS sets another limit.
constexpr int kProgramLimitSeconds = 285;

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
    MutexLock lock(mutex_);
    test_ = std::string(info.test_suite_name()) + "." + info.name();
    testStarted_ = Steady::now();
    running_ = true;
  }
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
    MutexLock lock(mutex_);
    running_ = false;
  }
  void OnTestProgramEnd(const ::testing::UnitTest& /*unit*/) override {
    {
      MutexLock lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    }
    if (watcher_.joinable()) watcher_.join();
  }

 private:
  void Watch() {
    UniqueMutexLock lock(mutex_);
    if (changed_.wait_until(lock.Native(), programDeadline_, [&] { return ended_; })) return;
    const std::string where = running_ ? test_ : "between tests, after " + test_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - testStarted_).count();
    std::fprintf(stderr, "\nhang report: %s (its test began %lld s ago); every thread's stack follows\n", where.c_str(),
                 static_cast<long long>(seconds));
    std::fflush(stderr);
    PrintEveryStack();
    std::fprintf(stderr, "hang report: the program ended by the hang report\n");
    std::fflush(stderr);
    std::_Exit(1);
  }

  Mutex mutex_;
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
