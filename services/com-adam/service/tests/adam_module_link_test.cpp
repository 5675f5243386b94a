// The module link against adamsim's modules: the levels read, a coil
// written, each kind of bad reply failing the exchange without touching
// the levels, and the connect back-off with its records on a stopped clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "adam_sim.h"
#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "framework/testing/service_app_fixture.h"
#include "services/com-adam/service/adam_module_link.h"

namespace tuvo::adam {
namespace {

using test::CapturedLog;
using test::CapturedRecord;

class AdamModuleLinkTest : public ::testing::Test {
 protected:
  AdamModuleLinkTest() {
    log_.SetName(BaseString("ComAdamUnitServiceObject"));
    sim_ = std::make_unique<adamsim::Simulator>(std::vector<adamsim::ModuleConfig>{{1, 0}}, "");
    std::string error;
    EXPECT_TRUE(sim_->Start(error)) << error;
  }
  ~AdamModuleLinkTest() override { Clock::Reset(); }

  void Configure(int32_t port, int32_t timeoutMs = 2000) {
    link_.Configure({"io-1", "127.0.0.1", port, timeoutMs});
  }
  size_t Count(const std::string& text) {
    size_t n = 0;
    for (const CapturedRecord& r : log_capture_.File().Records()) {
      n += (r.firstText.find(text) != std::string::npos || r.secondText.find(text) != std::string::npos) ? 1 : 0;
    }
    return n;
  }
  bool Read(Levels& levels, std::string& cause) { return link_.ReadAll(levels, cause); }

  struct Setup {
    Setup() { test::EnsureCoreSetup(); }
  } setup_;  // before the link's mutex is made
  CapturedLog log_capture_;
  BaseLog log_{0, 0, kMakeOwning};
  AdamModuleLink link_{log_};
  std::unique_ptr<adamsim::Simulator> sim_;
};

TEST_F(AdamModuleLinkTest, ReadsLevelsAndWritesCoils) {
  Configure(sim_->Port(1));
  sim_->SetInput(1, 0, 1);
  sim_->SetInput(1, 11, 1);
  Levels levels{};
  std::string cause;
  ASSERT_TRUE(Read(levels, cause)) << cause;
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[1], 0);
  EXPECT_EQ(levels[11], 1);
  ASSERT_TRUE(link_.WriteCoil(13, true, cause)) << cause;
  EXPECT_EQ(sim_->Coils(1)[17], 1);
  ASSERT_TRUE(Read(levels, cause));
  EXPECT_EQ(levels[13], 1);
  // Outside polling every exchange connects and closes again.
  EXPECT_EQ(link_.GetState(), AdamModuleLink::kDisconnected);
  EXPECT_EQ(Count("Found"), 3u);
  // Only outputs are written: the link refuses the rest itself.
  EXPECT_FALSE(link_.WriteCoil(11, true, cause));
  EXPECT_EQ(cause, "not an output channel");
  EXPECT_EQ(sim_->Coils(1)[15], 0);
}

TEST_F(AdamModuleLinkTest, BadRepliesFailWithoutTouchingTheLevels) {
  Configure(sim_->Port(1), 2000);
  sim_->SetInput(1, 2, 1);
  Levels levels{};
  std::string cause;
  ASSERT_TRUE(Read(levels, cause));
  sim_->SetInput(1, 2, 0);
  struct Case {
    const char* command;
    const char* cause;
  };
  for (const Case& c : {Case{"exception 1 4", "exception reply 4"}, Case{"short 1", "bad reply: byte count"},
                        Case{"wrongtid 1", "bad reply: transaction id"}, Case{"silent 1", "timeout"}}) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(sim_->Command(c.command), "ok");
    EXPECT_FALSE(Read(levels, cause));
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(levels[2], 1);  // the last levels read, never the bad reply's
    EXPECT_EQ(link_.GetState(), AdamModuleLink::kDisconnected);
  }
  EXPECT_EQ(Count("ADAM Read error"), 4u);
  ASSERT_EQ(sim_->Command("exception 1 2"), "ok");
  EXPECT_FALSE(link_.WriteCoil(12, true, cause));
  EXPECT_EQ(cause, "exception reply 2");
  EXPECT_EQ(Count("ADAM Write error"), 1u);
  // Afterwards the module answers again.
  ASSERT_TRUE(Read(levels, cause)) << cause;
  EXPECT_EQ(levels[2], 0);
}

TEST_F(AdamModuleLinkTest, AReplySplitAcrossSegmentsIsGathered) {
  Configure(sim_->Port(1));
  sim_->SetInput(1, 9, 1);
  ASSERT_EQ(sim_->Command("split 1 30"), "ok");
  Levels levels{};
  std::string cause;
  ASSERT_TRUE(Read(levels, cause)) << cause;
  EXPECT_EQ(levels[9], 1);
  link_.SetPolling(true);  // the connection stays; the next split reply comes on it
  ASSERT_TRUE(Read(levels, cause)) << cause;
  EXPECT_EQ(link_.GetState(), AdamModuleLink::kConnected);
}

TEST_F(AdamModuleLinkTest, BackOffAndConnectionRecordsOnAStoppedClock) {
  ClockOverride restore;
  Clock::SetManual(true);
  Configure(test::FreeLoopbackPort());
  Levels levels{};
  std::string cause;
  // Four attempts fail at once; then one attempt per 5000 ms.
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_FALSE(Read(levels, cause));
    EXPECT_EQ(link_.GetFailureCount(), i);
  }
  Clock::Advance(4999);
  EXPECT_FALSE(Read(levels, cause));
  EXPECT_EQ(link_.GetFailureCount(), 4);
  Clock::Advance(1);
  EXPECT_FALSE(Read(levels, cause));
  EXPECT_EQ(link_.GetFailureCount(), 5);
  EXPECT_EQ(Count("Not found"), 0u);
  for (int32_t i = 6; i <= 9; ++i) {
    Clock::Advance(5000);
    EXPECT_FALSE(Read(levels, cause));
  }
  // "Not found" once, at the eighth failure of a module never reached.
  EXPECT_EQ(Count("Not found"), 1u);
  EXPECT_EQ(Count("/string/service/com/notFoundUnit"), 1u);

  // A module reached and then lost: "Disconnect" at the third failure.
  Configure(sim_->Port(1));
  link_.SetPolling(true);
  ASSERT_TRUE(Read(levels, cause)) << cause;
  ASSERT_EQ(sim_->Command("down 1"), "ok");
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_FALSE(Read(levels, cause));
    EXPECT_EQ(Count("Disconnect"), i < 3 ? 0u : 1u) << i;
  }
  ASSERT_EQ(sim_->Command("up 1"), "ok");
  EXPECT_TRUE(Read(levels, cause)) << cause;
  EXPECT_EQ(link_.GetState(), AdamModuleLink::kConnected);
  EXPECT_EQ(link_.GetFailureCount(), 0);
}

}  // namespace
}  // namespace tuvo::adam
