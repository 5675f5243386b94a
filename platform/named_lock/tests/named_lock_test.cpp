/*
 * Checks the named locks between objects, between processes and against the flock command. The
 * fixture points TUVO_ROOT at a temporary folder, so lock files never land in the system's own.
 * Holder supplies a second process that can be killed while it holds a lock, and FlockTool shows
 * that other programs see the same lock.
 */
#include "platform/named_lock/named_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace tuvo::platform {
namespace {

class NamedLockTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "named-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("TUVO_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
};

// A child process that holds the lock of `name` until it is killed.
class Holder {
 public:
  // The pipe makes the constructor wait until the child has tried the lock, so a test can rely on
  // Taken as soon as the object exists.
  explicit Holder(const char* name) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      NamedLock lock;
      const char state = lock.Acquire(name) == NamedLock::Result::kAcquired ? 'y' : 'n';
      (void)!::write(ready[1], &state, 1);
      // The child never leaves this loop, so its lock object is never destroyed and only the
      // kernel can free the lock when the process is killed.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    // The parent has closed its own write end by now. If the child dies before it answers, the
    // read returns 0 instead of blocking, and the lock counts as not taken.
    taken_ = pid_ > 0 && ::read(ready[0], &state, 1) == 1 && state == 'y';
    ::close(ready[0]);
  }
  ~Holder() { Kill(); }
  bool Taken() const { return taken_; }
  void Kill() {
    // This also covers a failed fork and a second call. It matters because kill with 0 or -1 would
    // signal a whole group of processes.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // waitpid has returned, so the child is gone and its lock with it; the reset makes the
    // destructor's call do nothing.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool taken_ = false;
};

// flock(1), a locker nobody here wrote, run without waiting: 0 when it got
// the lock, 1 when it is held.
int FlockTool(const std::filesystem::path& file) {
  const std::string path = file.string();
  // -n gives up at once, -E 1 sets the exit status for a held lock, and "true" is the command run
  // when the lock is free.
  const char* argv[] = {"flock", "-n", "-E", "1", path.c_str(), "true", nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "flock", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool that could not start or was ended by a signal gives -1, which matches neither expected
  // answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(NamedLockTest, OneHolderAtATimeBetweenObjectsAndProcesses) {
  EXPECT_EQ(NamedLock::Folder(), root_ / "run/tuvo/lock");
  // Each object opens the file for itself, and flock treats two separate opens as rivals even
  // within one process.
  NamedLock first, second;
  EXPECT_FALSE(NamedLock::IsHeld("Maral-APP_MUTEX"));
  ASSERT_EQ(first.Acquire("Maral-APP_MUTEX"), NamedLock::Result::kAcquired);
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(NamedLock::IsHeld("Maral-APP_MUTEX"));
  EXPECT_EQ(second.Acquire("Maral-APP_MUTEX"), NamedLock::Result::kHeldElsewhere);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(FlockTool(NamedLock::Folder() / "Maral-APP_MUTEX"), 1);
  EXPECT_FALSE(NamedLock::IsHeld("Maral-SETUP_MUTEX"));  // names are apart

  first.Release();
  EXPECT_FALSE(NamedLock::IsHeld("Maral-APP_MUTEX"));
  EXPECT_EQ(FlockTool(NamedLock::Folder() / "Maral-APP_MUTEX"), 0);
  // The object that was refused before can be used again without any reset.
  EXPECT_EQ(second.Acquire("Maral-APP_MUTEX"), NamedLock::Result::kAcquired);
}

TEST_F(NamedLockTest, ALockHeldByAKilledProcessIsFreeAgain) {
  Holder holder("Sorn-APP_MUTEX");
  ASSERT_TRUE(holder.Taken());
  NamedLock mine;
  EXPECT_TRUE(NamedLock::IsHeld("Sorn-APP_MUTEX"));
  EXPECT_EQ(mine.Acquire("Sorn-APP_MUTEX"), NamedLock::Result::kHeldElsewhere);
  holder.Kill();
  EXPECT_FALSE(NamedLock::IsHeld("Sorn-APP_MUTEX"));
  EXPECT_EQ(mine.Acquire("Sorn-APP_MUTEX"), NamedLock::Result::kAcquired);
}

TEST_F(NamedLockTest, NamesThatAreNotOneFileNameAreRefused) {
  NamedLock lock;
  // The last name holds one backslash, which is not among the allowed characters.
  for (const char* name : {"", ".", "..", "../escape", "a/b", "with space", "Global\\Maral"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lock.Acquire(name), NamedLock::Result::kError);
    EXPECT_FALSE(NamedLock::IsHeld(name));
  }
  // "../escape" joined to the lock folder would have ended up here, so this shows that the name
  // was refused before any file was made.
  EXPECT_FALSE(std::filesystem::exists(root_ / "run/tuvo/escape"));
  EXPECT_NE(lock.Error().find("bad lock name"), std::string::npos) << lock.Error();
}

// A folder that cannot be made is an error that names it, not a lock held
// by someone else; a lock taken afterwards clears the error.
TEST_F(NamedLockTest, ALockFolderThatCannotBeMadeIsAnErrorThatSaysWhy) {
  { std::ofstream(root_ / "run") << "a file where the folder belongs"; }
  NamedLock lock;
  EXPECT_EQ(lock.Acquire("Maral-APP_MUTEX"), NamedLock::Result::kError);
  EXPECT_NE(lock.Error().find("cannot make the lock folder " + (root_ / "run/tuvo/lock").string()), std::string::npos)
      << lock.Error();
  // The probe meets the same folder error and answers false, since it has no way to report it.
  EXPECT_FALSE(NamedLock::IsHeld("Maral-APP_MUTEX"));
  // With the blocking file gone, the same object can make the folders and take the lock.
  std::filesystem::remove(root_ / "run");
  EXPECT_EQ(lock.Acquire("Maral-APP_MUTEX"), NamedLock::Result::kAcquired);
  EXPECT_TRUE(lock.Error().empty());
}

}  // namespace
}  // namespace tuvo::platform
