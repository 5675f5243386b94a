#include "framework/transport/tcp/tcp_send_gather.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/testing/network_fixture.h"

namespace tuvo {
namespace {

std::string Wire(SendGather& gather) {
  std::string out;
  for (const iovec& part : gather.parts) out.append(static_cast<const char*>(part.iov_base), part.iov_len);
  return out;
}

BaseMemoryBlock Block(std::string_view text) {
  BaseMemoryBlock block(static_cast<int32_t>(text.size()), kMakeShared);
  block.AddString(BaseString(text));
  return block;
}

SendGather GatherMessage(TuvoMessage& message, BaseMemoryBlock& terminator, int64_t skip) {
  SendGather gather;
  GatherMessageInto(gather, message, terminator, skip);
  return gather;
}

class SendGatherTest : public ::testing::Test {
 protected:
  SendGatherTest() { test::EnsureNetworkSetup(); }
  BaseMemoryBlock terminator_ = Block("\r\n\r\n");
};

// The wire forms of the message shapes the framing transport hands down.
TEST_F(SendGatherTest, WireFormsOfEachMessageShape) {
  TuvoMessage headerOnly = test::RawMessage("H");
  TuvoMessage withPayload = test::RawMessage("H", "PAY");
  TuvoMessage split(0, 0, kMakeShared);
  split.AddData(Block("SSP/1.0 "));
  split.AddData(Block("CMD"));
  TuvoMessage headerAndExtras = test::RawMessage("H");
  headerAndExtras.AddData(Block("a"));
  headerAndExtras.AddData(Block("b"));
  TuvoMessage empty(0, 0, kMakeShared);
  struct Case {
    TuvoMessage* message;
    const char* wire;
  } cases[] = {
      {&headerOnly, "H"},
      {&withPayload, "HPAY\r\n\r\n"},
      {&split, "SSP/1.0 CMD"},
      {&headerAndExtras, "Hab\r\n\r\n"},
      {&empty, ""},
  };
  // One gather kept across messages, as a transport keeps it, carries
  // nothing of the message before.
  SendGather kept;
  for (const Case& c : cases) {
    SendGather gather = GatherMessage(*c.message, terminator_, 0);
    EXPECT_EQ(Wire(gather), c.wire);
    EXPECT_EQ(gather.total, static_cast<int64_t>(std::string(c.wire).size()));
    GatherMessageInto(kept, *c.message, terminator_, 0);
    EXPECT_EQ(Wire(kept), c.wire);
    EXPECT_EQ(kept.total, gather.total);
    EXPECT_EQ(kept.blocks.size(), gather.blocks.size());
  }
}

// A kept gather holds its message's blocks only until it is cleared: a
// picture's block goes back as soon as its send is done.
TEST_F(SendGatherTest, ClearingLetsGoOfTheBlocks) {
  TuvoMessage message = test::RawMessage("H", "PAY");
  BaseMemoryBlock payload = message.GetData();
  const int32_t before = payload.GetRefCount();
  SendGather kept;
  GatherMessageInto(kept, message, terminator_, 0);
  EXPECT_EQ(payload.GetRefCount(), before + 1);
  ClearGather(kept);
  EXPECT_EQ(payload.GetRefCount(), before);
  EXPECT_TRUE(kept.parts.empty());
  EXPECT_EQ(kept.total, 0);
}

// After a partial send every cut point resumes exactly where it stopped.
TEST_F(SendGatherTest, ResumesAtEveryOffset) {
  TuvoMessage message = test::RawMessage("HEAD", "PAYLOAD");
  const std::string whole = "HEADPAYLOAD\r\n\r\n";
  for (size_t skip = 0; skip <= whole.size(); ++skip) {
    SendGather gather = GatherMessage(message, terminator_, static_cast<int64_t>(skip));
    EXPECT_EQ(Wire(gather), whole.substr(skip)) << skip;
  }
}

TEST_F(SendGatherTest, MoreThan197ExtraBlocksAreRefused) {
  TuvoMessage message(0, 0, kMakeShared);
  BaseMemoryBlock block = Block("x");
  for (int i = 0; i < 197; ++i) message.AddData(block);
  EXPECT_FALSE(GatherMessage(message, terminator_, 0).tooMany);
  message.AddData(block);
  SendGather gather = GatherMessage(message, terminator_, 0);
  EXPECT_TRUE(gather.tooMany);
  EXPECT_EQ(gather.extraCount, 198);
  // A refused message leaves nothing behind for the next one.
  SendGather kept;
  GatherMessageInto(kept, message, terminator_, 0);
  EXPECT_TRUE(kept.tooMany);
  TuvoMessage next = test::RawMessage("H");
  GatherMessageInto(kept, next, terminator_, 0);
  EXPECT_FALSE(kept.tooMany);
  EXPECT_EQ(Wire(kept), "H");
}

}  // namespace
}  // namespace tuvo
