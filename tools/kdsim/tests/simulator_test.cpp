#include "simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace kdsim {
namespace {

SimOptions QuietOptions() {
  SimOptions options;
  options.media_dir = ::testing::TempDir() + "kdsim-simulator-test-media";
  options.control_port = 0;
  return options;
}

// The stdin reader and the control connections ask for a stop from their
// own threads, also while (and after) the main thread shuts the simulator
// down and closes its wake pipe. Each round keeps asking until the shutdown
// has returned; the thread sanitizer build sees any unguarded use of the
// pipe, and afterwards a descriptor that took the pipe's number gets no byte.
TEST(SimulatorStop, StopsAskedFromAnotherThreadDuringTheShutdownGoNowhere) {
  for (int round = 0; round < 20 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    Simulator sim(QuietOptions(), {UnitConfig{}});
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    std::atomic<int> asked{0};
    std::atomic<bool> done{false};
    std::thread asker([&] {
      while (!done.load()) {
        sim.RequestStop();
        if (asked.fetch_add(1) % 2 == 0) {
          EXPECT_EQ(sim.Command("quit"), "ok bye");
        }
      }
    });
    while (asked.load() == 0) std::this_thread::yield();
    sim.Shutdown();
    // The freed numbers are taken again by the next descriptors made.
    int reused[2];
    ASSERT_EQ(::pipe2(reused, O_CLOEXEC | O_NONBLOCK), 0);
    const int before = asked.load();
    while (asked.load() < before + 2) std::this_thread::yield();
    done = true;
    asker.join();
    char byte = 0;
    EXPECT_EQ(::read(reused[0], &byte, 1), -1) << "a stop wrote into a descriptor the process reused";
    ::close(reused[0]);
    ::close(reused[1]);
  }
}

}  // namespace
}  // namespace kdsim
