#pragma once
// Runs a helper program (a checker, a network set-up step, a tool of ours)
// to its end, without a shell: the arguments go to it as they are.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;  // <unistd.h> declares it only with _GNU_SOURCE

namespace tuvo::test {

enum class ProgramOutput { kShown, kDropped };

// Its exit status; -1 when it could not be started or did not exit on its
// own. The program is looked up on PATH unless `args[0]` names a path.
inline int RunProgram(std::vector<std::string> args, ProgramOutput output = ProgramOutput::kShown) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == ProgramOutput::kDropped) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tuvo::test
