// The audio receive session's reading of the reply: the packets it hands on
// and what it passes over, for replies cut into reads of every size. The
// bytes are handed to the session's reception directly (no socket), so each
// case is exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/tests/g711_audio_sink.h"
#include "services/device-family/device/tests/g711_fed_session.h"

namespace tuvo::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes `length` into the header and adds just as many audio bytes. Neighbouring audio bytes
// differ by 7, so three zeros in a row, and with them a start code, cannot occur inside the audio.
Bytes Packet(uint32_t stamp, uint32_t length = kG711AudioBytes, uint8_t fill = 0) {
  Bytes p(kG711HeaderBytes + length);
  WriteBe32(p.data(), kG711StartCode);
  WriteBe32(p.data() + 4, length);
  WriteBe32(p.data() + 8, stamp);
  for (uint32_t i = 0; i < length; ++i) p[kG711HeaderBytes + i] = static_cast<uint8_t>(fill + stamp + i * 7);
  return p;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Needs at least a whole header; a packet of length 0 gives an empty result.
Bytes AudioOf(const Bytes& packet) { return Bytes(packet.begin() + kG711HeaderBytes, packet.end()); }

class G711ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureDeviceSetup(); }
  // Sessions are locals of the test bodies, so they end before this context, to which they report.
  AudioContext ctx_;
  std::shared_ptr<ComBrevUnitInfo> unit_ = std::make_shared<ComBrevUnitInfo>();
};

// Every body must give the same packets however it is cut, so what is published may depend on the
// bytes alone and not on the read borders.
TEST_F(G711ReaderTest, PublishesEveryWholePacketAndPassesOverEverythingElse) {
  struct Case {
    const char* what;
    Bytes body;
    std::vector<uint32_t> published;  // stamps, in order; each packet's audio must match
  };
  // Three extra zeros before Packet(7) make a run of six, and only the last three belong to its
  // start code. The huge length 0xFFFFFFF4 plus the 12 header bytes is exactly 2^32, which is 0 in
  // 32 bits. That header has no stamp, so the start code of Packet(9) lies where the stamp would
  // be and must not be swallowed with it.
  const std::vector<Case> cases = {
      {"packets back to back", Join({Packet(512), Packet(1024), Packet(1536)}), {512, 1024, 1536}},
      {"noise before the first start code", Join({Text("noise\x01\x02"), Bytes{0, 0, 0}, Packet(7), Packet(519)}),
       {7, 519}},
      {"a length other than 512 is dropped and the next packet is found",
       Join({Packet(512), Packet(1024, 1000, 0xFF), Packet(1536), Packet(2048)}), {512, 1536, 2048}},
      {"a length of 0 (a header with no audio)", Join({Packet(1, 0), Packet(513)}), {513}},
      {"a huge length field", Join({Packet(1, 0), Bytes{0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xF4}, Packet(9)}), {9}},
      {"a cut packet and junk between packets", Join({Packet(1), Bytes(100, 0x55), Packet(513)}), {1, 513}},
  };
  // Whole reads, reads of 1 byte, and sizes that put borders everywhere.
  for (std::size_t maxRead : {std::size_t{524}, std::size_t{1}, std::size_t{5}, std::size_t{7}, std::size_t{100},
                              std::size_t{523}}) {
    // On aligned packets, reads of 523 leave one byte of the 524 for another read, while 5 and 7
    // cut inside the 12-byte header.
    for (const Case& c : cases) {
      AudioContext ctx;
      {
        // The session starts past the reply's header, and it ends with this block, before the
        // packets are examined.
        FedG711Session session(&ctx, unit_, false);
        session.Feed(c.body.data(), c.body.size(), maxRead);
      }
      const auto got = ctx.Packets();
      std::vector<uint32_t> stamps;
      for (const auto& p : got) stamps.push_back(static_cast<uint32_t>(std::stoul(p.stamp)));
      EXPECT_EQ(stamps, c.published) << c.what << ", reads of " << maxRead;
      // Bounded by both sizes, because a differing count is reported above without stopping the
      // test.
      for (std::size_t i = 0; i < got.size() && i < c.published.size(); ++i) {
        // The stamp alone rebuilds the expected audio, since the packets to be published all use
        // the default length and fill.
        EXPECT_EQ(got[i].audio, AudioOf(Packet(c.published[i]))) << c.what << ", packet " << i;
      }
    }
  }
}

TEST_F(G711ReaderTest, PacketMessageCarriesTheAudioAndItsStampAndTime) {
  FedG711Session session(&ctx_, unit_, true);
  const Bytes reply = Join({Text("HTTP/1.1 200 OK\r\nContent-Type: audio/basic\r\n\r\n"), Packet(4294967295u),
                            Packet(511)});
  // 10000 is more than the whole reply, so the session's own limits decide the size of each read.
  session.Feed(reply.data(), reply.size(), 10000);
  const auto got = ctx_.Packets();
  ASSERT_EQ(got.size(), 2u);
  const AudioPacket& p = got[0];
  EXPECT_EQ(p.node, "tuvo.com.kd-109[0]/unit[3]/ch[10]");
  EXPECT_EQ(p.type, kMessageDevice);
  EXPECT_EQ(p.command, "DATA");
  EXPECT_EQ(p.interface, "stream.audio.g711.out");
  EXPECT_EQ(p.dataLength, 512);
  EXPECT_EQ(p.stamp, "4294967295") << "the stamp is unsigned";
  EXPECT_EQ(p.time.size(), 17u);
  EXPECT_EQ(p.audio, AudioOf(Packet(4294967295u)));
  // 511 follows 4294967295 by 512 across the wrap: the next 64 ms.
  EXPECT_EQ(TimeTextMs(got[1].time) - TimeTextMs(p.time), 64);
  // Once a packet is handed on, the session is back in the state it has right after accepting the
  // header, looking for the next start.
  EXPECT_EQ(session.State(), kStateAwaitFirstData);
}

TEST_F(G711ReaderTest, HeaderSplitOverReadsIsCompletedBeforeThePackets) {
  const Bytes reply = Join({Text("HTTP/1.1 200 OK\r\nContent-Type: audio/basic\r\nConnection: close\r\n\r\n"),
                            Packet(512), Packet(1024)});
  // A read of 3 can never hold the four bytes that end the header, so they have to be recognised
  // across reads. The header is 65 bytes long: full reads of 3 or 17 reach 66 or 68, so the read
  // that completes it also brings the first 1 or 3 bytes of a packet, which must be kept.
  for (std::size_t maxRead : {std::size_t{3}, std::size_t{17}}) {
    AudioContext ctx;
    FedG711Session fed(&ctx, unit_, true);
    fed.Feed(reply.data(), reply.size(), maxRead);
    EXPECT_EQ(ctx.PacketCount(), 2u) << "reads of " << maxRead;
  }
}

TEST_F(G711ReaderTest, RefusedRequestReportsTheStatusAndPublishesNothing) {
  // No picture object serves an audio channel.
  ctx_.served = [](const std::string&, const std::string& interface) { return interface != "stream.video.jpeg"; };
  FedG711Session session(&ctx_, unit_, true);
  const Bytes reply = Join({Text("HTTP/1.1 503 Service Unavailable\r\n\r\n"), Packet(512)});
  session.Feed(reply.data(), reply.size(), 10000);
  EXPECT_EQ(ctx_.PacketCount(), 0u);
  // The session is idle rather than waiting for data, so the valid packet behind the refusal is
  // not taken as audio.
  EXPECT_EQ(session.State(), kStateIdle);
  ASSERT_EQ(ctx_.Count(), 1u);
  EXPECT_EQ(ctx_.At(0).Get("/command"), "REPORT");
  // The report carries the whole status line, not just the number.
  EXPECT_EQ(ctx_.At(0).Get("/param/error"), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(ctx_.At(0).Get("/param/ch"), "10");
}

// A missing receiver costs only the packets that arrive meanwhile; it neither ends the session nor
// disturbs its place in the stream.
TEST_F(G711ReaderTest, WithoutAudioObjectPacketsAreDroppedAndReadingGoesOn) {
  ctx_.served = [](const std::string&, const std::string& interface) { return interface != kG711OutInterface; };
  FedG711Session session(&ctx_, unit_, false);
  const Bytes body = Join({Packet(512), Packet(1024)});
  session.Feed(body.data(), body.size(), 524);
  EXPECT_EQ(ctx_.PacketCount(), 0u);
  EXPECT_EQ(session.State(), kStateAwaitFirstData) << "ready for the next packet";
  // The same session delivers the next packet, so whether an audio object is there is not settled
  // once at the start.
  ctx_.served = [](const std::string&, const std::string&) { return true; };
  const Bytes more = Packet(1536);
  session.Feed(more.data(), more.size(), 524);
  EXPECT_EQ(ctx_.PacketCount(), 1u);
}

TEST_F(G711ReaderTest, EndlessNoiseKeepsOnlyAReadsWorthForTheNextSearch) {
  FedG711Session session(&ctx_, unit_, false);
  Bytes noise(200000);
  // Neighbouring bytes differ by 31 modulo 256, so no two zeros stand together and the noise
  // cannot contain a start code.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 31 + 1);
  for (std::size_t maxRead : {std::size_t{524}, std::size_t{13}}) {
    session.Feed(noise.data(), noise.size(), maxRead);
    // Noise never completes a packet, so without this bound the held-back bytes could grow with
    // the stream.
    EXPECT_LE(session.BackDataBytes(), kG711PacketBytes);
  }
  const Bytes packet = Packet(512);
  // Fed to the same session after 400000 bytes of noise, so the packet is found behind whatever
  // noise is still held back.
  session.Feed(packet.data(), packet.size(), 524);
  EXPECT_EQ(ctx_.PacketCount(), 1u) << "found again after the noise";
}

}  // namespace
}  // namespace tuvo::test
