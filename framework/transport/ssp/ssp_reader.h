#pragma once
// The incremental SSP reader: a transport feeds it the bytes of a connection
// in chunks of any size, and it hands back each complete message, with its
// header values, its payload and (on request) its raw header text, exactly
// as if the bytes had come in one piece.
//
// One reader per connection. It is not locked: one thread at a time feeds it
// (the transport's parse thread), and a sink does not feed or reset the
// reader that is calling it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/transport/ssp/ssp_dialect.h"

namespace tuvo {

// A complete message as read from the stream. Copies share the message.
struct SspReceived {
  SspReceived() = default;
  SspReceived(const SspReceived& other)
      : message(other.message, kCopyShare), sessionText(other.sessionText), offset(other.offset), bytes(other.bytes) {}
  SspReceived& operator=(const SspReceived& other) {
    message.Share(other.message);
    sessionText = other.sessionText;
    offset = other.offset;
    bytes = other.bytes;
    return *this;
  }

  // Type 1. Values: "/header/vertion", "/header/session", "/command",
  // "/interface", "/param/NAME", "/data/NAME", every one a string value.
  // Payload (GetData): a shared block holding exactly "/data/length" bytes,
  // set only when that length was above 0. Header block (GetHeader): the raw
  // header text as received, from "SSP" to the end of the data line, set
  // only when SetKeepRawHeader(true) was called.
  TuvoMessage message{0, 0, kMakeShared};
  // The header's session field, or the field after it when the dialect says
  // so; empty when the header had none. A server transport looks its
  // session up by this text.
  std::string sessionText;
  // Stream offset (bytes fed since the reader was made) of its "SSP".
  int64_t offset = 0;
  // Its bytes in the stream, from its "SSP" to its payload's end.
  int64_t bytes = 0;
};

// A fault in the stream. The reader has written it as an ERROR record to its
// log already; the sink gets it too (the decode tool prints it).
struct SspReadError {
  // Stream offset of the byte at which the fault was found.
  int64_t offset = 0;
  // The record's two texts: subject (may be empty) and message.
  std::string subject;
  std::string message;
  // The peer broke a bound that protects the process (a payload over the
  // guard's limit or beyond the process-wide budget): end the connection.
  bool fatal = false;
};

class SspReaderSink {
 public:
  virtual ~SspReaderSink() = default;
  // A complete message; the sink may keep it. Answer false to stop the feed
  // right after this message (the rest of the chunk is not read).
  virtual bool OnMessage(SspReceived& received) = 0;
  virtual void OnError(const SspReadError& error) { (void)error; }
};

// A sink that keeps every message and error (tests, the decode tool).
class SspCollectSink : public SspReaderSink {
 public:
  bool OnMessage(SspReceived& received) override {
    messages.push_back(received);
    return true;
  }
  void OnError(const SspReadError& error) override { errors.push_back(error); }

  std::vector<SspReceived> messages;
  std::vector<SspReadError> errors;
};

class SspReader {
 public:
  // `log` receives the ERROR records (the transport's own logger); an empty
  // handle writes none.
  explicit SspReader(const SspDialect& dialect, BaseLog log = BaseLog());
  ~SspReader();
  // The client's address on a server connection: its errors are then
  // written once per burst with a count (a client that sends thousands of
  // bad headers a second would otherwise flood the log). Set before the
  // first Feed.
  void SetPeer(std::string peer);
  SspReader(const SspReader&) = delete;
  SspReader& operator=(const SspReader&) = delete;

  // Reads the bytes and hands each message completed by them to the sink, in
  // order. Nothing of `bytes` is kept after the call: a token or payload cut
  // by the chunk's end is copied and continued by the next call. Returns the
  // number of bytes consumed: all of them unless the sink asked to stop.
  size_t Feed(const uint8_t* bytes, size_t size, SspReaderSink& sink);
  size_t Feed(std::string_view bytes, SspReaderSink& sink) {
    return Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sink);
  }
  // Feeds the block's data, and offers the block itself as a payload's
  // storage: the first payload that begins in it and fits in it whole from
  // there (behind the headroom) keeps its bytes where they are, in this
  // block, instead of a copy. For a block the caller gives up: nobody else
  // may read or write it after the call (the payload's receiver moves its
  // data window).
  size_t FeedBlock(BaseMemoryBlock& block, SspReaderSink& sink);

  // Where the payload being received goes on, for a transport that reads
  // its next bytes straight into the payload's block rather than into a
  // block of its own that Feed would copy from: the rest of the payload
  // (`room` bytes at `at`; the block is shared into `block`, so the place
  // stays valid whatever happens to the reader meanwhile). False outside
  // a payload.
  bool PayloadRoom(uint8_t*& at, size_t& room, BaseMemoryBlock& block);
  // `count` bytes (at most the room) were written at the place PayloadRoom
  // gave for `block`: taken as Feed takes them, the message delivered once
  // whole. No Feed may come between the two calls. Bytes for a payload
  // the reader has dropped since (a reset) are ignored.
  void PayloadLanded(BaseMemoryBlock& block, size_t count, SspReaderSink& sink);

  // Drops the message in progress and every partial token: the reader
  // searches for the next "SSP" (a connection that restarts, a closed one).
  void Reset();
  // Keep each message's raw header text as its header block.
  void SetKeepRawHeader(bool keep);
  // Payload blocks keep `bytes` free in front of the payload (none when the
  // payload would not fit the largest block with them): a receiver that
  // stores a message's header and payload together puts the header there
  // instead of copying the payload.
  void SetPayloadHeadroom(int32_t bytes);
  // Payloads announced above `maxPayload` are refused (a fatal error); with
  // `budget` every payload also takes its size from SspPayloadBudget while
  // it is being received. Unguarded readers take up to kSspMaxPayloadBytes.
  void Guard(int32_t maxPayload, bool budget);
  // The next message is built into these values (shared) instead of fresh
  // ones; the header codec decodes into its caller's values this way.
  void BuildInto(const UtilValues& values);

  // True between a message's "SSP" and its delivery: a stream that ends now
  // ends inside a message.
  bool InMessage() const;
  // Bytes fed and consumed so far.
  int64_t Offset() const;
  const SspDialect& Dialect() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tuvo
