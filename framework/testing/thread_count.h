#pragma once
// The number of threads the test process has now, as the kernel lists them.
// A thread just joined may stay listed a moment longer: compare with a wait.
#include <dirent.h>

namespace tuvo::test {

inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
  }
  return count;
}

}  // namespace tuvo::test
