/*
 * Drives the locked map and the locked list from one thread, then checks both while another thread
 * holds their locks. The map works through a cursor: Find or MoveFirst places it, and the
 * current-value, Next and delete calls act from there. The list works by position, with negative
 * and oversized positions as edge cases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/base/lock/base_locked_list.h"
#include "framework/base/lock/base_locked_map.h"
#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

class LockedContainersTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
};

TEST_F(LockedContainersTest, MapCursorAddFindIterate) {
  BaseLockedMap<int32_t, BaseString> map;
  EXPECT_FALSE(map.MoveFirst()) << "empty map";
  EXPECT_TRUE(map.Add(3, BaseString("c")));
  EXPECT_TRUE(map.Add(1, BaseString("a")));
  EXPECT_TRUE(map.Add(2, BaseString("b")));
  EXPECT_FALSE(map.Add(2, BaseString("x"))) << "a present key keeps its value";
  ASSERT_TRUE(map.Find(2));
  EXPECT_EQ(map.GetCurrent().Str(), "b");
  // Starts non-empty so that the text reads below show the buffer being overwritten, even after a
  // failed lookup.
  std::string buffer = "stale";
  EXPECT_STREQ(map.GetCurrentText(buffer), "b");

  EXPECT_FALSE(map.Find(9));
  EXPECT_FALSE(map.GetCurrent().HasImplementation()) << "cursor at the end";
  EXPECT_STREQ(map.GetCurrentText(buffer), "");
  EXPECT_EQ(buffer, "");
  EXPECT_FALSE(map.Next());

  std::string order;
  // Keys went in as 3, 1, 2, but the walk goes by key, hence abc. MoveFirst is needed because the
  // failed Find left the cursor at the end.
  ASSERT_TRUE(map.MoveFirst());
  do {
    order += map.GetCurrent().Str();
  } while (map.Next());
  EXPECT_EQ(order, "abc");

  ASSERT_TRUE(map.Find(1));
  EXPECT_TRUE(map.Delete());
  EXPECT_FALSE(map.Find(1));
  EXPECT_EQ(map.GetSize(), 2);
  map.Clear();
  EXPECT_EQ(map.GetSize(), 0);
}

TEST_F(LockedContainersTest, MapSharesObjectValuesAndErasesWithoutDestroying) {
  BaseLockedMap<BaseString, BaseString> map;
  BaseString value(0, 0, kMakeShared);
  value.Assign("shared");
  BaseString shared(value);  // mode shared: a second handle on the same text
  ASSERT_TRUE(map.Add(BaseString("key"), shared));
  // Three handles share one text: value, shared and the one stored in the map.
  EXPECT_EQ(shared.GetRefCount(), 3);
  ASSERT_TRUE(map.Find(BaseString("key")));
  BaseString current = map.GetCurrent();
  EXPECT_EQ(current.GetImplementation(), shared.GetImplementation());
  EXPECT_TRUE(map.Erase());
  EXPECT_EQ(shared.Str(), "shared");
}

TEST_F(LockedContainersTest, ListPositions) {
  BaseLockedList<BaseString> list;
  EXPECT_FALSE(list.RemoveAt(0)) << "empty list";
  for (const char* text : {"a", "b", "c"}) list.Insert(BaseString(text), -1);
  list.Insert(BaseString("first"), 0);
  // Four items are present, so position 7 is past the end and appends. The next insert at 2 gives
  // first, a, mid, b, c, last.
  list.Insert(BaseString("last"), 7);
  list.Insert(BaseString("mid"), 2);
  auto at = [&](int32_t p) { return list.GetAt(p).Str(); };
  EXPECT_EQ(at(0), "first");
  EXPECT_EQ(at(2), "mid");
  EXPECT_EQ(at(-1), "last");
  EXPECT_EQ(list.GetSize(), 6);
  EXPECT_FALSE(list.GetAt(6).HasImplementation());
  EXPECT_FALSE(list.GetAt(-2).HasImplementation());
  EXPECT_TRUE(list.RemoveAt(-1));
  EXPECT_TRUE(list.RemoveAt(0));
  // Four items remain (a, mid, b, c), so 4 is one past the last valid position.
  EXPECT_FALSE(list.RemoveAt(4));
  EXPECT_EQ(at(0), "a");
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

// While another thread holds a container's lock past its wait, operations
// fail with their failure results instead of blocking.
TEST_F(LockedContainersTest, HeldLockMakesOperationsFail) {
  ClockOverride restore;
  // The lock waits follow this clock, so the Advance loop below ends them without waiting them out
  // in real time.
  Clock::SetManual(true);
  BaseLockedMap<int32_t, int32_t> map;
  BaseLockedList<BaseString> list;
  map.Add(1, 1);
  list.Insert(BaseString("x"), -1);
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    BaseMutexLock mapLock(map.ContainerLock());
    BaseMutexLock listLock(list.ContainerLock());
    mapLock.Lock(0);
    listLock.Lock(0);
    holding = true;
    while (!release) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  std::atomic<bool> done{false};
  int32_t size = -1;
  int32_t count = -1;
  bool added = true;
  bool inserted = true;
  std::thread user([&] {
    size = map.GetSize();
    added = map.Add(2, 2);
    count = list.GetSize();
    inserted = list.Insert(BaseString("y"), -1);
    done = true;
  });
  // Four operations each sit out their own wait, so time is pushed in steps until all have
  // returned; the short real sleep lets the user thread reach its next wait.
  while (!done) {
    Clock::Advance(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  user.join();
  // The holder must let go first: the final size checks take the same locks.
  release = true;
  holder.join();
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(added);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(map.GetSize(), 1);
  EXPECT_EQ(list.GetSize(), 1);
}

}  // namespace
}  // namespace tuvo
