// The requests' bytes and the reply check: one table of replies, each fed
// whole and one byte at a time (a reply split over any number of reads is
// judged the same), and the levels taken from a good read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/com-adam/modbus/modbus_frames.h"

namespace tuvo::adam {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ModbusFrames, RequestBytes) {
  const auto read = ReadCoilsRequest();
  EXPECT_EQ(Bytes(read.begin(), read.end()), (Bytes{0, 0, 0, 0, 0, 6, 1, 1, 0, 0, 0, 0x20}));
  // Channel 13 is coil 17; the coil byte is the value's low byte.
  const auto on = WriteCoilRequest(13, 1);
  EXPECT_EQ(Bytes(on.begin(), on.end()), (Bytes{0, 0, 0, 0, 0, 8, 1, 0x0F, 0, 17, 0, 1, 1, 1}));
  const auto off = WriteCoilRequest(17, 0);
  EXPECT_EQ(off[9], 21);
  EXPECT_EQ(off[13], 0);
  EXPECT_EQ(WriteCoilRequest(12, 256)[13], 0);
  EXPECT_EQ(WriteCoilRequest(12, 0x1FE)[13], 0xFE);
  EXPECT_EQ(WriteCoilRequest(12, -1)[13], 0xFF);
  EXPECT_FALSE(IsOutputChannel(11));
  EXPECT_TRUE(IsOutputChannel(12));
  EXPECT_TRUE(IsOutputChannel(17));
  EXPECT_FALSE(IsOutputChannel(18));
  EXPECT_FALSE(IsOutputChannel(-1));
}

struct ReplyCase {
  const char* what;
  bool write;
  Bytes reply;
  ReplyCheck::Kind kind;
  int32_t exception;
};

TEST(ModbusFrames, ReplyCheckWholeAndByteByByte) {
  const std::vector<ReplyCase> cases = {
      {"good read", false, {0, 0, 0, 0, 0, 7, 1, 1, 4, 1, 0, 1, 0}, ReplyCheck::kOk, 0},
      {"good write", true, {0, 0, 0, 0, 0, 6, 1, 0x0F, 0, 17, 0, 1}, ReplyCheck::kOk, 0},
      {"read exception", false, {0, 0, 0, 0, 0, 3, 1, 0x81, 2}, ReplyCheck::kException, 2},
      {"write exception", true, {0, 0, 0, 0, 0, 3, 1, 0x8F, 4}, ReplyCheck::kException, 4},
      {"other transaction", false, {0, 1, 0, 0, 0, 7, 1, 1, 4, 1, 0, 1, 0}, ReplyCheck::kMalformed, 0},
      {"other protocol", false, {0, 0, 0, 1, 0, 7, 1, 1, 4, 1, 0, 1, 0}, ReplyCheck::kMalformed, 0},
      {"other unit", false, {0, 0, 0, 0, 0, 7, 2, 1, 4, 1, 0, 1, 0}, ReplyCheck::kMalformed, 0},
      {"other function", false, {0, 0, 0, 0, 0, 7, 1, 2, 4, 1, 0, 1, 0}, ReplyCheck::kMalformed, 0},
      {"short coil list", false, {0, 0, 0, 0, 0, 5, 1, 1, 2, 1, 0}, ReplyCheck::kMalformed, 0},
      {"byte count against length", false, {0, 0, 0, 0, 0, 7, 1, 1, 3, 1, 0, 1, 0}, ReplyCheck::kMalformed, 0},
      {"length beyond a frame", false, {0, 0, 0, 0, 1, 0, 1, 1}, ReplyCheck::kMalformed, 0},
      {"length too small", false, {0, 0, 0, 0, 0, 1, 1}, ReplyCheck::kMalformed, 0},
      {"write echo of another coil", true, {0, 0, 0, 0, 0, 6, 1, 0x0F, 0, 16, 0, 1}, ReplyCheck::kMalformed, 0},
      {"long exception", false, {0, 0, 0, 0, 0, 4, 1, 0x81, 2, 0}, ReplyCheck::kMalformed, 0},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto readRequest = ReadCoilsRequest();
    const auto writeRequest = WriteCoilRequest(13, true);
    const std::span<const uint8_t> request = c.write ? std::span<const uint8_t>(writeRequest)
                                                     : std::span<const uint8_t>(readRequest);
    const ReplyCheck whole = CheckReply(request, c.reply);
    EXPECT_EQ(whole.kind, c.kind);
    EXPECT_EQ(whole.exceptionCode, c.exception);
    // Fed a byte at a time: incomplete until the verdict, which is the same.
    ReplyCheck last;
    for (size_t n = 1; n <= c.reply.size(); ++n) {
      last = CheckReply(request, std::span<const uint8_t>(c.reply).first(n));
      if (last.kind != ReplyCheck::kIncomplete) break;
    }
    EXPECT_EQ(last.kind, c.kind);
  }
}

TEST(ModbusFrames, AnIncompleteReplyWaitsForItsLength) {
  const auto request = ReadCoilsRequest();
  // Read in one piece with a byte more than its length gives: refused.
  const Bytes longer = {0, 0, 0, 0, 0, 7, 1, 1, 4, 1, 0, 1, 0, 9};
  EXPECT_EQ(CheckReply(request, longer).kind, ReplyCheck::kMalformed);
  const Bytes partial = {0, 0, 0, 0, 0, 7, 1, 1, 4, 1};
  EXPECT_EQ(CheckReply(request, partial).kind, ReplyCheck::kIncomplete);
  EXPECT_EQ(CheckReply(request, Bytes{}).kind, ReplyCheck::kIncomplete);
}

TEST(ModbusFrames, LevelsOfAGoodRead) {
  // DI 0 and DO 0 at 1: levelAll 4097; DI 8..11 from the second byte; the
  // coils 12..15 between inputs and outputs are not channels.
  const Bytes reply = {0, 0, 0, 0, 0, 7, 1, 1, 4, 0x01, 0xF8, 0x01, 0};
  const Levels levels = LevelsOf(reply);
  int32_t mask = 0;
  for (int32_t ch = 0; ch < kChannelCount; ++ch) mask |= levels[static_cast<size_t>(ch)] << ch;
  EXPECT_EQ(mask, 1 | 1 << 11 | 1 << 12);
  const Bytes ninth = {0, 0, 0, 0, 0, 7, 1, 1, 4, 0x01, 0x01, 0x21, 0};
  EXPECT_EQ(LevelsOf(ninth)[8], 1);
  EXPECT_EQ(LevelsOf(ninth)[17], 1);
  EXPECT_EQ(LevelsOf(Bytes{1, 2, 3})[0], kUnknownLevel);
}

}  // namespace
}  // namespace tuvo::adam
