// tuvo.demo: a small program on the framework that starts it, logs, reads its
// settings and runs until SIGTERM/SIGINT; "tuvo.demo once" ends at once.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "framework/base/clock.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  const bool once = argc > 1 && std::strcmp(argv[1], "once") == 0;
  std::printf("tuvo.demo running\n");
  while (!once && !g_stop) tuvo::Clock::SleepMs(200);
  std::printf("tuvo.demo stopped\n");
  return 0;
}
