// The picture stream ("/api/video") and the sound stream ("/api/audio").
#include "g711.h"
#include "net.h"
#include "parse_int.h"
#include "sessions.h"

namespace kdsim {
namespace {

using Clock = std::chrono::steady_clock;

// The reply head and every part line must carry this same text, or a receiver cannot find where a
// picture starts.
constexpr const char* kBoundary = "kdsimframe";

// A missing parameter and one that does not parse both come back as nullopt, so callers turn them
// down alike.
std::optional<int> IntParam(const Query& q, const char* name) {
  const auto v = QueryValue(q, name);
  if (!v) return std::nullopt;
  int out = 0;
  if (!ParseInt(*v, out)) return std::nullopt;
  return out;
}

// The rates a device takes: what the system's rate mapping can produce.
bool RateAccepted(const ModelInfo& m, int f) {
  // Negative rates count seconds per picture: -60 is one picture a minute. Zero is in neither
  // list, which keeps PeriodOf from being asked for a period of no length.
  static constexpr int kSlow[] = {-60, -30, -20, -15, -10, -5, -3, -2};
  for (int s : kSlow) {
    if (f == s) return true;
  }
  static constexpr int kPlain[] = {1, 2, 3, 5, 6, 10, 15, 30};
  static constexpr int kEModel[] = {1, 2, 3, 4, 5, 6, 8, 12, 25};
  const std::span<const int> allowed = m.name == "KD-109(E)" ? std::span<const int>(kEModel) : std::span<const int>(kPlain);
  for (int a : allowed) {
    if (f == a) return true;
  }
  return false;
}

// What the tiny and junk faults put between two pictures: a complete
// picture of 300 bytes in its own part, or bytes that hold start codes
// without the rest of a picture head.
bool SendStrayBytes(Unit& unit, int fd) {
  std::vector<std::uint8_t> stray;
  if (unit.TakeFault(Fault::kTiny)) {
    constexpr std::size_t kTinyBytes = 300;
    auto tiny = MakeHead(kTinyBytes, TimeText17(std::chrono::system_clock::now()));
    // The head is told the full 300 bytes, so the filler takes what is left after the head and the
    // two end bytes FF D9.
    const auto filler = MakeFiller(kTinyBytes - tiny.size() - 2);
    tiny.insert(tiny.end(), filler.begin(), filler.end());
    tiny.push_back(0xFF);
    tiny.push_back(0xD9);
    const std::string part = std::string("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(tiny.size()) + "\r\n\r\n";
    stray.insert(stray.end(), part.begin(), part.end());
    stray.insert(stray.end(), tiny.begin(), tiny.end());
    stray.push_back('\r');
    stray.push_back('\n');
  }
  if (unit.TakeFault(Fault::kJunk)) {
    // 400 pieces of 15 bytes make 6000 bytes with no boundary line of their own.
    for (int i = 0; i < 400; ++i) {
      const std::uint8_t piece[] = {0xFF, 0xD8, 0xFF, 0xE0, 'J', 'F', 'I', 'X', 0x00, 'j', 'u', 'n', 'k', '\r', '\n'};
      stray.insert(stray.end(), std::begin(piece), std::end(piece));
    }
  }
  // With no fault set nothing is sent and the answer is true; false means the send failed and the
  // stream must end.
  return stray.empty() || SendAll(fd, stray);
}

// The size field of the next picture, spoiled by the hugesize and badsize faults.
void SpoilSizeField(Unit& unit, std::vector<std::uint8_t>& head) {
  // Both texts are exactly 11 characters, as the copy below needs. When the first fault is taken
  // the second is not asked for, so it stays set for a later picture.
  const char* text = unit.TakeFault(Fault::kHugeSize) ? "99999999999" : unit.TakeFault(Fault::kBadSize) ? "0000size000" : nullptr;
  if (text != nullptr) std::copy(text, text + 11, head.begin() + static_cast<std::ptrdiff_t>(kSizeValueOffset));
}

// A rate of 30 gives 33,333,333 ns, rounded down; a rate of -5 gives 5 seconds. Expects a rate
// that RateAccepted let through.
Clock::duration PeriodOf(int rate) {
  if (rate > 0) return std::chrono::nanoseconds(1'000'000'000LL / rate);
  return std::chrono::seconds(-rate);
}

}  // namespace

// Checks the request step by step, answering the first failure with a status and leaving. After
// the 200 head has gone out no status can be sent any more, so later failures just end the stream.
void StreamVideo(SimContext& ctx, Unit& unit, int fd, const Query& q) {
  const ModelInfo& m = unit.model();
  int input = 1;
  std::string size_text = unit.config().framesize;
  const auto rate = IntParam(q, "framerate");
  if (m.family == Family::kEncoder) {
    const auto in = IntParam(q, "input");
    if (!in || *in < 1 || *in > m.video_inputs) {
      SendReply(unit, fd, StatusReply(400, "Bad Request"));
      return;
    }
    input = *in;
    if (const auto fs = QueryValue(q, "framesize"); fs && !fs->empty()) size_text = *fs;
  } else if (m.family != Family::kTextAlarmCamera && QueryValue(q, "encode") != "jpeg") {
    // The KD-103 and KD-106 take the rate alone; the others name the encoding.
    SendReply(unit, fd, StatusReply(400, "Bad Request"));
    return;
  }
  const auto size = ParseFrameSize(size_text);
  if (!rate || !RateAccepted(m, *rate) || !size) {
    ++unit.counters().bad_requests;
    SendReply(unit, fd, StatusReply(400, "Bad Request"));
    return;
  }
  // Inputs count from 1 and mask bits from 0: input 3 tests bit 2, value 4. The fault is taken
  // only when the input is encoded, so a request refused anyway does not use it up.
  if (!(unit.config().encoded_inputs & (1u << (input - 1))) || unit.TakeFault(Fault::kNotEncoded)) {
    SendReply(unit, fd, StatusReply(456, "Header Field Not Valid for Resource"));
    return;
  }
  const auto frames = ctx.media.Frames(size->first, size->second);
  if (!frames) {
    SendReply(unit, fd, StatusReply(503, "Service Unavailable"));
    return;
  }
  const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=") +
                           kBoundary + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  if (!SendMessage(unit, fd, std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()))) return;

  // Filler per picture of the loop, made once: pictures are padded to the
  // unit's picture size when one is set.
  std::vector<std::vector<std::uint8_t>> fillers;
  // One filler per body in the same order, so the same index picks the matching pair in the loop
  // below.
  for (const auto& b : frames->bodies) fillers.push_back(MakeFiller(FillerFor(b.bytes.size(), unit.config().picture_bytes)));

  auto& c = unit.counters();
  const auto period = PeriodOf(*rate);
  // Starting from now makes the first picture due at once.
  auto next = Clock::now();
  std::size_t index = 0;
  std::uint64_t ignored = 0;
  while (IdleUntil(fd, next, ctx.stop, &ignored)) {
    // Moved on before the silence check, so a silent unit keeps its schedule without sending. The
    // index stays put, and the loop of pictures goes on where it stopped.
    next += period;
    if (unit.Silent()) continue;
    const auto& body = frames->bodies[index % frames->bodies.size()].bytes;
    const auto& filler = fillers[index % fillers.size()];
    ++index;
    // Covers head, filler and body, but neither the part lines nor the closing line break.
    // Content-Length and the picture head both state this number.
    const std::size_t total = kPictureHeadSize + filler.size() + body.size();
    auto pic_head = MakeHead(total, TimeText17(std::chrono::system_clock::now()));
    const std::string part = std::string("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(total) + "\r\n\r\n";
    if (!SendStrayBytes(unit, fd)) return;
    // Must come before the picture is assembled below, so the copy holds the spoiled field too.
    // Content-Length keeps the true size.
    SpoilSizeField(unit, pic_head);
    std::vector<std::uint8_t> picture;  // assembled only when a fault needs to see it whole
    // All three are taken before the branch, so faults set together fall on the same picture. A
    // close in the middle then wins over a split.
    const bool bad_end = unit.TakeFault(Fault::kBadEnd);
    const bool close_mid = unit.TakeFault(Fault::kCloseMid);
    const bool split = unit.TakeFault(Fault::kSplit);
    if (bad_end || close_mid || split) {
      picture.insert(picture.end(), part.begin(), part.end());
      picture.insert(picture.end(), pic_head.begin(), pic_head.end());
      picture.insert(picture.end(), filler.begin(), filler.end());
      picture.insert(picture.end(), body.begin(), body.end());
      if (bad_end) {
        // Done before the line break is appended; afterwards these positions would hold the line
        // break instead of the end marker.
        picture[picture.size() - 2] = 0x00;
        picture[picture.size() - 1] = 0x00;
      }
      picture.push_back('\r');
      picture.push_back('\n');
      if (close_mid) {
        // The part lines and half the picture go out: of 10,001 bytes the receiver gets 5,000.
        SendAll(fd, std::span(picture).first(part.size() + total / 2));
        return;
      }
      if (!(split ? SendSplit(fd, picture) : SendAll(fd, picture))) return;
    } else {
      // The usual path sends the pieces from where they lie, without a joined copy. iovec has only
      // non-const pointers, hence the casts.
      std::vector<iovec> parts{{const_cast<char*>(part.data()), part.size()},
                               {pic_head.data(), pic_head.size()},
                               {const_cast<std::uint8_t*>(filler.data()), filler.size()},
                               {const_cast<std::uint8_t*>(body.data()), body.size()},
                               {const_cast<char*>("\r\n"), 2}};
      if (!SendVec(fd, std::move(parts))) return;
    }
    ++c.pictures;
    c.picture_bytes += total;
    // A stream that fell behind by more than a picture restarts its schedule
    // rather than sending a burst.
    if (Clock::now() > next + period) {
      ++c.late_pictures;
      next = Clock::now();
    }
  }
}

void StreamAudio(SimContext& ctx, Unit& unit, int fd, const Query& q) {
  // Both parameters must be there and be whole numbers; their values change nothing in the stream.
  if (!IntParam(q, "assured") || !IntParam(q, "lowdelay")) {
    ++unit.counters().bad_requests;
    SendReply(unit, fd, StatusReply(400, "Bad Request"));
    return;
  }
  const auto ulaw = ctx.media.Ulaw();
  if (!ulaw || ulaw->empty()) {
    SendReply(unit, fd, StatusReply(503, "Service Unavailable"));
    return;
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/basic\r\nConnection: close\r\n\r\n";
  if (!SendMessage(unit, fd, std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()))) return;
  std::uint32_t stamp = unit.NextAudioStamp();
  std::size_t offset = 0;
  auto next = Clock::now();
  std::uint64_t ignored = 0;
  while (IdleUntil(fd, next, ctx.stop, &ignored)) {
    // The schedule stays on its fixed steps here: lateness does not restart it as it does for
    // pictures.
    next += std::chrono::milliseconds(kAudioPacketMs);
    if (unit.Silent()) continue;
    if (unit.TakeFault(Fault::kAudioBadLength)) {
      // A packet no receiver may publish: its length field is not 512. The
      // sound goes on after it as if it had not been there.
      if (!SendMessage(unit, fd, BuildSpoiledAudioPacket(stamp))) return;
    }
    // The jump is added to the running stamp, so later packets count on from the new value.
    if (unit.TakeFault(Fault::kAudioStampJump)) stamp += kAudioStampJump;
    // The span has a fixed length, so kAudioBytes bytes must remain from the offset on; the
    // sound's length has to be a whole multiple of kAudioBytes.
    const auto packet =
        BuildAudioPacket(stamp, std::span<const std::uint8_t, kAudioBytes>(ulaw->data() + offset, kAudioBytes));
    // The stamp moves by one per sound byte and wraps at 32 bits, while the offset returns to the
    // start of the loop of sound.
    stamp += kAudioBytes;
    offset = (offset + kAudioBytes) % ulaw->size();
    if (!SendMessage(unit, fd, packet)) return;
    ++unit.counters().audio_out_packets;
  }
}

}  // namespace kdsim
