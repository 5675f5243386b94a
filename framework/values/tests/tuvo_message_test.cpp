/*
 * Checks what a TuvoMessage handle promises: the initial values, what is shared with the caller,
 * and what outlives a reinit or a copy. Handles made with kCopyShare refer to one message, while a
 * deep copy or Assign yields a message at its initial values. Value sets and memory blocks go in
 * and come out as shared handles, so a later change on one side shows on the other. Three tests
 * run threads on one message through several handles, and the last test covers a handle with no
 * message behind it.
 */
#include "framework/values/message/tuvo_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/testing/values_fixture.h"

namespace tuvo {
namespace {

// The function-local static is built on the first call only, after the values setup has run, so
// tests can call this repeatedly.
void EnsureSessionSetup() {
  test::EnsureValuesSetup();
  static TuvoFactorySetupWin setup;
}

class MessageTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so this one must stay above message_.
  struct Setup {
    Setup() { EnsureSessionSetup(); }
  } setup_;  // the factories exist before the message is made
  TuvoMessage message_{0, 0, kMakeShared};
};

// Every field at its initial value.
void ExpectInitial(TuvoMessage& m) {
  EXPECT_EQ(m.GetType(), 1);
  EXPECT_EQ(m.GetNumber(), 0);
  EXPECT_EQ(m.GetStatus(), 0);
  EXPECT_EQ(m.GetFirstId(), -1);
  EXPECT_EQ(m.GetSecondId(), -1);
  EXPECT_TRUE(m.GetHeader().IsNull());
  EXPECT_TRUE(m.GetData().IsNull());
  UtilValues values = m.GetValues();
  ASSERT_TRUE(values.IsValid());
  EXPECT_FALSE(values.GetValue("/command").IsValid());
}

TEST_F(MessageTest, NewMessageHasTheInitialValues) {
  ExpectInitial(message_);
  EXPECT_EQ(message_.GetDataCount(), 0);
  EXPECT_EQ(message_.GetMode(), kModeShared);
}

TEST_F(MessageTest, TypeNumberAndIds) {
  EXPECT_TRUE(message_.SwapIds());
  EXPECT_EQ(message_.GetFirstId(), -1) << "swapping two -1 changes nothing";
  EXPECT_TRUE(message_.SetType(kMessageConnection));
  EXPECT_TRUE(message_.SetStatus(4));
  EXPECT_TRUE(message_.SetFirstId(5));
  EXPECT_TRUE(message_.SetSecondId(9));
  EXPECT_TRUE(message_.SwapIds());
  EXPECT_EQ(message_.GetType(), 3);
  EXPECT_EQ(message_.GetNumber(), 4) << "the status is the number";
  EXPECT_EQ(message_.GetFirstId(), 9);
  EXPECT_EQ(message_.GetSecondId(), 5);
}

TEST_F(MessageTest, ValuesAreSharedWithTheMessage) {
  UtilValues written = message_.GetValues();
  ASSERT_TRUE(written.PutValue("/command", UtilTypedValue("GET", 0, kMakeOwning)));
  ASSERT_TRUE(written.PutValue("/param/node", UtilTypedValue("[0]/unit[1]", 0, kMakeOwning)));
  EXPECT_EQ(message_.GetValues().GetValue("/command").GetString().Str(), "GET");
  EXPECT_EQ(message_.GetValues().GetValue("/param/node").GetString().Str(), "[0]/unit[1]");

  // The entry is put only after SetValues, so it can reach the message only if both hold the same
  // set. The old set is replaced whole, which is why "/command" is gone afterwards.
  UtilValues own(0, kValuesFlat, kMakeShared);
  ASSERT_TRUE(message_.SetValues(own));
  ASSERT_TRUE(own.PutValue("/interface", UtilTypedValue("control.rec", 0, kMakeOwning)));
  EXPECT_EQ(message_.GetValues().GetValue("/interface").GetString().Str(), "control.rec")
      << "set values are shared, not copied";
  EXPECT_FALSE(message_.GetValues().GetValue("/command").IsValid());
}

TEST_F(MessageTest, BlocksAreSharedWithTheMessage) {
  BaseMemoryBlock payload(100, kMakeShared);
  BaseMemoryBlock header(20, kMakeShared);
  ASSERT_TRUE(message_.SetData(payload));
  ASSERT_TRUE(message_.SetHeader(header));
  // The four bytes of "jpeg" go in after the block was handed over; the message's handle then
  // reports a data size of 4, with no terminator counted.
  ASSERT_TRUE(payload.AddString(BaseString("jpeg")));
  BaseMemoryBlock got = message_.GetData();
  EXPECT_EQ(got.GetBuffer(), payload.GetBuffer());
  EXPECT_EQ(got.GetDataSize(), 4) << "a change by the block's owner is a change of the message";
  EXPECT_EQ(message_.GetHeader().GetBuffer(), header.GetBuffer());
  EXPECT_EQ(got.GetMode(), kModeShared);
}

TEST_F(MessageTest, ExtraDataBlocksInOrder) {
  BaseMemoryBlock a(10, kMakeShared);
  BaseMemoryBlock b(3000, kMakeShared);
  BaseMemoryBlock payload(10, kMakeShared);
  ASSERT_TRUE(message_.SetData(payload));
  ASSERT_TRUE(message_.AddData(a));
  ASSERT_TRUE(message_.AddData(b));
  EXPECT_EQ(message_.GetDataCount(), 2);
  struct Case {
    int32_t index;
    const uint8_t* buffer;  // null: an empty handle
  };
  // With two blocks, 0 and 1 count from the front and -1 means the last one. Negative indexes
  // count back no further: -2 gives an empty handle, just as 2 does past the end.
  const Case cases[] = {{0, a.GetBuffer()}, {1, b.GetBuffer()}, {-1, b.GetBuffer()}, {2, nullptr}, {-2, nullptr}};
  for (const auto& c : cases) {
    BaseMemoryBlock at = message_.GetDataAt(c.index);
    EXPECT_EQ(at.GetBuffer(), c.buffer) << c.index;
    EXPECT_EQ(at.IsNull(), c.buffer == nullptr) << c.index;
  }
  ASSERT_TRUE(message_.Reinit(0));
  EXPECT_EQ(message_.GetDataCount(), 2) << "reinitialising keeps the extra blocks";
  ASSERT_TRUE(message_.SetData(payload));
  ASSERT_TRUE(message_.ClearData());
  EXPECT_EQ(message_.GetDataCount(), 0);
  EXPECT_EQ(message_.GetData().GetBuffer(), payload.GetBuffer()) << "the payload block stays";
}

TEST_F(MessageTest, ReinitRestoresTheInitialValues) {
  message_.SetType(7);
  message_.SetNumber(3);
  message_.SetFirstId(1);
  message_.GetValues().PutValue("/command", UtilTypedValue("SET", 0, kMakeOwning));
  message_.SetData(BaseMemoryBlock(10, kMakeShared));
  message_.SetHeader(BaseMemoryBlock(10, kMakeShared));
  ASSERT_TRUE(message_.init(0));
  ExpectInitial(message_);
}

TEST_F(MessageTest, CloneAndDeepCopyGiveAFreshMessage) {
  message_.SetType(7);
  message_.SetSecondId(4);
  message_.GetValues().PutValue("/command", UtilTypedValue("SET", 0, kMakeOwning));
  message_.SetData(BaseMemoryBlock(10, kMakeShared));
  message_.AddData(BaseMemoryBlock(10, kMakeShared));

  // The deep copy takes over neither fields nor blocks: type 7, second id 4, "/command" and the
  // extra block all stay behind. A second handle on the same message needs kCopyShare.
  TuvoMessage copy(message_, kCopyDeep);
  ASSERT_TRUE(copy.IsValid());
  EXPECT_NE(copy.GetImplementation(), message_.GetImplementation());
  ExpectInitial(copy);
  EXPECT_EQ(copy.GetDataCount(), 0);

  TuvoMessage assigned(0, 0, kMakeShared);
  assigned.Assign(message_);
  ExpectInitial(assigned);
  EXPECT_EQ(message_.GetType(), 7) << "the source is untouched";
  EXPECT_EQ(message_.GetValues().GetValue("/command").GetString().Str(), "SET");
}

// A reader on one handle sees only what the writer on another wrote, in
// the order it wrote it (the ThreadSanitizer build checks the accesses).
TEST_F(MessageTest, HandlesOfOneMessageAcrossThreads) {
  TuvoMessage other(message_, kCopyShare);
  std::thread writer([other]() mutable {
    for (int i = 1; i <= 1000; ++i) {
      other.SetNumber(i);
      other.SetFirstId(i);
    }
    other.AddData(BaseMemoryBlock(10, kMakeShared));
  });
  int32_t lastNumber = 0;
  int32_t lastId = -1;
  int wrong = 0;
  while (lastNumber < 1000) {
    // The id has to be read before the number, the reverse of the writer's order. The other way
    // round, the number could come back as 5, the writer move on to 7, and the id 7 would be
    // counted as wrong.
    const int32_t id = message_.GetFirstId();
    const int32_t number = message_.GetNumber();
    // The id is written after the number: it never runs ahead of it.
    wrong += number < lastNumber || number > 1000 || id < lastId || (id != -1 && id > number);
    lastNumber = number;
    lastId = id;
  }
  // The loop ends on number 1000, when the writer may still have its last id to set and the block
  // to add; the checks below hold only after the join.
  writer.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(message_.GetNumber(), 1000);
  EXPECT_EQ(message_.GetFirstId(), 1000);
  EXPECT_EQ(message_.GetDataCount(), 1);
}

// The list of extra blocks is made by the first AddData: threads that add
// the first blocks of one message at the same moment all end up in one list.
TEST_F(MessageTest, FirstExtraBlocksFromSeveralThreadsAreAllKept) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    TuvoMessage fresh(0, 0, kMakeShared);
    std::atomic<int> ready{0};
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
      adders.emplace_back([fresh, &ready]() mutable {
        // A start gate: each thread counts itself in and waits until all 8 have done so, which
        // brings the first AddData calls close together.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        fresh.AddData(BaseMemoryBlock(10, kMakeShared));
      });
    }
    for (auto& adder : adders) adder.join();
    ASSERT_EQ(fresh.GetDataCount(), kThreads) << "round " << round;
    for (int i = 0; i < kThreads; ++i) EXPECT_FALSE(fresh.GetDataAt(i).IsNull()) << i;
  }
}

// Reinitialising a message that other threads read through shared handles
// must not pull a block from under a reader (the sanitizer build checks).
TEST_F(MessageTest, ReinitWhileAnotherThreadReadsTheBlocks) {
  TuvoMessage other(message_, kCopyShare);
  const int32_t capacity = BaseMemoryBlock(64, kMakeShared).GetBufferSize();
  std::atomic<bool> done{false};
  std::atomic<bool> partial{false};
  std::thread reader([other, capacity, &done, &partial]() mutable {
    while (!done) {
      // The temporary handle from GetHeader lives to the end of this statement and holds the block
      // while its size is read. Size 0 is what a reader gets between a Reinit and the next
      // SetHeader, so it is not partial.
      const int32_t size = other.GetHeader().GetBufferSize();
      if (size != 0 && size != capacity) partial = true;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(message_.SetHeader(BaseMemoryBlock(64, kMakeShared)));
    ASSERT_TRUE(message_.Reinit(0));
  }
  // The reader leaves its loop only on this flag, so it has to be set before the join.
  done = true;
  reader.join();
  EXPECT_FALSE(partial.load()) << "a reader gets the whole header block or none";
  EXPECT_EQ(message_.GetType(), 1);
  EXPECT_FALSE(message_.GetHeader().HasImplementation());
}

TEST(MessageEmptyTest, EmptyHandleAnswersWithDefaultsAndChangesNothing) {
  EnsureSessionSetup();
  TuvoMessage empty;
  BaseMemoryBlock block(10, kMakeShared);
  UtilValues values(0, kValuesFlat, kMakeShared);
  // Type 0 and number -1 differ from the 1 and 0 of a new message, so a caller can tell the two
  // apart.
  EXPECT_EQ(empty.GetType(), 0);
  EXPECT_EQ(empty.GetNumber(), -1);
  EXPECT_EQ(empty.GetFirstId(), -1);
  EXPECT_EQ(empty.GetSecondId(), -1);
  EXPECT_EQ(empty.GetDataCount(), 0);
  EXPECT_FALSE(empty.SetType(1));
  EXPECT_FALSE(empty.SetValues(values));
  EXPECT_FALSE(empty.SetData(block));
  EXPECT_FALSE(empty.SwapIds());
  EXPECT_FALSE(empty.ClearData());
  EXPECT_FALSE(empty.AddData(block));
  EXPECT_FALSE(empty.Reinit(0));
  UtilValues outValues = values;
  // The second handle raises the block's count to 2. It falls back to 1 only if GetData empties
  // the output handle and the refused SetData and AddData kept no reference.
  BaseMemoryBlock outBlock(block, kCopyShare);
  EXPECT_TRUE(empty.GetValues(outValues).IsNull());
  EXPECT_TRUE(empty.GetData(outBlock).IsNull());
  EXPECT_EQ(block.GetRefCount(), 1) << "the output let go of what it held";
}

}  // namespace
}  // namespace tuvo
