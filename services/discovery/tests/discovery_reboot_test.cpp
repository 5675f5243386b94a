// Restarts on request against a recording service controller: a script
// that writes its argument vector, one argument a line, to a file.
#include "services/discovery/discovery_reboot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "framework/testing/framework_fixture.h"
#include "framework/values/config/service_control.h"
#include "services/discovery/discovery_request_queue.h"

namespace tuvo::discovery {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder, named after the process id so that test processes running side
// by side do not share one. It holds a recording controller and a restart script, both exiting
// with 0 until a test rewrites them.
class DiscoveryRebootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::TestRoot() / ("reboot-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "bin");
    Script(folder_ / "systemctl", folder_ / "systemctl.calls", 0);
    Script(folder_ / "bin" / "RestartService.sh", folder_ / "script.calls", 0);
    SetServiceControlProgram(folder_ / "systemctl");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The calls file is appended to, and "end" closes each run, so a run without arguments leaves a
  // trace too. The temporary stream is closed when its statement ends, before the file is made
  // executable.
  static void Script(const fs::path& file, const fs::path& calls, int exitCode) {
    std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << calls.string()
                        << "'; done\necho end >> '" << calls.string() << "'\nexit " << exitCode << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  // A file that was never written reads as empty text.
  std::string Calls(const char* name) {
    std::ifstream in(folder_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
  const std::vector<std::string> allowed_{"tuvo.rec", "tuvo.com.kd-109", "tuvo.discovery"};
};

TEST_F(DiscoveryRebootTest, OnlyNamesOfTheOwnServiceListAreRestarted) {
  EXPECT_EQ(Reboot("tuvo.rec", allowed_, folder_, 5000), RebootOutcome::kRestarted);
  EXPECT_EQ(Calls("systemctl.calls"), "restart\ntuvo.rec\nend\n");
  // None of these is in allowed_, so the list alone would refuse them, even where only case or a
  // trailing space differs. The rule on characters needs the listed "a;b" below.
  for (const char* refused : {"; rm", "../x", "tuvo.unknown", "TUVO.REC", "-x", "..", "tuvo.rec ", "tuvo rec"}) {
    EXPECT_EQ(Reboot(refused, allowed_, folder_, 5000), RebootOutcome::kRefused) << refused;
  }
  // A name that is listed but not plain stays refused.
  EXPECT_EQ(Reboot("a;b", {"a;b"}, folder_, 5000), RebootOutcome::kRefused);
  EXPECT_EQ(Calls("systemctl.calls"), "restart\ntuvo.rec\nend\n") << "no refused name reached the controller";
}

TEST_F(DiscoveryRebootTest, TheEmptyNameRunsTheRestartScriptAndFailuresAreReported) {
  EXPECT_EQ(Reboot("", allowed_, folder_, 5000), RebootOutcome::kRestarted);
  // The empty name is not looked up in allowed_. The script gets no arguments, so its record is
  // the closing line alone.
  EXPECT_EQ(Calls("script.calls"), "end\n");
  Script(folder_ / "systemctl", folder_ / "systemctl.calls", 1);
  // A listed name whose controller exits with 1 is kFailed, not kRefused: the restart was tried.
  EXPECT_EQ(Reboot("tuvo.discovery", allowed_, folder_, 5000), RebootOutcome::kFailed);
  fs::remove(folder_ / "bin" / "RestartService.sh");
  EXPECT_EQ(Reboot("", allowed_, folder_, 5000), RebootOutcome::kFailed);
}

TEST(DiscoveryRequestQueue, KeepsTheLatest21AndCutsHugeDatagrams) {
  DiscoveryRequestQueue queue;
  size_t lastDropped = 0;
  for (int i = 0; i < 25; ++i) {
    QueuedRequest request;
    request.payload = std::to_string(i);
    request.sender.sin_port = static_cast<in_port_t>(i);
    lastDropped = queue.Push(std::move(request));
  }
  EXPECT_EQ(lastDropped, 21u);
  EXPECT_EQ(queue.Size(), 21u);
  // Of the payloads 0 to 24 the four oldest are gone, and Pop hands out 4 to 24, oldest first.
  for (int i = 4; i < 25; ++i) {
    const auto request = queue.Pop();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->payload, std::to_string(i));
  }
  EXPECT_FALSE(queue.Pop().has_value());
  // A payload of 1048576 bytes is still queued, cut to 1024.
  queue.Push({std::string(1 << 20, 'x'), {}});
  EXPECT_EQ(queue.Pop()->payload.size(), 1024u);
}

}  // namespace
}  // namespace tuvo::discovery
