/*
 * Runs an external program with a time limit and holds the replaceable path of the service
 * manager. RunProgram spawns the child and polls for its end; a child that outlasts the limit is
 * not killed but left to a background thread. The path is read and replaced under one mutex, and
 * callers receive a copy.
 */
#include "framework/values/config/service_control.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

extern char** environ;

namespace tuvo {
namespace {

Mutex programMutex;
std::filesystem::path& Program() {
  // The environment is read once, at the first call; later changes to the variable have no effect,
  // but SetServiceControlProgram still does.
  static std::filesystem::path program = [] {
    // TUVO_SYSTEMCTL names another service manager program by absolute path
    // (tests, hosts without systemd); anything else is ignored.
    const char* chosen = std::getenv("TUVO_SYSTEMCTL");
    if (chosen != nullptr && chosen[0] == '/') return std::filesystem::path(chosen);
    return std::filesystem::path("/usr/bin/systemctl");
  }();
  return program;
}

}  // namespace

std::filesystem::path ServiceControlProgram() {
  MutexLock lock(programMutex);
  return Program();
}

void SetServiceControlProgram(std::filesystem::path program) {
  MutexLock lock(programMutex);
  Program() = std::move(program);
}

bool RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments, int32_t waitMs) {
  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers refer into `words`, which must not grow or change from here until the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // A negative wait counts as 0, and the loop still checks the child once before giving up.
  const int64_t deadline = Clock::TickMs() + std::max(waitMs, 0);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal has no exit code and counts as failed.
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    if (Clock::TickMs() >= deadline) break;
    Clock::SleepMs(10);
  }
  // Still running after the wait: reap it later so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return false;
}

}  // namespace tuvo
