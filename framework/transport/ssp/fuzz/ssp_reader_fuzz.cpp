// Feeds arbitrary bytes to the incremental SSP reader. The first byte picks
// the dialect and how the rest is cut into chunks. Invariants:
// - no crash, and bounded memory: no header beyond its bound is kept, no
//   payload beyond the largest block is made;
// - the chunks do not matter: the bytes fed whole give the same messages,
//   payload bytes and errors, also when a payload's bytes land in its block
//   instead of being fed, and when chunks are fed as given-up blocks that a
//   payload may keep (its receiver then moves its window, as the recorder
//   does, and no other payload's bytes change);
// - after junk, a well-formed message is still delivered: when the junk holds
//   no "SSP", and after Reset whatever the junk held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/transport/ssp/ssp_limits.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "framework/values/message/util_factory_setup_win.h"

namespace {

using namespace tuvo;

constexpr std::string_view kSentinel = "SSP/1.0/4242 KEEP fuzz.sentinel\r\n\r\n";

// What a reader handed back, in a form two runs can be compared by.
struct Summary : SspReaderSink {
  bool OnMessage(SspReceived& received) override {
    UtilValues values = received.message.GetValues();
    BaseMemoryBlock payload = received.message.GetData();
    BaseMemoryBlock header = received.message.GetHeader();
    if (payload.IsValid() && payload.GetDataSize() > kSspMaxPayloadBytes) std::abort();
    if (header.IsValid() && header.GetDataSize() > kSspMaxHeaderBytes) std::abort();
    const int32_t params = values.GetSizeOfChildlen(values.GetId("/param"));
    const int32_t data = values.GetSizeOfChildlen(values.GetId("/data"));
    if (params + data > kSspMaxItems) std::abort();
    const char* command = values.GetStringPtr("/command");
    const uint64_t sum = Checksum(payload);
    text += "M" + std::to_string(received.offset) + ":" + (command != nullptr ? command : "-") + ":" +
            std::to_string(params) + ":" + std::to_string(payload.IsValid() ? payload.GetDataSize() : -1) + ":" +
            std::to_string(sum) + ";";
    if (moveWindows && payload.IsValid() && payload.GetDataSize() > 0) {
      const int32_t front = static_cast<int32_t>(std::min<ptrdiff_t>(16, payload.GetData() - payload.GetBuffer()));
      std::memset(payload.GetData() - front, 'h', static_cast<size_t>(front));
      if (!payload.SetData(payload.GetData() - front, payload.GetDataSize() + front)) std::abort();
      kept.push_back({payload, front, sum});
    }
    lastCommand = command != nullptr ? command : "";
    lastInterface = values.GetStringPtr("/interface") != nullptr ? values.GetStringPtr("/interface") : "";
    ++messages;
    return true;
  }
  void OnError(const SspReadError& error) override {
    text += "E" + std::to_string(error.offset) + ":" + error.subject + error.message + ";";
  }
  static uint64_t Checksum(BaseMemoryBlock block) {
    if (!block.IsValid()) return 0;
    uint64_t sum = 1469598103934665603ULL;
    for (int32_t i = 0; i < block.GetDataSize(); ++i) sum = (sum ^ block.GetData()[i]) * 1099511628211ULL;
    return sum;
  }
  // Every payload kept, once the feed is over, still holds its bytes behind
  // the header room its receiver took.
  void CheckKept() {
    for (Kept& each : kept) {
      BaseMemoryBlock bytes(each.payload, kCopyShare);
      if (bytes.GetDataSize() < each.front) std::abort();
      BaseMemoryBlock view(bytes.GetDataSize() - each.front, kMakeShared);
      std::memcpy(view.GetBuffer(), bytes.GetData() + each.front, static_cast<size_t>(bytes.GetDataSize() - each.front));
      view.SetData(nullptr, bytes.GetDataSize() - each.front);
      if (Checksum(view) != each.sum) std::abort();
    }
  }
  struct Kept {
    BaseMemoryBlock payload;
    int32_t front;
    uint64_t sum;
  };
  bool moveWindows = false;
  std::vector<Kept> kept;
  std::string text;
  std::string lastCommand;
  std::string lastInterface;
  int messages = 0;
};

void Setup() {
  static UtilFactorySetupCore core;
  static UtilFactorySetupWin utility;
  static TuvoFactorySetupWin session;
}

SspDialect DialectOf(uint8_t selector) {
  switch (selector % 3) {
    case 0:
      return SspFramingDialect();
    case 1:
      return SspTcpSspDialect();
    default:
      return SspCodecDialect();
  }
}

bool EndsWithSentinel(const Summary& summary) {
  return summary.messages > 0 && summary.lastCommand == "KEEP" && summary.lastInterface == "fuzz.sentinel";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Setup();
  const uint8_t selector = data[0];
  const SspDialect dialect = DialectOf(selector);
  const std::string_view junk(reinterpret_cast<const char*>(data + 1), size - 1);

  // Whole, then in chunks of 1 to 16 bytes drawn from the selector.
  Summary whole;
  {
    SspReader reader(dialect);
    reader.SetKeepRawHeader((selector & 0x80) != 0);
    reader.Feed(junk, whole);
  }
  Summary chunked;
  // Chunks as given-up blocks (the bytes some way into each block), which
  // the payloads that fit may keep.
  const bool givenUp = (selector & 0x20) != 0;
  chunked.moveWindows = givenUp;
  {
    SspReader reader(dialect);
    reader.SetKeepRawHeader((selector & 0x80) != 0);
    size_t at = 0;
    for (uint32_t step = selector; at < junk.size(); step = step * 1103515245U + 12345U) {
      const size_t length = std::min<size_t>(1 + (step >> 16) % 16, junk.size() - at);
      uint8_t* place = nullptr;
      size_t room = 0;
      BaseMemoryBlock block;
      if ((selector & 0x40) != 0 && reader.PayloadRoom(place, room, block)) {
        // As a transport reads a payload's rest into its block.
        const size_t count = std::min(length, room);
        std::memcpy(place, junk.data() + at, count);
        reader.PayloadLanded(block, count, chunked);
        at += count;
        continue;
      }
      if (givenUp) {
        const int32_t offset = static_cast<int32_t>((step >> 8) % 64);
        BaseMemoryBlock given(offset + static_cast<int32_t>(length) + static_cast<int32_t>((step >> 4) % 4096),
                              kMakeShared);
        if (given.GetBufferSize() < offset + static_cast<int32_t>(length)) std::abort();
        std::memcpy(given.GetBuffer() + offset, junk.data() + at, length);
        given.SetData(given.GetBuffer() + offset, static_cast<int32_t>(length));
        reader.FeedBlock(given, chunked);
      } else {
        reader.Feed(junk.substr(at, length), chunked);
      }
      at += length;
    }
    // After Reset, whatever came before, a well-formed message gets through.
    reader.Reset();
    Summary after;
    reader.Feed(kSentinel, after);
    if (after.messages != 1 || !EndsWithSentinel(after)) std::abort();
  }
  if (whole.text != chunked.text) std::abort();
  chunked.CheckKept();

  // Junk without "SSP" leaves the reader searching: the message after it is
  // delivered, and nothing else is.
  std::string clean(junk);
  for (size_t at = clean.find("SSP"); at != std::string::npos; at = clean.find("SSP")) clean[at + 2] = 'Q';
  SspReader reader(dialect);
  Summary summary;
  reader.Feed(clean, summary);
  reader.Feed(kSentinel, summary);
  if (summary.messages != 1 || !EndsWithSentinel(summary)) std::abort();
  return 0;
}
