#pragma once
// Moves the calling process into a network namespace of its own. Call it
// while the process has one thread (before main, or first in main): a
// namespace change applies to the calling thread only.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace tuvo::test {

// Empty when done, else why not. As root a plain network namespace; as a
// user one inside a user namespace of its own in which the user is root, so
// that the programs it runs (ip, nsenter) keep the right to configure it.
inline std::string EnterOwnNetworkNamespace() {
  if (::unshare(CLONE_NEWNET) == 0) return "";
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    return std::string("unshare(CLONE_NEWNET), also in a user namespace of its own: ") + std::strerror(errno);
  }
  const auto put = [](const char* file, const std::string& text) {
    std::ofstream out(file);
    return static_cast<bool>(out << text << std::flush);
  };
  if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return "cannot map this user to root in its own user namespace";
  }
  return "";
}

}  // namespace tuvo::test
