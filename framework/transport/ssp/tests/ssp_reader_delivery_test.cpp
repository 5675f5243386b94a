// What a transport gets from the reader besides the values: the raw header,
// the session text, offsets, a stop on request, a reset, and error records
// that cannot break a log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "framework/testing/framework_fixture.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "framework/transport/ssp/tests/ssp_fixture.h"

namespace tuvo {
namespace {

std::string Bytes(BaseMemoryBlock block) {
  if (!block.IsValid()) return "(none)";
  return std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
}

class ReaderDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureSspSetup(); }
};

TEST_F(ReaderDeliveryTest, RawHeaderIsKeptAsReceivedOnRequest) {
  const std::string first = "SSP KEEP  service\r\n\r\n";
  const std::string second = "SSP/1.0/7 DATA x a=\"b c\"\r\n length=2\r\n";
  for (const SspDialect& dialect : {SspFramingDialect(), SspTcpSspDialect()}) {
    SCOPED_TRACE(dialect.name);
    SspReader reader(dialect);
    SspCollectSink sink;
    reader.Feed("junk" + first, sink);
    reader.SetKeepRawHeader(true);
    reader.Feed(first + second + "xy\r\n\r\n", sink);
    ASSERT_EQ(sink.messages.size(), 3U);
    EXPECT_EQ(Bytes(sink.messages[0].message.GetHeader()), "(none)");
    EXPECT_EQ(Bytes(sink.messages[1].message.GetHeader()), first);
    EXPECT_EQ(Bytes(sink.messages[2].message.GetHeader()), second) << "from \"SSP\" to the data line's end";
    EXPECT_EQ(Bytes(sink.messages[2].message.GetData()), "xy");
    EXPECT_EQ(sink.messages[0].offset, 4);
    EXPECT_EQ(sink.messages[1].offset, static_cast<int64_t>(4 + first.size()));
    EXPECT_EQ(sink.messages[2].sessionText, "7");
    EXPECT_EQ(sink.messages[1].sessionText, "");
    EXPECT_EQ(sink.messages[2].message.GetType(), kMessageSsp);
  }
}

TEST_F(ReaderDeliveryTest, PayloadsKeepTheHeadroomAskedForInFrontAcrossChunks) {
  // Room before the payload in its own block, whether the payload comes in
  // one chunk or byte by byte; none for a payload that would not fit the
  // largest block with it.
  const std::string picture = "SSP/1.0/7 DATA stream.video.jpeg\r\n length=5\r\nJFIF!\r\n\r\n";
  const std::string big = std::string("SSP/1.0/7 DATA x\r\n length=") +
                          std::to_string(kMemoryBlockClasses.back()) + "\r\n";
  for (bool byByte : {false, true}) {
    SCOPED_TRACE(byByte ? "byte by byte" : "one chunk");
    SspReader reader(SspTcpSspDialect());
    SspCollectSink sink;
    reader.SetPayloadHeadroom(300);
    if (byByte) {
      for (char c : picture) reader.Feed(std::string(1, c), sink);
    } else {
      reader.Feed(picture, sink);
    }
    reader.SetPayloadHeadroom(0);
    reader.Feed(picture, sink);
    ASSERT_EQ(sink.messages.size(), 2U);
    BaseMemoryBlock roomy = sink.messages[0].message.GetData();
    EXPECT_EQ(Bytes(roomy), "JFIF!");
    EXPECT_EQ(roomy.GetData() - roomy.GetBuffer(), 300);
    BaseMemoryBlock plain = sink.messages[1].message.GetData();
    EXPECT_EQ(Bytes(plain), "JFIF!");
    EXPECT_EQ(plain.GetData(), plain.GetBuffer());
  }
  SspReader reader(SspTcpSspDialect());
  SspCollectSink sink;
  reader.Guard(kMemoryBlockClasses.back(), false);
  reader.SetPayloadHeadroom(300);
  reader.Feed(big + std::string(kMemoryBlockClasses.back(), 'z') + "\r\n\r\n", sink);
  ASSERT_EQ(sink.messages.size(), 1U);
  BaseMemoryBlock largest = sink.messages[0].message.GetData();
  EXPECT_EQ(largest.GetDataSize(), static_cast<int32_t>(kMemoryBlockClasses.back()));
  EXPECT_EQ(largest.GetData(), largest.GetBuffer());
}

// A transport may read a payload's rest straight into its block: wherever
// the header's chunk ends and however the rest lands (in one piece or two),
// the messages, their offsets and what follows are those of one whole feed.
TEST_F(ReaderDeliveryTest, PayloadLandedInItsBlockReadsAsFed) {
  std::string payload(3000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 1);
  const std::string first = "SSP/1.0/7 DATA x\r\n length=3000\r\n";
  const std::string next = "SSP/1.0/7 NOP y\r\n\r\n";
  const std::string stream = first + payload + "\r\n\r\n" + next;
  for (const SspDialect& dialect : {SspFramingDialect(), SspTcpSspDialect()}) {
    SCOPED_TRACE(dialect.name);
    for (size_t head = first.size(); head < first.size() + payload.size(); head += 97) {
      for (const size_t pieces : {1u, 2u}) {
        SCOPED_TRACE("the header's chunk ends at " + std::to_string(head) + ", the rest in " + std::to_string(pieces));
        SspReader reader(dialect);
        SspCollectSink sink;
        reader.SetPayloadHeadroom(64);
        ASSERT_EQ(reader.Feed(std::string_view(stream).substr(0, head), sink), head);
        size_t at = head;
        const size_t end = first.size() + payload.size();
        for (size_t piece = 0; piece < pieces; ++piece) {
          uint8_t* place = nullptr;
          size_t room = 0;
          BaseMemoryBlock block;
          ASSERT_TRUE(reader.PayloadRoom(place, room, block));
          ASSERT_EQ(room, end - at);
          const size_t count = piece + 1 == pieces ? room : room / 2;
          std::memcpy(place, stream.data() + at, count);
          reader.PayloadLanded(block, count, sink);
          at += count;
        }
        EXPECT_EQ(reader.Offset(), static_cast<int64_t>(end));
        uint8_t* place = nullptr;
        size_t room = 0;
        BaseMemoryBlock block;
        EXPECT_FALSE(reader.PayloadRoom(place, room, block)) << "the payload is whole";
        reader.Feed(std::string_view(stream).substr(at), sink);
        ASSERT_EQ(sink.messages.size(), 2U);
        EXPECT_EQ(Bytes(sink.messages[0].message.GetData()), payload);
        EXPECT_EQ(sink.messages[1].offset, static_cast<int64_t>(stream.size() - next.size()));
        EXPECT_TRUE(sink.errors.empty());
      }
    }
  }
}

// A block fed as given up is the storage of the first payload that fits in
// it whole behind the headroom; any other payload, and any payload that
// does not fit, gets a copy of its own. However it is placed, every payload
// reads as fed, and moving the adopted block's window (the recorder puts the
// header in front of the payload) changes no other message's bytes.
TEST_F(ReaderDeliveryTest, GivenUpBlockKeepsOnePayloadThatFitsInPlace) {
  const auto Pattern = [](size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + seed);
    return bytes;
  };
  const auto Message = [](const std::string& payload) {
    return "SSP/1.0/7 DATA x\r\n length=" + std::to_string(payload.size()) + "\r\n" + payload + "\r\n\r\n";
  };
  const std::string one = Pattern(3000, 1);
  const std::string two = Pattern(700, 5);
  struct Case {
    const char* what;
    int32_t blockSize;   // asked of the pool (its class may give more)
    int32_t offset;      // where the read bytes begin in the block
    int32_t headroom;
    size_t fedBytes;     // how much of the stream the block holds (the rest follows in a plain feed)
    bool firstInPlace;
    bool secondInPlace;
  };
  const std::string stream = Message(one) + Message(two);
  const Case cases[] = {
      {"both messages in the block, room in front", 8192, 64, 64, stream.size(), true, false},
      {"the block ends inside the first payload", 8192, 64, 64, 1000, true, false},
      {"too little room in front of the first", 8192, 0, 64, stream.size(), false, true},
      {"the first payload does not fit in the block", 2048, 0, 0, 2048, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SspReader reader(SspTcpSspDialect());
    SspCollectSink sink;
    reader.SetPayloadHeadroom(c.headroom);
    BaseMemoryBlock block(c.blockSize, kMakeShared);
    const size_t fed = std::min(c.fedBytes, static_cast<size_t>(block.GetBufferSize() - c.offset));
    std::memcpy(block.GetBuffer() + c.offset, stream.data(), fed);
    block.SetData(block.GetBuffer() + c.offset, static_cast<int32_t>(fed));
    uint8_t* const storage = block.GetBuffer();
    // Held on to, so that the pool cannot hand the same storage to a copy.
    ASSERT_EQ(reader.FeedBlock(block, sink), fed);
    reader.Feed(std::string_view(stream).substr(fed), sink);
    ASSERT_EQ(sink.messages.size(), 2U);
    BaseMemoryBlock first = sink.messages[0].message.GetData();
    BaseMemoryBlock second = sink.messages[1].message.GetData();
    EXPECT_EQ(first.GetBuffer() == storage, c.firstInPlace);
    EXPECT_EQ(second.GetBuffer() == storage, c.secondInPlace) << "one payload a block";
    EXPECT_GE(first.GetData() - first.GetBuffer(), c.headroom);
    EXPECT_EQ(sink.messages[0].bytes, static_cast<int64_t>(Message(one).size() - 4));
    // What the recorder does with its item: the header in front.
    const int32_t front = std::min<int32_t>(c.headroom, static_cast<int32_t>(first.GetData() - first.GetBuffer()));
    std::memset(first.GetData() - front, 'h', static_cast<size_t>(front));
    ASSERT_TRUE(first.SetData(first.GetData() - front, front + first.GetDataSize()));
    EXPECT_EQ(Bytes(first).substr(static_cast<size_t>(front)), one);
    EXPECT_EQ(Bytes(second), two);
    EXPECT_TRUE(sink.errors.empty());
  }
}

// A given-up block that ends where a payload begins leaves the payload to
// a block of its own: the rest can be read straight into it.
TEST_F(ReaderDeliveryTest, GivenUpBlockEndingAtAPayloadsStartLeavesItARoomOfItsOwn) {
  const std::string header = "SSP/1.0/7 DATA x\r\n length=20000\r\n";
  SspReader reader(SspTcpSspDialect());
  SspCollectSink sink;
  BaseMemoryBlock block(8192, kMakeShared);
  std::memcpy(block.GetBuffer(), header.data(), header.size());
  block.SetData(nullptr, static_cast<int32_t>(header.size()));
  reader.FeedBlock(block, sink);
  uint8_t* place = nullptr;
  size_t room = 0;
  BaseMemoryBlock into;
  ASSERT_TRUE(reader.PayloadRoom(place, room, into));
  ASSERT_EQ(room, 20000U);
  EXPECT_NE(into.GetBuffer(), block.GetBuffer());
  std::memset(place, 'p', room);
  reader.PayloadLanded(into, room, sink);
  ASSERT_EQ(sink.messages.size(), 1U);
  EXPECT_EQ(Bytes(sink.messages[0].message.GetData()), std::string(20000, 'p'));
}

// Bytes landed for a payload the reader dropped meanwhile (a reset) are
// nobody's: the next message reads as if they had never come.
TEST_F(ReaderDeliveryTest, PayloadLandedAfterAResetIsIgnored) {
  SspReader reader(SspTcpSspDialect());
  SspCollectSink sink;
  reader.Feed("SSP/1.0/7 DATA x\r\n length=20000\r\nab", sink);
  uint8_t* place = nullptr;
  size_t room = 0;
  BaseMemoryBlock block;
  ASSERT_TRUE(reader.PayloadRoom(place, room, block));
  reader.Reset();
  std::memset(place, 'z', room);
  reader.PayloadLanded(block, room, sink);
  reader.Feed("SSP/1.0/7 DATA x\r\n length=2\r\nok\r\n\r\n", sink);
  ASSERT_EQ(sink.messages.size(), 1U);
  EXPECT_EQ(Bytes(sink.messages[0].message.GetData()), "ok");
}

TEST_F(ReaderDeliveryTest, SinkStopsTheFeedAfterAMessage) {
  struct StopAfterFirst : SspCollectSink {
    bool OnMessage(SspReceived& received) override {
      SspCollectSink::OnMessage(received);
      return false;
    }
  } sink;
  SspReader reader(SspTcpSspDialect());
  const std::string keep = "SSP/1.0 KEEP service\r\n\r\n";
  const std::string stream = keep + keep;
  EXPECT_EQ(reader.Feed(stream, sink), keep.size());
  EXPECT_EQ(sink.messages.size(), 1U);
  EXPECT_EQ(reader.Feed(std::string_view(stream).substr(keep.size()), sink), keep.size());
  EXPECT_EQ(sink.messages.size(), 2U);
  EXPECT_EQ(reader.Offset(), static_cast<int64_t>(stream.size()));
}

TEST_F(ReaderDeliveryTest, ResetDropsTheMessageInProgress) {
  SspReader reader(SspFramingDialect());
  SspCollectSink sink;
  reader.Feed("SSP/1.0 DATA x\r\n length=10\r\nabc", sink);
  EXPECT_TRUE(reader.InMessage());
  reader.Reset();
  EXPECT_FALSE(reader.InMessage());
  reader.Feed("defghijSSP/1.0 KEEP service\r\n\r\n", sink);
  ASSERT_EQ(sink.messages.size(), 1U);
  EXPECT_STREQ(sink.messages[0].message.GetValues().GetStringPtr("/command"), "KEEP");
  EXPECT_TRUE(sink.errors.empty());
}

// A message's values are its own: the next message does not reuse them.
TEST_F(ReaderDeliveryTest, EachMessageHasItsOwnValues) {
  SspReader reader(SspTcpSspDialect());
  SspCollectSink sink;
  reader.Feed("SSP/1.0 SET x a=1\r\n\r\nSSP/1.0 SET x b=2\r\n\r\n", sink);
  ASSERT_EQ(sink.messages.size(), 2U);
  UtilValues first = sink.messages[0].message.GetValues();
  EXPECT_STREQ(first.GetStringPtr("/param/a"), "1");
  EXPECT_EQ(first.GetStringPtr("/param/b"), nullptr);
}

// The values of a message nobody kept are emptied and read the next header;
// values somebody kept (the message or the set alone) stay as they were.
TEST_F(ReaderDeliveryTest, ValuesNobodyKeptServeTheNextMessageEmptied) {
  struct KeepSome : SspReaderSink {
    bool OnMessage(SspReceived& received) override {
      UtilValues values = received.message.GetValues();
      const int n = static_cast<int>(seen.size());
      std::string names;  // every parameter the message arrived with
      const int32_t param = values.GetId("/param");
      for (int32_t id = param >= 0 ? values.GetChildId(param, 0) : -1; id >= 0; id = values.GetNextChildId(id)) {
        names += values.GetNodeName(id).Str() + ";";
      }
      seen.push_back(names);
      if (n % 3 == 1) keptMessages.push_back(received.message);
      if (n % 3 == 2) keptValues.push_back(values);
      return true;
    }
    void OnError(const SspReadError&) override {}
    std::vector<std::string> seen;
    std::vector<TuvoMessage> keptMessages;
    std::vector<UtilValues> keptValues;
  } sink;
  SspReader reader(SspTcpSspDialect());
  std::string wire;
  for (int i = 0; i < 9; ++i) wire += "SSP/1.0 SET x p" + std::to_string(i) + "=" + std::to_string(i) + "\r\n\r\n";
  reader.Feed(wire, sink);
  ASSERT_EQ(sink.seen.size(), 9U);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sink.seen[static_cast<size_t>(i)], "p" + std::to_string(i) + ";") << i;
  for (size_t k = 0; k < 3; ++k) {
    const std::string one = std::to_string(3 * k + 1);
    const std::string two = std::to_string(3 * k + 2);
    EXPECT_STREQ(sink.keptMessages[k].GetValues().GetStringPtr(("/param/p" + one).c_str()), one.c_str());
    EXPECT_STREQ(sink.keptValues[k].GetStringPtr(("/param/p" + two).c_str()), two.c_str());
  }
}

// Wire bytes reach the log escaped: a CR LF or 0x01 from the wire cannot
// start a forged log line.
TEST_F(ReaderDeliveryTest, ErrorRecordsCarryWireBytesEscaped) {
  test::CapturedLog captured;
  SspReader reader(SspFramingDialect(), BaseLog(0, 0, kMakeShared));
  SspCollectSink sink;
  reader.Feed("SSP/1.0 DATA x\r\n length=1\r\nz\r\x01 fake line\n", sink);
  ASSERT_EQ(sink.errors.size(), 1U);
  EXPECT_EQ(sink.errors[0].subject, "data end error1 token=");
  EXPECT_EQ(sink.errors[0].message, "\r\x01");
  EXPECT_EQ(sink.errors[0].offset, 29);
  const auto records = captured.File().Records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, kLogError);
  EXPECT_EQ(records[0].firstText, "data end error1 token=");
  EXPECT_EQ(records[0].secondText.find_first_of("\r\n\x01"), std::string::npos) << records[0].secondText;
  EXPECT_NE(records[0].secondText.find("\\r\\x01"), std::string::npos) << records[0].secondText;
}

}  // namespace
}  // namespace tuvo
