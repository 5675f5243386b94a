#include "framework/base/thread/owned_worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <numeric>
#include <vector>

#include "framework/base/log/base_thread_trace.h"
#include "framework/base/thread/base_thread_win.h"
#include "framework/testing/framework_fixture.h"
#include "framework/testing/thread_test_support.h"

namespace tuvo {
namespace {

// What the owners report back; outlives them.
struct Findings {
  test::Gate callHeld;           // the call waits here until the owner is being destroyed
  std::atomic<bool> inCall{false};
  std::atomic<int> readAfterFree{0};     // the call saw a member already gone
  std::atomic<int> freedDuringCall{0};   // a member went while the call ran
  std::atomic<long> sum{0};
};

// An owner whose call reads its members while it is being destroyed: its
// destructor body lets the held call go on, then the members go.
class Owner final : public UtilObject {
 public:
  explicit Owner(Findings& findings) : findings_(findings), canary_(findings) {}
  ~Owner() override { findings_.callHeld.Open(); }

  bool ThreadCall(int32_t) override {
    findings_.inCall = true;
    findings_.callHeld.Pass();
    if (!canary_.alive) ++findings_.readAfterFree;
    findings_.sum += std::accumulate(values_.begin(), values_.end(), 0L);
    findings_.inCall = false;
    return true;
  }
  OwnedWorkerThread& Thread() { return thread_; }

 private:
  struct Canary {
    explicit Canary(Findings& f) : findings(f) {}
    ~Canary() {
      if (findings.inCall) ++findings.freedDuringCall;
      alive = false;
    }
    Findings& findings;
    std::atomic<bool> alive{true};
  };

  Findings& findings_;
  Canary canary_;
  std::vector<int> values_ = std::vector<int>(1000, 1);
  OwnedWorkerThread thread_{this, "Owner"};  // last: ends before the members above go
};

class OwnedWorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
  bool HasFatal() {
    for (const auto& r : log_.File().Records())
      if (r.level == kLogFatal) return true;
    return false;
  }
  test::CapturedLog log_;
};

TEST_F(OwnedWorkerThreadTest, DestroyingTheOwnerWaitsForTheCallBeforeMembersGo) {
  Findings findings;
  auto owner = std::make_unique<Owner>(findings);
  ASSERT_TRUE(owner->Thread().Runs());
  ASSERT_TRUE(owner->Thread()->Start(0, false, 0, 0));
  ASSERT_TRUE(findings.callHeld.WaitHeld());
  owner.reset();
  EXPECT_EQ(findings.readAfterFree, 0);
  EXPECT_EQ(findings.freedDuringCall, 0);
  EXPECT_EQ(findings.sum, 1000);
  EXPECT_FALSE(HasFatal());
}

TEST_F(OwnedWorkerThreadTest, WithoutRunOrStartNothingRunsAndTheEndDoesNotWait) {
  test::RecordingTarget target;
  {
    OwnedWorkerThread idle(&target, "idle");
    EXPECT_TRUE(idle.Runs());
  }
  {
    OwnedWorkerThread none(&target, "none", false);
    EXPECT_FALSE(none.Runs());
    EXPECT_FALSE(none->Start(0, false, 0, 0));
    none.End();
  }
  EXPECT_TRUE(target.Calls().empty());
  EXPECT_FALSE(HasFatal());
}

TEST_F(OwnedWorkerThreadTest, AnEndedThreadRenewedServesTheSameTargetAgain) {
  test::RecordingTarget target;
  OwnedWorkerThread thread(&target, "renewed");
  ASSERT_TRUE(thread->Start(1, false, 0, 0));
  ASSERT_TRUE(target.WaitStarted(1));
  thread.End();
  EXPECT_FALSE(thread->Start(2, false, 0, 0)) << "an ended thread started again";
  thread.Renew();
  ASSERT_TRUE(thread->Start(3, false, 0, 0));
  ASSERT_TRUE(target.WaitStarted(2));
  thread.End();
  const std::vector<test::RecordedCall> calls = target.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argument, 1);
  EXPECT_EQ(calls[1].argument, 3);
  OwnedWorkerThread none(&target, "none", false);
  none.Renew();
  EXPECT_FALSE(none.Runs());
  EXPECT_FALSE(HasFatal());
}

// The owner is destroyed from its own call: the thread cannot wait for
// itself, and must still end.
class SelfDeletingOwner final : public UtilObject {
 public:
  explicit SelfDeletingOwner(std::promise<pid_t>& done) : done_(done) {}
  bool ThreadCall(int32_t) override {
    std::promise<pid_t>& done = done_;
    const auto id = static_cast<pid_t>(CurrentThreadId());
    delete this;
    done.set_value(id);
    return true;
  }
  OwnedWorkerThread& Thread() { return thread_; }

 private:
  std::promise<pid_t>& done_;
  OwnedWorkerThread thread_{this, "SelfDeletingOwner"};
};

TEST_F(OwnedWorkerThreadTest, AnOwnerDestroyedFromItsOwnCallEndsItsThread) {
  std::promise<pid_t> done;
  auto result = done.get_future();
  auto* owner = new SelfDeletingOwner(done);
  auto* worker = dynamic_cast<BaseThreadWin*>(owner->Thread()->GetImplementation());
  ASSERT_NE(worker, nullptr);
  // The detached worker's last release of its state happens before ours.
  test::HeldState state(worker->ShareState());
  ASSERT_TRUE(owner->Thread()->Start(0, false, 0, 0));
  ASSERT_EQ(result.wait_for(test::kSyncLimit), std::future_status::ready) << "the end waited for itself";
  ASSERT_TRUE(state.WaitReleased());
  state.Drop();
  EXPECT_TRUE(test::WaitThreadGone(result.get()));
  EXPECT_FALSE(HasFatal());
}

}  // namespace
}  // namespace tuvo
