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

// The threads listed now that `before` did not list: by their ids, as a
// count can be thrown off by a thread joined earlier that the kernel drops
// from its list meanwhile.
inline std::set<int> NewThreads(const std::set<int>& before) {
  std::set<int> added;
  for (const int id : ThreadIds()) {
    if (!before.contains(id)) added.insert(id);
  }
  return added;
}

}  // namespace tuvo::test
