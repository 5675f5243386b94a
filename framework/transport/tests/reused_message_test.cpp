// A sender's message is filled again only once nobody else holds it: a
// message still in a queue or a socket's write keeps its blocks.
#include "framework/transport/reused_message.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/testing/values_fixture.h"
#include "framework/values/message/tuvo_factory_setup_win.h"

namespace tuvo::test {
namespace {

void EnsureMessageSetup() {
  EnsureValuesSetup();
  static TuvoFactorySetupWin messages;
}

std::string Text(TuvoMessage& message, int32_t index) {
  BaseMemoryBlock block = message.GetDataAt(index);
  return std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
}

void Fill(TuvoMessage& message, const char* text) {
  message.SetData(SharedBlockOf(text));
  message.SetNumber(7);
  message.SetFirstId(3);
  message.SetSecondId(4);
  message.AddData(SharedBlockOf(text));
}

TEST(ReusedMessage, AMessageStillHeldElsewhereIsNeverFilledAgain) {
  EnsureMessageSetup();
  ReusedMessage reused;
  TuvoMessage& first = reused.Next();
  Fill(first, "first");
  TuvoMessage queued(first, kCopyShare);  // a queue still has it

  TuvoMessage& second = reused.Next();
  EXPECT_NE(second.GetImplementation(), queued.GetImplementation());
  Fill(second, "second");
  ASSERT_EQ(queued.GetDataCount(), 1);
  EXPECT_EQ(Text(queued, 0), "first");
  EXPECT_EQ(queued.GetNumber(), 7);
}

TEST(ReusedMessage, AMessageNobodyElseHoldsComesBackAsNew) {
  EnsureMessageSetup();
  ReusedMessage reused;
  TuvoMessage* made = nullptr;
  UtilValues shared(0, kValuesFlat, kMakeShared);  // a queued message's values, shared by the copy
  shared.PutValue("/param/time", UtilTypedValue("20261226093000000", 0, kMakeOwning));
  {
    TuvoMessage& first = reused.Next();
    Fill(first, "first");
    first.SetValues(shared);
    made = first.GetImplementation();
    TuvoMessage sent(first, kCopyShare);  // written and let go
  }
  TuvoMessage& again = reused.Next();
  EXPECT_EQ(again.GetImplementation(), made);
  EXPECT_EQ(again.GetValues().GetStringPtr("/param/time"), nullptr) << "the values let go of";
  EXPECT_STREQ(shared.GetStringPtr("/param/time"), "20261226093000000") << "not emptied for their other holder";
  EXPECT_FALSE(again.GetData().HasImplementation());
  EXPECT_EQ(again.GetDataCount(), 0);
  EXPECT_EQ(again.GetNumber(), 0);
  EXPECT_EQ(again.GetFirstId(), -1);
  EXPECT_EQ(again.GetSecondId(), -1);
}

// What a sent message refers to goes back as soon as the send is done,
// not when the next message is filled; a message still queued keeps it.
TEST(ReusedMessage, DoneLetsGoOfTheBlocksOnlyWhenNobodyElseHoldsTheMessage) {
  EnsureMessageSetup();
  BaseMemoryBlock payload = SharedBlockOf("picture");
  for (const bool stillQueued : {false, true}) {
    ReusedMessage reused;
    TuvoMessage& message = reused.Next();
    message.AddData(payload);
    TuvoMessage queue;
    if (stillQueued) queue.Share(message);
    reused.Done();
    EXPECT_EQ(payload.GetRefCount(), stillQueued ? 2 : 1) << stillQueued;
    if (stillQueued) {
      EXPECT_EQ(Text(queue, 0), "picture");
    }
  }
}

}  // namespace
}  // namespace tuvo::test
