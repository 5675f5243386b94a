#include "framework/base/object/util_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "framework/base/object/util_singleton_handle.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

// A probe interface whose implementations count themselves.
class Probe : public UtilHandle<Probe> {
 public:
  Probe() : UtilHandle(0, 0, kMakeEmpty) {}
  Probe(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  Probe(const Probe&) = default;
  Probe(const Probe& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  Probe& operator=(const Probe&) = default;

  virtual int32_t GetValue() const { TUVO_FORWARD(GetValue(), -1); }
  virtual void SetValue(int32_t value) { TUVO_FORWARD_VOID(SetValue(value)); }

 protected:
  explicit Probe(ImplementationRole) {}
};

std::atomic<int> g_alive{0};

class ProbeImp : public Probe {
 public:
  explicit ProbeImp(int32_t value) : Probe(ImplementationRole{}), value_(value) { ++g_alive; }
  ~ProbeImp() override { --g_alive; }
  Probe* NewInstance(int32_t value) override { return new ProbeImp(value); }
  Probe* Clone() override { return new ProbeImp(value_); }
  bool InitInstance() override {
    value_ = 0;
    return true;
  }
  int32_t GetValue() const override { return value_; }
  void SetValue(int32_t value) override { value_ = value; }

 protected:
  bool CopyContent(Probe& source) override {
    value_ = source.GetValue();
    return true;
  }

 private:
  int32_t value_;
};

// A fresh factory for the Probe interface for every test.
class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureCoreSetup();
    g_alive = 0;
    ASSERT_TRUE(factory_.Register(std::make_unique<ProbeImp>(0), false, 0, 0, 0));
  }
  void TearDown() override { EXPECT_EQ(g_alive, 1) << "only the prototype may remain"; }
  UtilObjectFactory<Probe> factory_{2};
};

TEST_F(HandleTest, EmptyHandleAnswersEveryOperationWithItsDefault) {
  Probe empty(7, 0, kMakeEmpty);
  EXPECT_EQ(empty.GetMode(), kModeOwning);
  EXPECT_EQ(factory_.Count(0, true), 0) << "an empty handle makes no factory call";
  struct Case {
    const char* operation;
    bool got;
    bool expected;
  };
  const Case cases[] = {
      {"IsNull", empty.IsNull(), true},         {"IsValid", empty.IsValid(), false},
      {"Lock", empty.Lock(1), false},           {"Unlock", empty.Unlock(1), true},
      {"ThreadCall", empty.ThreadCall(0), false}, {"Exit", empty.Exit(), false},
      {"MakeUnique", empty.MakeUnique(), false}, {"InitInstance", empty.InitInstance(), false},
      {"NewInstance is null", empty.NewInstance(1) == nullptr, true},
      {"Clone is null", empty.Clone() == nullptr, true},
      {"ReservedOperation is null", empty.ReservedOperation(0) == nullptr, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.operation;
  EXPECT_EQ(empty.GetValue(), -1);
  EXPECT_EQ(empty.GetRefCount(), 0);
  Probe made(1, 0, kMakeOwning);
  EXPECT_EQ(empty.GetInstanceCount(true), 1) << "still reports the factory's counts";
  EXPECT_TRUE(empty.Reset());
  EXPECT_TRUE(empty.Reset()) << "a second Reset is harmless";
  EXPECT_EQ(empty.GetMode(), kModeReleased);
}

TEST_F(HandleTest, SlotOutsideOrEmptyGivesNullHandleAndLeavesCountsAlone) {
  for (int32_t slot : {5, 1, -1}) {
    Probe p(3, slot, kMakeOwning);
    EXPECT_TRUE(p.IsNull()) << slot;
    EXPECT_EQ(p.GetValue(), -1) << slot;
  }
  EXPECT_EQ(factory_.Count(0, true), 0);
  EXPECT_EQ(factory_.Count(0, false), 0);
}

TEST_F(HandleTest, OwningCopyClonesSharedCopyShares) {
  Probe owner(5, 0, kMakeOwning);
  Probe clone(owner);
  EXPECT_NE(clone.GetImplementation(), owner.GetImplementation());
  EXPECT_EQ(clone.GetMode(), kModeOwning);
  EXPECT_EQ(owner.GetRefCount(), 1);
  EXPECT_EQ(clone.GetRefCount(), 1);
  clone.SetValue(9);
  EXPECT_EQ(owner.GetValue(), 5);

  Probe shared(5, 0, kMakeShared);
  EXPECT_EQ(shared.GetMode(), kModeShared);
  {
    Probe second(shared);
    Probe third(owner, kCopyShare);
    EXPECT_EQ(second.GetImplementation(), shared.GetImplementation());
    EXPECT_EQ(shared.GetRefCount(), 2);
    EXPECT_EQ(third.GetImplementation(), owner.GetImplementation());
    EXPECT_EQ(owner.GetRefCount(), 2);
    EXPECT_EQ(g_alive, 4);
  }
  EXPECT_EQ(shared.GetRefCount(), 1);
  EXPECT_EQ(g_alive, 4) << "the implementation ends only with its last handle";

  Probe deep(shared, kCopyDeep);
  EXPECT_EQ(deep.GetMode(), kModeOwning);
  EXPECT_NE(deep.GetImplementation(), shared.GetImplementation());
  Probe bad(shared, 9);
  EXPECT_TRUE(bad.IsNull());
  EXPECT_EQ(bad.GetMode(), kModeShared);
}

TEST_F(HandleTest, LastHandleFreesAndFactoryCountsFollow) {
  {
    Probe a(1, 0, kMakeShared);
    Probe b(a);
    EXPECT_EQ(factory_.Count(0, false), 1);
    a.Reset();
    EXPECT_EQ(g_alive, 2);
  }
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(factory_.Count(0, false), 0);
  EXPECT_EQ(factory_.Count(0, true), 1);
}

TEST_F(HandleTest, MakeUniqueSeparatesSharingHandles) {
  Probe a(4, 0, kMakeShared);
  Probe b(a);
  ASSERT_TRUE(b.MakeUnique());
  EXPECT_NE(a.GetImplementation(), b.GetImplementation());
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 1);
  EXPECT_EQ(b.GetValue(), 4);
}

TEST_F(HandleTest, MakeHandleOnImplementationSharesItOnHandleGivesEmpty) {
  Probe owner(2, 0, kMakeOwning);
  Probe* impl = owner.GetImplementation();
  Probe out;
  impl->MakeHandle(out);
  EXPECT_EQ(out.GetImplementation(), impl);
  EXPECT_EQ(owner.GetRefCount(), 2);
  out.Reset();
  EXPECT_EQ(owner.GetRefCount(), 1);
  Probe out2(1, 0, kMakeOwning);
  owner.MakeHandle(out2);
  EXPECT_TRUE(out2.IsNull());
}

// An implementation whose destructor asks for a handle on itself, as a
// worker of an object does that is still running while the object ends.
class SelfHandleAtEndImp : public ProbeImp {
 public:
  explicit SelfHandleAtEndImp(int32_t value, bool instance = false) : ProbeImp(value), instance_(instance) {}
  ~SelfHandleAtEndImp() override {
    if (!instance_) return;  // the prototype: never counted, ended by its factory
    Probe self;
    MakeHandle(self);
    if (self.HasImplementation()) ++g_revived;
  }
  Probe* NewInstance(int32_t value) override { return new SelfHandleAtEndImp(value, true); }
  static inline std::atomic<int> g_revived{0};

 private:
  const bool instance_;
};

// An object with a worker thread of its own that takes a handle on the
// object for each piece of work, as long as the object gives one. Its end
// stops the worker and waits for it, unless it ends on that worker (the
// worker's handle was the last one); the worker then touches only the state
// it shares.
class SelfHandleWorkerImp : public ProbeImp {
 public:
  struct State {
    std::atomic<bool> stop{false};
    std::promise<void> exited;
  };
  static inline std::shared_ptr<State> g_next;

  explicit SelfHandleWorkerImp(int32_t value, std::shared_ptr<State> state = nullptr)
      : ProbeImp(value), state_(std::move(state)) {}
  ~SelfHandleWorkerImp() override {
    if (!state_) return;  // the prototype
    state_->stop = true;
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else if (worker_.joinable()) {
      worker_.join();
    }
  }
  Probe* NewInstance(int32_t value) override { return new SelfHandleWorkerImp(value, g_next); }
  void Start() {
    worker_ = std::thread([this, state = state_] {
      while (!state->stop) {
        Probe self;
        MakeHandle(self);
        if (!self.HasImplementation()) std::this_thread::yield();
      }
      state->exited.set_value();
    });
  }

 private:
  std::shared_ptr<State> state_;
  std::thread worker_;
};

TEST_F(HandleTest, AnObjectWhoseLastReferenceWentGivesNoHandleOnItself) {
  ASSERT_TRUE(factory_.Register(std::make_unique<SelfHandleAtEndImp>(0), false, 0, 1, 0));
  SelfHandleAtEndImp::g_revived = 0;
  { Probe object(5, 1, kMakeShared); }
  // Before: the handle brought the object back and freed it a second time.
  EXPECT_EQ(SelfHandleAtEndImp::g_revived, 0);
  EXPECT_EQ(g_alive, 2) << "the two prototypes only";
  factory_.Unregister(1);
  EXPECT_EQ(g_alive, 1);
}

// A worker takes handles on its object while another thread drops the last
// reference: the object is freed once, by whichever release comes last
// (before: a handle taken as the count reached zero freed it a second time).
TEST_F(HandleTest, ASelfHandleRacingTheLastReleaseFreesTheObjectOnce) {
  ASSERT_TRUE(factory_.Register(std::make_unique<SelfHandleWorkerImp>(0), false, 0, 1, 0));
  for (int round = 0; round < 300; ++round) {
    auto state = std::make_shared<SelfHandleWorkerImp::State>();
    SelfHandleWorkerImp::g_next = state;
    std::future<void> exited = state->exited.get_future();
    {
      Probe owner(round, 1, kMakeShared);
      static_cast<SelfHandleWorkerImp*>(owner.GetImplementation())->Start();
      for (int i = 0; i < round % 7; ++i) std::this_thread::yield();
    }
    ASSERT_EQ(exited.wait_for(std::chrono::seconds(60)), std::future_status::ready) << round;
  }
  SelfHandleWorkerImp::g_next = nullptr;
  // A worker that ended the object itself may still be leaving its thread;
  // the count is the factory's, taken as the object was freed.
  EXPECT_EQ(factory_.Count(1, false), 0) << "every object freed";
  factory_.Unregister(1);
  EXPECT_EQ(g_alive, 1);
}

TEST_F(HandleTest, ShareAndAssignment) {
  Probe a(1, 0, kMakeOwning);
  Probe b(2, 0, kMakeOwning);
  b.Share(a);
  EXPECT_EQ(b.GetMode(), kModeShared);
  EXPECT_EQ(a.GetRefCount(), 2);
  Probe c(3, 0, kMakeShared);
  c = a;  // assignment deep-copies and keeps the target's mode
  EXPECT_NE(c.GetImplementation(), a.GetImplementation());
  EXPECT_EQ(c.GetMode(), kModeShared);
  EXPECT_EQ(c.GetValue(), 1);
  Probe& same = c;
  c = same;  // self-assignment keeps the implementation
  EXPECT_EQ(c.GetValue(), 1);

  // Assigning from a handle that shares the same implementation is still a
  // deep copy: afterwards a change through one no longer shows in the other.
  b = a;
  EXPECT_NE(b.GetImplementation(), a.GetImplementation());
  EXPECT_EQ(b.GetMode(), kModeShared);
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 1);
  b.SetValue(8);
  EXPECT_EQ(a.GetValue(), 1);
}

TEST_F(HandleTest, SharedReferencesAcrossThreadsFreeExactlyOnce) {
  Probe shared(7, 0, kMakeShared);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) Probe copy(shared);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.GetRefCount(), 1);
  EXPECT_EQ(g_alive, 2);
}

// Reference counts never wait for the factory's lock: a shared handle is
// copied and dropped while another thread holds that lock, and the count
// is right at once.
TEST_F(HandleTest, SharedCopiesDoNotWaitForTheFactoryLock) {
  Probe shared(7, 0, kMakeShared);
  std::promise<void> held;
  std::promise<void> copied;
  std::thread holder([&] {
    EXPECT_TRUE(factory_.Lock(3));
    held.set_value();
    // Held until the copies are done (a generous bound only catches a hang).
    copied.get_future().wait_for(std::chrono::seconds(60));
    factory_.Unlock(3);
  });
  held.get_future().wait();
  {
    Probe copy(shared);
    EXPECT_EQ(shared.GetRefCount(), 2);
    Probe another(copy, kCopyShare);
    EXPECT_EQ(shared.GetRefCount(), 3);
  }
  EXPECT_EQ(shared.GetRefCount(), 1);
  EXPECT_EQ(factory_.GetLockTag(), 3) << "the other thread still holds the lock";
  copied.set_value();
  holder.join();
  EXPECT_EQ(g_alive, 2);
}

TEST_F(HandleTest, RegistrationRulesOfSlots) {
  EXPECT_FALSE(factory_.Register(std::make_unique<ProbeImp>(9), false, 0, 0, 0)) << "taken slot";
  EXPECT_FALSE(factory_.Register(std::make_unique<ProbeImp>(9), false, 0, 2, 0)) << "outside";
  EXPECT_EQ(factory_.Get(0)->GetValue(), 0) << "the first prototype stays";
  EXPECT_EQ(factory_.Get(7), nullptr);
  EXPECT_EQ(factory_.Create(1, 0), nullptr);
  EXPECT_FALSE(factory_.Release(5, factory_.Get(0)));
  EXPECT_FALSE(factory_.Release(0, nullptr));
}

TEST_F(HandleTest, ReleaseAfterUnregisterLeavesObjectAlone) {
  ASSERT_TRUE(factory_.Register(std::make_unique<ProbeImp>(0), false, 0, 1, 0));
  Probe* object = factory_.Create(1, 3);
  factory_.Unregister(1);
  EXPECT_TRUE(factory_.Release(1, object));
  EXPECT_EQ(object->GetValue(), 3) << "still alive";
  delete object;
}

// A prototype that keeps using itself while it makes an instance.
class SlowProbeImp : public ProbeImp {
 public:
  explicit SlowProbeImp(int32_t value) : ProbeImp(value), offset_(value) {}
  Probe* NewInstance(int32_t value) override {
    std::this_thread::yield();
    return new ProbeImp(value + offset_);
  }

 private:
  int32_t offset_;
};

// Other threads create from a slot while it is unregistered and registered
// again: the slot is read and emptied safely, and no creation uses a
// prototype destroyed under it.
TEST_F(HandleTest, UnregisterWhileOtherThreadsCreate) {
  std::atomic<bool> stop{false};
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> creators;
  for (int t = 0; t < 3; ++t) {
    creators.emplace_back([&] {
      while (!stop) {
        Probe* made = factory_.Create(1, 7);
        if (made == nullptr) continue;
        if (made->GetValue() != 7) ++wrong;
        delete made;
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    ASSERT_TRUE(factory_.Register(std::make_unique<SlowProbeImp>(0), false, 0, 1, 0));
    std::this_thread::yield();
    factory_.Unregister(1);
  }
  stop = true;
  for (std::thread& creator : creators) creator.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(factory_.Get(1), nullptr);
}

TEST_F(HandleTest, RegistrarUnregistersAtItsEnd) {
  {
    UtilFactoryEntry<ProbeImp> entry(false, 0, 1, 0);
    EXPECT_EQ(entry.GetSlot(), 1);
    EXPECT_NE(factory_.Get(1), nullptr);
    UtilFactoryEntry<ProbeImp> refused(false, 0, 1, 0);
    EXPECT_EQ(refused.GetSlot(), -1);
  }
  EXPECT_EQ(factory_.Get(1), nullptr);
}

// Pooled factory: pre-created objects, reuse last-in-first-out, counts and
// the idle bound.
TEST(PooledFactoryTest, PoolCountsAndReuse) {
  test::EnsureCoreSetup();
  g_alive = 0;
  {
    UtilPooledObjectFactory<Probe> pooled(2);
    ASSERT_TRUE(pooled.Register(std::make_unique<ProbeImp>(0), true, 3, 0, 256));
    EXPECT_FALSE(pooled.Register(std::make_unique<ProbeImp>(0), true, 3, 0, 256));
    EXPECT_EQ(pooled.Count(0, true), 3);
    EXPECT_EQ(pooled.Count(0, false), 0);
    {
      Probe a(5, 0, kMakeOwning);
      EXPECT_EQ(a.GetValue(), 0) << "taken from the free list and re-initialised";
      Probe b(a);  // deep copy of a pooled object: a new pooled object plus content copy
      EXPECT_EQ(b.GetValue(), 0);
      b.SetValue(8);
      Probe c(b);
      EXPECT_EQ(c.GetValue(), 8);
      EXPECT_EQ(pooled.Count(0, false), 3);
      Probe d(1, 0, kMakeOwning);
      EXPECT_EQ(pooled.Count(0, true), 4) << "an empty list makes a new object";
    }
    EXPECT_EQ(pooled.Count(0, false), 0);
    EXPECT_EQ(pooled.Count(0, true), 4);
    EXPECT_EQ(pooled.Get(0), nullptr) << "a pooled slot has no plain prototype";
    EXPECT_EQ(pooled.Count(1, true), 0);
    EXPECT_EQ(pooled.Create(1, 0), nullptr);
  }
  EXPECT_EQ(g_alive, 0);
}

// Idle objects beyond the bounds stay while they are taken again (a burst
// let go and taken back makes nothing new) and go once a whole window has
// passed without a take reaching them.
TEST(PooledFactoryTest, IdleObjectsBeyondTheBoundsStayWhileWantedAndGoAfterAWindowUnused) {
  test::EnsureCoreSetup();
  ClockOverride clock;
  Clock::SetManual(true);
  g_alive = 0;
  {
    UtilObjectPool<Probe> small(std::make_unique<ProbeImp>(0), 0, 256);
    EXPECT_EQ(small.MaxIdle(), 2001u);
    UtilObjectPool<Probe> large(std::make_unique<ProbeImp>(0), 0, 4 * 1024 * 1024);
    EXPECT_EQ(large.MaxIdle(), 4u) << "idle 4 MiB blocks are bounded by bytes";
    struct Case {
      UtilObjectPool<Probe>* pool;
      int burst;
      int32_t bound;
    };
    for (const Case& c : {Case{&small, 2100, 2001}, Case{&large, 100, 4}}) {
      SCOPED_TRACE(c.bound);
      auto burst = [&] {
        std::vector<Probe*> taken;
        for (int i = 0; i < c.burst; ++i) taken.push_back(c.pool->Take(0));
        for (Probe* p : taken) EXPECT_TRUE(c.pool->Return(p));
      };
      burst();
      EXPECT_EQ(c.pool->Count(true), c.burst) << "kept for the next burst";
      Clock::Advance(UtilObjectPool<Probe>::kIdleWindowMs / 2);
      burst();
      EXPECT_EQ(c.pool->Count(true), c.burst) << "the second burst reuses every one";
      Clock::Advance(UtilObjectPool<Probe>::kIdleWindowMs);
      Probe* held = c.pool->Take(0);  // the window that saw the burst ends: nothing goes
      EXPECT_EQ(c.pool->Count(true), c.burst);
      Clock::Advance(UtilObjectPool<Probe>::kIdleWindowMs);
      c.pool->Return(held);  // a whole window with no take below c.burst - 1 idle
      EXPECT_EQ(c.pool->Count(true), c.bound + 1)
          << "what nobody wanted for a window is destroyed (the one just returned stays)";
      EXPECT_EQ(c.pool->Count(false), 0);
    }
    UtilObjectPool<Probe> none(nullptr, 0, 256);
    EXPECT_EQ(none.Take(0), nullptr);
  }
  EXPECT_EQ(g_alive, 0);
}

// Threads taking and returning objects at once: no object is handed to two
// threads, and the counts add up when all are back.
TEST(PooledFactoryTest, ConcurrentTakeAndReturnHandEachObjectToOneThread) {
  test::EnsureCoreSetup();
  g_alive = 0;
  {
    UtilObjectPool<Probe> pool(std::make_unique<ProbeImp>(0), 4, 256);
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int32_t t = 1; t <= 4; ++t) {
      threads.emplace_back([&pool, &clashes, t] {
        for (int round = 0; round < 2000; ++round) {
          Probe* taken[3] = {pool.Take(0), pool.Take(0), pool.Take(0)};
          for (Probe* p : taken) {
            if (p == nullptr || p->GetValue() != 0) ++clashes;  // re-initialised when taken
            if (p != nullptr) p->SetValue(t);
          }
          std::this_thread::yield();
          for (Probe* p : taken) {
            if (p == nullptr) continue;
            if (p->GetValue() != t) ++clashes;
            pool.Return(p);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(pool.Count(false), 0);
    EXPECT_LE(pool.Count(true), 12) << "never more objects than were out at once";
    EXPECT_EQ(g_alive.load(), pool.Count(true) + 1) << "the pooled objects and the prototype";
  }
  EXPECT_EQ(g_alive, 0);
}

// A one-per-process interface: its handle points at the prototype itself.
class Ticker : public UtilSingletonHandle<Ticker> {
 public:
  explicit Ticker(int32_t slot) : UtilSingletonHandle(slot) {}
  virtual int32_t Ticks() { TUVO_FORWARD(Ticks(), -1); }

 protected:
  explicit Ticker(ImplementationRole role) : UtilSingletonHandle(role) {}
};

class TickerImp final : public Ticker {
 public:
  explicit TickerImp(int32_t = 0) : Ticker(ImplementationRole{}) {}
  bool ThreadCall(int32_t) override {
    ++ticks_;
    return true;
  }
  int32_t Ticks() override { return ticks_; }

 private:
  int32_t ticks_ = 0;
};

TEST(SingletonHandleTest, MadeBeforeItsSlotWasFilledFindsItOnTheFirstThreadCall) {
  UtilObjectFactory<Ticker> factory(1);
  Ticker early(0);
  EXPECT_EQ(early.Ticks(), -1) << "nothing behind it yet";
  EXPECT_FALSE(early.ThreadCall(0));
  UtilFactoryEntry<TickerImp> entry(0);
  EXPECT_EQ(early.Ticks(), -1) << "only ThreadCall looks the slot up again";
  EXPECT_TRUE(early.ThreadCall(0));
  EXPECT_EQ(early.Ticks(), 1);
  Ticker late(0);
  EXPECT_EQ(late.GetImplementation(), early.GetImplementation()) << "one implementation, no copies";
  EXPECT_EQ(late.NewInstance(0), nullptr);
}

}  // namespace
}  // namespace tuvo
