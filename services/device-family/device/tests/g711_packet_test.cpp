// The audio packet's pieces: where a packet starts, the time each received
// packet gets, and the writer that keeps the packet stream to the device
// aligned through short writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "services/device-family/device/g711_packet.h"
#include "services/device-family/device/g711_packet_writer.h"

namespace tuvo {
namespace {

// Narrows each int to its low 8 bits, so the listed values are meant to stay within 0 to 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Joins the parts in order without separators, so an expected offset is the sum of the sizes of
// the parts before it.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The start code 0, 0, 0, 0x80, then the length with its high byte first: 2 * 256 + 0 = 512. The
// stamp is left out so that a case can cut it short.
const std::vector<uint8_t> kHead512 = Bytes({0, 0, 0, 0x80, 0, 0, 2, 0});
// The same start code with the length 0x03 * 256 + 0xE8 = 768 + 232 = 1000.
const std::vector<uint8_t> kHead1000 = Bytes({0, 0, 0, 0x80, 0, 0, 0x03, 0xE8});
// Four stamp bytes complete the 12-byte header.
const std::vector<uint8_t> kStamp = Bytes({0, 0, 2, 0});

// A result of -1 means that no start can be confirmed yet, even if the bytes so far could still
// grow into one.
TEST(G711PacketStart, FindsTheFirstWholeHeaderThatCarriesTheLength512) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int32_t expected;
  };
  // The offsets follow from the sizes: 8 bytes of kHead1000 and 2 more put the good header at 10.
  // One byte, kHead512 and 3 stamp bytes make 12 bytes but only 11 of the header, so the answer is
  // -1; the fourth stamp byte turns it into 1.
  const std::vector<Case> cases = {
      {"packet at once", Concat({kHead512, kStamp}), 0},
      {"noise first", Concat({Bytes({1, 2, 0, 0, 0}), kHead512, kStamp}), 5},
      {"start code with another length is passed over", Concat({kHead1000, Bytes({9, 9}), kHead512, kStamp}), 10},
      {"start code whose length is not in yet", Bytes({7, 0, 0, 0, 0x80, 0, 0, 2}), -1},
      {"header without its stamp yet", Concat({Bytes({7}), kHead512, Bytes({0, 0, 1})}), -1},
      {"whole header", Concat({Bytes({7}), kHead512, Bytes({0, 0, 1, 0})}), 1},
      {"only part of a start code", Bytes({7, 7, 0, 0, 0}), -1},
      {"length 512 without start code", Bytes({0, 0, 0, 0x81, 0, 0, 2, 0, 1, 2, 3, 4}), -1},
      {"nothing", {}, -1},
  };
  for (const Case& c : cases) {
    // The empty case passes a size of 0 and perhaps a null pointer, so the size has to be checked
    // before a byte is read.
    EXPECT_EQ(FindG711PacketStart(c.data.data(), static_cast<int32_t>(c.data.size())), c.expected) << c.what;
  }
}

// A stamp 1 to 512 above the previous one, counted modulo 2^32, continues the running time; other
// stamps restart it at the clock. The running time is also corrected when it gets ahead of the
// clock.
TEST(G711PacketClock, StepsWithTheStampsAndFallsBackToTheClock) {
  struct Step {
    int64_t now;
    uint32_t stamp;
    int64_t expected;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // A base in milliseconds that does not fit in 32 bits, so a time cut to 32 bits would fail the
  // cases.
  const int64_t t = 1'700'000'000'000;
  // Wrap: 0x100 - 0xFFFFFF00 is 0x200 = 512 modulo 2^32, one packet. Going back from 5000 to 4488
  // gives a huge unsigned step, and 512 to 1025 is 513, one too many. When ahead: the previous
  // time t + 64 against a clock of t + 1 leads by 63, so 10 is added and the result is t + 74;
  // against a clock of t it leads by 64, so the result is t.
  const std::vector<Case> cases = {
      {"first packet takes the clock; consecutive stamps step exactly 64 ms while the clock lags",
       {{t, 512, t}, {t + 1, 1024, t + 64}, {t + 64, 1536, t + 128}, {t + 200, 2048, t + 192}}},
      {"any step of 1 to 512 counts as one packet", {{t, 100, t}, {t + 70, 101, t + 64}, {t + 130, 613, t + 128}}},
      {"stamp going back takes the clock", {{t, 5000, t}, {t + 100, 4488, t + 100}}},
      {"stamp jumping more than 512 takes the clock", {{t, 512, t}, {t + 100, 1025, t + 100}}},
      {"same stamp again takes the clock", {{t, 512, t}, {t + 100, 512, t + 100}}},
      {"stamp wrapping past 2^32 still counts as the next packet",
       {{t, 0xFFFFFF00u, t}, {t + 70, 0x100u, t + 64}}},
      {"a stamp of 0 is no previous packet", {{t, 0, t}, {t + 100, 512, t + 100}}},
      {"ahead of the clock by less than 64 ms: 10 ms more",
       {{t, 512, t}, {t, 1024, t + 64}, {t + 1, 1536, t + 74}}},
      {"ahead of the clock by 64 ms or more: back to the clock",
       {{t, 512, t}, {t, 1024, t + 64}, {t, 1536, t}}},
  };
  for (const Case& c : cases) {
    // A new clock for each case, since the last stamp and time carry over from one call to the
    // next.
    G711PacketClock clock;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // Both sides are taken relative to t, so a failure prints small offsets such as 64 instead
      // of 13-digit times.
      EXPECT_EQ(clock.Next(c.steps[i].now, c.steps[i].stamp) - t, c.steps[i].expected - t)
          << c.what << ", packet " << i;
    }
  }
}

// A connection that takes what the script says on each write: a number of
// bytes (at most what is offered) or an error; once the script is used up it
// takes everything.
class ScriptedConnection {
 public:
  explicit ScriptedConnection(std::deque<long> script) : script_(std::move(script)) {}
  G711PacketWriter::WriteFn Fn() {
    // The function holds a pointer to this connection, so the connection must outlive it. Copies
    // of the function share one script and one receive buffer.
    return [this](const uint8_t* data, std::size_t length) -> long {
      long take = static_cast<long>(length);
      if (!script_.empty()) {
        take = script_.front();
        script_.pop_front();
      }
      // Errors are negative errno values, handed back as they are with no byte received.
      if (take < 0) return take;
      take = std::min(take, static_cast<long>(length));
      received.insert(received.end(), data, data + take);
      return take;
    };
  }
  std::vector<uint8_t> received;

 private:
  std::deque<long> script_;
};

// Builds the 12-byte header and 512 audio bytes, 524 in all.
G711PacketWriter::Packet MakePacket(uint32_t stamp) {
  G711PacketWriter::Packet p{};
  WriteBe32(p.data(), kG711StartCode);
  WriteBe32(p.data() + 4, kG711AudioBytes);
  WriteBe32(p.data() + 8, stamp);
  // The audio depends on both stamp and position, so a lost, repeated or shifted byte breaks the
  // comparison.
  for (int i = 0; i < kG711AudioBytes; ++i) p[12 + i] = static_cast<uint8_t>(stamp + i);
  return p;
}

TEST(G711PacketWriter, ShortWritesKeepTheRemainderAndTheStreamAligned) {
  using R = G711PacketWriter::Result;
  struct Case {
    const char* what;
    std::deque<long> script;
    int packets;                   // offered one after another; Finish after every kBlocked
    std::vector<uint32_t> arrive;  // stamps of the packets the connection gets whole, in order
    uint64_t shortWrites;
  };
  // The pieces add up to 524: 100 + 424, and 1 + 11 + 500 + 12. Each partial take counts as a
  // short write and so does each -EAGAIN, which gives 2 for the first of these and 4 for the
  // second. -EPIPE and -EIO are not counted; they give up the packet.
  const std::vector<Case> cases = {
      {"whole writes", {}, 3, {1, 2, 3}, 0},
      {"part of a packet, rest later", {100, -EAGAIN, 424}, 2, {1, 2}, 2},
      {"several small pieces", {1, 11, 500, -EAGAIN, 12}, 2, {1, 2}, 4},
      {"nothing taken at first", {-EAGAIN, -EAGAIN}, 2, {1, 2}, 2},
      {"connection lost drops the packet in hand", {100, -EPIPE}, 2, {2}, 1},
      {"another error drops the packet in hand", {-EIO}, 2, {2}, 0},
  };
  for (const Case& c : cases) {
    ScriptedConnection conn(c.script);
    G711PacketWriter writer;
    std::vector<uint8_t> expected;
    for (uint32_t stamp = 1; stamp <= static_cast<uint32_t>(c.packets); ++stamp) {
      R r = writer.Write(MakePacket(stamp), conn.Fn());
      // The guard ends the loop after ten rounds, so a writer that stays blocked fails the check
      // below instead of hanging the test.
      for (int guard = 0; r == R::kBlocked && guard < 10; ++guard) {
        // Nothing else goes out while a remainder waits.
        EXPECT_EQ(writer.Write(MakePacket(99), conn.Fn()), R::kBlocked) << c.what;
        // Only Finish may use up the next script entry. Had the refused Write reached the
        // connection, it would have taken the 424 meant for the remainder.
        r = writer.Finish(conn.Fn());
      }
      EXPECT_FALSE(writer.HasRemainder()) << c.what;
    }
    for (uint32_t stamp : c.arrive) {
      const auto p = MakePacket(stamp);
      expected.insert(expected.end(), p.begin(), p.end());
    }
    // A dropped packet may have left a piece behind on the lost
    // connection; compare what arrived after it only in that case.
    std::vector<uint8_t> got = conn.received;
    // With 100 bytes of packet 1 before the error, 624 bytes arrive and the last 524 must be
    // packet 2.
    if (got.size() > expected.size()) got.erase(got.begin(), got.end() - static_cast<long>(expected.size()));
    EXPECT_EQ(got, expected) << c.what;
    EXPECT_EQ(writer.ShortWrites(), c.shortWrites) << c.what;
  }
}

TEST(G711PacketWriter, ResetDropsTheRemainderSoANewConnectionStartsOnAPacketBorder) {
  // 300 of 524 bytes go out, so 224 are waiting when Reset is called.
  ScriptedConnection first({300, -EAGAIN});
  G711PacketWriter writer;
  EXPECT_EQ(writer.Write(MakePacket(1), first.Fn()), G711PacketWriter::Result::kBlocked);
  EXPECT_TRUE(writer.HasRemainder());
  writer.Reset();
  ScriptedConnection second({});
  // With nothing waiting, Finish reports kDone and sends nothing, as the comparison at the end
  // confirms.
  EXPECT_EQ(writer.Finish(second.Fn()), G711PacketWriter::Result::kDone);
  EXPECT_EQ(writer.Write(MakePacket(2), second.Fn()), G711PacketWriter::Result::kDone);
  const auto p = MakePacket(2);
  EXPECT_EQ(second.received, std::vector<uint8_t>(p.begin(), p.end()));
}

}  // namespace
}  // namespace tuvo
