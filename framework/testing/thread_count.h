#pragma once
// The threads the test process has now, as the kernel lists them. A thread
// just joined may stay listed a moment longer: compare with a wait.
#include <dirent.h>

#include <cstdlib>
#include <set>

namespace tuvo::test {

inline std::set<int> ThreadIds() {
  std::set<int> ids;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
    }
    ::closedir(dir);
  }
  return ids;
}

inline int ThreadCount() { return static_cast<int>(ThreadIds().size()); }

// A thread listed now that `before` did not list (0 for none): by its id, as
// a count can be thrown off by a thread joined earlier that the kernel drops
// from its list meanwhile.
inline int NewThread(const std::set<int>& before) {
  for (const int id : ThreadIds()) {
    if (!before.contains(id)) return id;
  }
  return 0;
}

}  // namespace tuvo::test
