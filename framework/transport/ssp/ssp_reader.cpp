#include "framework/transport/ssp/ssp_reader.h"

#include "framework/transport/ssp/ssp_payload_budget.h"

#include <algorithm>
#include <cstring>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/object/sole_holder.h"
#include "framework/base/object/util_typed_value.h"
#include "framework/transport/ssp/ssp_limits.h"
#include "framework/transport/ssp/ssp_payload_budget.h"
#include "framework/transport/ssp/ssp_tokenizer.h"
#include "framework/values/tree/util_values.h"
#include "framework/values/tree/util_values_flat.h"

namespace tuvo {
namespace {

// A length token of plain decimal digits naming at most `limit` bytes.
bool WithinLimit(std::string_view token, int32_t limit) {
  if (token.empty() || token.size() > 10) return false;
  int64_t value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

// Record tags: the parse step, the tokenizer, the header line.
constexpr int32_t kTagParse = 24;
constexpr int32_t kTagToken = 27;
constexpr int32_t kTagHeader = 0;

constexpr std::string_view kMagic = "SSP";

// Grammar states; the numbers follow the header grammar (9 and 17 unused).
enum State : int32_t {
  kSearch = 0,
  kAfterSsp = 1,
  kVersion = 2,
  kAfterVersion = 3,
  kSession = 4,
  kAfterSession = 5,
  kExtraField = 6,
  kCommand = 7,
  kInterface = 8,
  kParameter = 10,
  kAfterName = 11,
  kValue = 12,
  kDataStart = 13,
  kDataNext = 14,
  kAfterDataName = 15,
  kDataValue = 16,
  kPayload = 18,
  kTrailer = 19,
};

bool IsSkip(SspTokenKind kind) { return kind == SspTokenKind::kBlank || kind == SspTokenKind::kSlash; }

}  // namespace

struct SspReader::Impl {
  ~Impl() { GiveBudget(); }
  Impl(const SspDialect& d, BaseLog l) : dialect(d), log(std::move(l)), tokenizer(dialect) { NewValues(); }

  // --- the byte loop ---------------------------------------------------------
  size_t Feed(const uint8_t* bytes, size_t size, SspReaderSink& sink);
  // Search: true when "SSP" and a byte that ends the word were found; the
  // tokenizer then holds "SSP".
  bool Search(uint8_t byte);
  // The bytes of a header that only continue the token being read, taken
  // at once; returns how many (0: the first byte needs HeaderByte).
  size_t HeaderRun(const uint8_t* bytes, size_t size);
  // One byte of a header. False when the sink asked to stop.
  bool HeaderByte(uint8_t byte, SspReaderSink& sink);
  // Copies payload bytes (or, the first time, takes the offered block as
  // the payload's place); returns how many it took.
  size_t PayloadBytes(const uint8_t* bytes, size_t size, SspReaderSink& sink, bool& go);
  // The payload's block, once its first byte is at `at`: the offered block
  // when the whole payload fits in it from there behind the headroom, else
  // one of its own. False (reported, the message dropped) when none could
  // be made.
  bool PlacePayload(const uint8_t* at, SspReaderSink* sink);
  bool AdoptOffered(const uint8_t* at);
  // `take` bytes of the payload are in its block: counted, the message
  // delivered once whole. False when the sink asked to stop.
  bool PayloadTaken(int32_t take, SspReaderSink& sink);
  // False when the byte does not belong to the trailer (it is then read as
  // the start of what follows).
  bool TrailerByte(uint8_t byte, SspReaderSink& sink);

  // --- the grammar -----------------------------------------------------------
  // False when the sink asked to stop.
  bool Grammar(SspTokenKind kind, std::string_view token, SspReaderSink& sink);
  // Stores the token as the string value of `path`.
  void Put(std::string_view path, std::string_view text);
  UtilTypedValue TextValue(std::string_view text);
  bool CountItem(SspReaderSink& sink);
  bool OpenPayload(SspReaderSink& sink);
  bool Deliver(SspReaderSink& sink);

  // --- state -----------------------------------------------------------------
  void NewValues();
  // After `values` changed: its flat implementation, when it has one.
  void FindFlat();
  // Back to the search, keeping the values (a delivered message owns them).
  void ResetParse();
  // Drops the message in progress (it gets fresh values) and goes back to
  // the search.
  void Drop();
  void Error(int32_t tag, std::string_view subject, std::string_view message, int32_t number,
             SspReaderSink& sink, bool fatal = false);
  // The log record alone (once per burst of the client on a server's connection).
  void Record(int32_t tag, std::string_view subject, std::string_view message, int32_t number);
  bool IsWordByte(uint8_t byte) const;

  SspDialect dialect;
  BaseLog log;
  std::string peer;  // empty: every error is written
  SspTokenizer tokenizer;
  bool keepRaw = false;
  int64_t offset = 0;         // stream offset of the byte being read
  int32_t state = kSearch;
  int32_t magicMatched = 0;   // bytes of "SSP" matched by the search
  int64_t messageOffset = 0;  // of the "SSP"
  int32_t headerBytes = 0;
  int32_t items = 0;
  std::string raw;            // the header as received (kept when asked)
  UtilValues values;
  UtilValuesFlat* flat = nullptr;  // values' implementation when flat: tokens go in as texts
  UtilValues target;          // BuildInto: the next message's values
  // A delivered message's flat values that nobody kept, emptied for the
  // next message (a set and its buffers made and freed a message cost as
  // much as reading the header into it).
  UtilValues spare;
  std::string path;           // of the parameter or data item being read
  std::string terminated;     // a token with its terminating zero, for Put
  std::string sessionText;
  int32_t remaining = 0;      // payload bytes still expected
  int32_t announced = 0;      // "/data/length" as read
  BaseMemoryBlock payload;
  uint8_t* payloadBuffer = nullptr;  // where the payload goes in the block; null until its first byte
  // FeedBlock's block while it is fed, until a payload takes it.
  BaseMemoryBlock* offered = nullptr;
  int32_t headroom = 0;              // bytes kept free before a payload
  int32_t payloadFilled = 0;
  int32_t trailerMatched = 0;
  int32_t payloadLimit = kSspMaxPayloadBytes;
  bool useBudget = false;
  int32_t budgetHeld = 0;  // bytes taken from the process budget
  void GiveBudget() {
    if (budgetHeld > 0) SspPayloadBudget::Give(budgetHeld);
    budgetHeld = 0;
  }
};

void SspReader::Impl::NewValues() {
  // Handles are shared, never assigned: assignment would copy the values.
  if (target.IsValid()) {
    values.Share(target);
    target.Reset();
  } else if (spare.IsValid()) {
    values.Share(spare);
    spare.Reset();
  } else {
    values.Share(UtilValues(0, kValuesFlat, kMakeShared));
  }
  FindFlat();
}

void SspReader::Impl::FindFlat() { flat = dynamic_cast<UtilValuesFlat*>(values.GetImplementation()); }

void SspReader::Impl::Drop() {
  ResetParse();
  NewValues();
}

void SspReader::Impl::ResetParse() {
  GiveBudget();
  tokenizer.Clear();
  state = kSearch;
  magicMatched = 0;
  headerBytes = 0;
  items = 0;
  raw.clear();
  path.clear();
  sessionText.clear();
  remaining = 0;
  announced = 0;
  payload.Reset();
  payloadBuffer = nullptr;
  payloadFilled = 0;
  trailerMatched = 0;
}

void SspReader::Impl::Error(int32_t tag, std::string_view subject, std::string_view message, int32_t number,
                            SspReaderSink& sink, bool fatal) {
  Record(tag, subject, message, number);
  sink.OnError(SspReadError{offset, std::string(subject), std::string(message), fatal});
}

void SspReader::Impl::Record(int32_t tag, std::string_view subject, std::string_view message, int32_t number) {
  if (log.IsValid() && peer.empty()) log.Error(tag, BaseString(subject), BaseString(message), number);
  if (log.IsValid() && !peer.empty()) {
    FailureBursts::OfProcess().Failed(log, kLogError, tag, peer, std::string(subject), std::string(message), number);
  }
}

bool SspReader::Impl::IsWordByte(uint8_t byte) const {
  if (byte == '/' || byte == '=' || byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') return false;
  if (byte == '"') return true;  // a quote continues the word
  if (byte == 0xFF && dialect.dropFF) return true;
  if (byte < 0x20) return false;
  return byte < 0x80 || dialect.highBytesInWords;
}

size_t SspReader::Impl::Feed(const uint8_t* bytes, size_t size, SspReaderSink& sink) {
  size_t i = 0;
  bool go = true;
  while (i < size && go) {
    if (state == kPayload) {
      i += PayloadBytes(bytes + i, size - i, sink, go);
      continue;
    }
    const uint8_t byte = bytes[i];
    if (state == kTrailer) {
      if (!TrailerByte(byte, sink)) continue;  // read again, as the start of what follows
    } else if (state == kSearch) {
      if (magicMatched == 0 && byte != 'S') {
        // Junk: jump to the next "S" at once.
        const void* next = std::memchr(bytes + i, 'S', size - i);
        const size_t skip = next != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes) - i
                                            : size - i;
        i += skip;
        offset += static_cast<int64_t>(skip);
        continue;
      }
      if (Search(byte)) {
        messageOffset = offset - static_cast<int64_t>(kMagic.size());
        state = kAfterSsp;
        headerBytes = static_cast<int32_t>(kMagic.size());
        raw.assign(kMagic);
        go = HeaderByte(byte, sink);
      }
    } else {
      const size_t run = HeaderRun(bytes + i, size - i);
      if (run > 0) {
        i += run;
        offset += static_cast<int64_t>(run);
        continue;
      }
      go = HeaderByte(byte, sink);
    }
    ++i;
    ++offset;
  }
  return i;
}

size_t SspReader::Impl::HeaderRun(const uint8_t* bytes, size_t size) {
  // Within the header's bound, where HeaderByte would only count the bytes.
  const int64_t room = int64_t{kSspMaxHeaderBytes} - headerBytes;
  if (room <= 0) return 0;
  const size_t run = tokenizer.TakeRun(bytes, std::min(size, static_cast<size_t>(room)));
  if (keepRaw) raw.append(reinterpret_cast<const char*>(bytes), run);
  headerBytes += static_cast<int32_t>(run);
  return run;
}

bool SspReader::Impl::Search(uint8_t byte) {
  if (magicMatched == static_cast<int32_t>(kMagic.size())) {
    if (!IsWordByte(byte)) {
      magicMatched = 0;
      tokenizer.Begin(kMagic);
      return true;
    }
    magicMatched = 0;  // "SSPx" is some other word
  }
  if (byte == static_cast<uint8_t>(kMagic[static_cast<size_t>(magicMatched)])) {
    ++magicMatched;
  } else {
    // Only "S" can restart the match; after "SS" a third "S" keeps "SS".
    magicMatched = byte != 'S' ? 0 : magicMatched == 2 ? 2 : 1;
  }
  return false;
}

bool SspReader::Impl::HeaderByte(uint8_t byte, SspReaderSink& sink) {
  if (keepRaw) raw.push_back(static_cast<char>(byte));
  if (++headerBytes > kSspMaxHeaderBytes) {
    Error(kTagParse, "", "header too long", headerBytes, sink);
    Drop();
    return true;
  }
  const SspTokenizer::Result result = tokenizer.Push(byte);
  if (result == SspTokenizer::Result::kTooLong) {
    if (dialect.tokenLoopNamesPreviousToken) {
      // The error, then the token read before the endless one, for finding
      // where in the header the client lost its way.
      Error(kTagParse, "", "GetToken loop error", state, sink);
      Record(kTagParse, "prevToken=", tokenizer.LastToken(), state);
    } else {
      Error(kTagToken, "GetToken loop error", tokenizer.LastToken(), state, sink);
    }
    Drop();
    return true;
  }
  if (result != SspTokenizer::Result::kToken) return true;
  // The token first, then a separator that came with it, unless the token
  // ended the header or the message.
  if (!Grammar(tokenizer.Kind(), tokenizer.Token(), sink)) return false;
  const SspTokenKind pending = tokenizer.Pending();
  if (pending == SspTokenKind::kWord || state == kSearch || state == kPayload || state == kTrailer) return true;
  tokenizer.TakePending();
  return Grammar(pending, "", sink);
}

void SspReader::Impl::Put(std::string_view at, std::string_view text) {
  // Every token is a string value. A flat set keeps the token's text
  // without a value object a token; other sets get the value object.
  if (flat != nullptr) {
    flat->PutText(at, text);
    return;
  }
  values.PutValue(PathText(at), TextValue(text));
}

UtilTypedValue SspReader::Impl::TextValue(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return UtilTypedValue(BaseString(text), 0, kMakeOwning);
  terminated.assign(text);
  return UtilTypedValue(terminated.c_str(), 0, kMakeOwning);
}

bool SspReader::Impl::CountItem(SspReaderSink& sink) {
  if (++items <= kSspMaxItems) return true;
  Error(kTagParse, "", "header too long", items, sink);
  Drop();
  return false;
}

bool SspReader::Impl::Grammar(SspTokenKind kind, std::string_view token, SspReaderSink& sink) {
  if (kind == SspTokenKind::kCtrlC) {
    if (dialect.ctrlCResets) {
      Drop();
      return true;
    }
    kind = SspTokenKind::kWord;  // an ordinary word
  }
  const bool lineEnd = kind == SspTokenKind::kLineEnd;
  switch (state) {
    case kAfterSsp:
    case kAfterVersion:
    case kAfterSession:
      if (kind == SspTokenKind::kSlash) {
        state = state == kAfterSsp ? kVersion : state == kAfterVersion ? kSession : kExtraField;
      } else if (kind == SspTokenKind::kBlank) {
        state = kCommand;
      }
      break;
    case kVersion:
      Put("/header/vertion", token);
      state = kAfterVersion;
      break;
    case kSession:
      Put("/header/session", token);
      sessionText.assign(token);
      state = kAfterSession;
      break;
    case kExtraField:
      if (dialect.extraFieldIsSession) sessionText.assign(token);
      state = kCommand;
      break;
    case kCommand:
      if (IsSkip(kind)) break;
      Put("/command", token);
      state = kInterface;
      break;
    case kInterface:
      if (IsSkip(kind)) break;
      if (lineEnd) {
        Error(kTagHeader, "", "no interface name", 0, sink);
        state = kDataStart;
        break;
      }
      Put("/interface", token);
      state = kParameter;
      break;
    case kParameter:
      if (IsSkip(kind)) break;
      if (lineEnd) {
        state = kDataStart;
        break;
      }
      if (!CountItem(sink)) break;
      path.assign("/param/").append(token);
      state = kAfterName;
      break;
    case kAfterName:
      if (kind == SspTokenKind::kEquals) {
        state = kValue;
      } else if (kind == SspTokenKind::kBlank) {
        Put(path, "");  // a bare name
        state = kParameter;
      } else if (lineEnd) {
        if (dialect.keepBareNames) Put(path, "");
        state = kDataStart;
      } else if (dialect.keepBareNames && kind == SspTokenKind::kWord) {
        Put(path, "");  // the new word is the next name
        if (!CountItem(sink)) break;
        path.assign("/param/").append(token);
      }
      break;
    case kValue:
      if (IsSkip(kind)) break;
      if (lineEnd && dialect.keepBareNames) {
        Put(path, "");
        state = kDataStart;
        break;
      }
      Put(path, token);
      state = kParameter;
      break;
    case kDataStart:
    case kDataNext:
      if (IsSkip(kind)) break;
      if (lineEnd) {
        if (state == kDataStart || !dialect.readsPayload) return Deliver(sink);
        return OpenPayload(sink);
      }
      if (!CountItem(sink)) break;
      path.assign("/data/").append(token);
      state = kAfterDataName;
      break;
    case kAfterDataName:
      if (kind == SspTokenKind::kEquals) {
        state = kDataValue;
      } else if (lineEnd) {
        return dialect.readsPayload ? OpenPayload(sink) : Deliver(sink);
      }
      break;
    case kDataValue: {
      if (IsSkip(kind)) break;
      if (lineEnd && !dialect.readsPayload) return Deliver(sink);
      Put(path, token);
      state = kDataNext;
      if (path == "/data/length") {
        announced = LongOfText(token);  // as the stored string value reads
        if (dialect.readsPayload && payloadLimit < kSspMaxPayloadBytes && !WithinLimit(token, payloadLimit)) {
          // A guarded connection (one that has not started) announcing more
          // than it may send, a negative or an unreadable length ends at
          // once: skipping it kept the connection reading until the idle check.
          Error(kTagParse, "mem error", token, announced, sink, true);
          Drop();
          return false;
        }
        if (dialect.readsPayload && dialect.refuseLengthBelowOne && announced <= 0) {
          Error(kTagParse, "length error", token, announced, sink);
          Drop();
        } else if (dialect.readsPayload && announced > kSspMaxPayloadBytes) {
          Error(kTagParse, "mem error", token, announced, sink);
          Drop();
        } else if (dialect.readsPayload && announced > payloadLimit) {
          Error(kTagParse, "mem error", token, announced, sink, true);
          Drop();
          return false;
        }
      }
      break;
    }
    default:
      break;
  }
  return true;
}

bool SspReader::Impl::OpenPayload(SspReaderSink& sink) {
  remaining = std::max(announced, 0);
  if (remaining == 0) {
    // Nothing to collect: deliver now; the trailer is read after.
    const bool go = Deliver(sink);
    state = dialect.trailer == SspTrailer::kNone ? kSearch : kTrailer;
    return go;
  }
  if (useBudget) {
    if (!SspPayloadBudget::Take(remaining)) {
      Error(kTagParse, "payload budget", "mem error", remaining, sink, true);
      Drop();
      return false;
    }
    budgetHeld = remaining;
  }
  payloadBuffer = nullptr;  // placed with its first byte
  payloadFilled = 0;
  state = kPayload;
  tokenizer.Clear();
  return true;
}

bool SspReader::Impl::PlacePayload(const uint8_t* at, SspReaderSink* sink) {
  if (at != nullptr && AdoptOffered(at)) return true;
  const int32_t room =
      headroom > 0 && int64_t{remaining} + headroom <= int64_t{kMemoryBlockClasses.back()} ? headroom : 0;
  payload.Share(BaseMemoryBlock(remaining + room, kMakeShared));
  if (payload.GetBufferSize() < remaining + room) {
    if (sink != nullptr) {
      Error(kTagParse, "mem error", "", remaining, *sink);
    } else {
      Record(kTagParse, "mem error", "", remaining);
    }
    Drop();
    return false;
  }
  payloadBuffer = payload.GetBuffer() + room;
  return true;
}

// The bytes a transport read for this feed are the payload's already: its
// block becomes the payload's instead of a copy, if the payload fits whole
// behind the headroom. One payload a block: a block's data window is the
// one its payload's receiver moves.
bool SspReader::Impl::AdoptOffered(const uint8_t* at) {
  if (offered == nullptr) return false;
  uint8_t* const buffer = offered->GetBuffer();
  const auto start = reinterpret_cast<uintptr_t>(buffer);
  const auto place = reinterpret_cast<uintptr_t>(at);
  const int64_t capacity = offered->GetBufferSize();
  if (buffer == nullptr || place < start || place - start > static_cast<uint64_t>(capacity)) return false;
  const auto front = static_cast<int64_t>(place - start);
  if (front < headroom || capacity - front < remaining) return false;
  payload.Share(*offered);
  offered = nullptr;
  payloadBuffer = buffer + front;
  return true;
}

size_t SspReader::Impl::PayloadBytes(const uint8_t* bytes, size_t size, SspReaderSink& sink, bool& go) {
  if (payloadBuffer == nullptr && !PlacePayload(bytes, &sink)) return 0;
  const auto take = static_cast<int32_t>(std::min<size_t>(size, static_cast<size_t>(remaining)));
  // An adopted block holds the bytes where they were read.
  if (payloadBuffer + payloadFilled != bytes) std::memcpy(payloadBuffer + payloadFilled, bytes, static_cast<size_t>(take));
  go = PayloadTaken(take, sink);
  return static_cast<size_t>(take);
}

bool SspReader::Impl::PayloadTaken(int32_t take, SspReaderSink& sink) {
  bool go = true;
  payloadFilled += take;
  remaining -= take;
  offset += take;
  if (remaining == 0) {
    GiveBudget();
    payload.SetData(payloadBuffer, payloadFilled);
    go = Deliver(sink);
    if (dialect.trailer != SspTrailer::kNone) state = kTrailer;
  }
  return go;
}

bool SspReader::Impl::TrailerByte(uint8_t byte, SspReaderSink& sink) {
  if (byte == static_cast<uint8_t>(kSspTrailer[static_cast<size_t>(trailerMatched)])) {
    if (++trailerMatched == static_cast<int32_t>(kSspTrailer.size())) {
      trailerMatched = 0;
      state = kSearch;
    }
    return true;
  }
  if (dialect.trailer == SspTrailer::kRequired) {
    std::string seen(kSspTrailer.substr(0, static_cast<size_t>(trailerMatched)));
    seen.push_back(static_cast<char>(byte));
    Error(kTagParse, trailerMatched < 2 ? "data end error1 token=" : "data end error2 token=", seen, 0, sink);
  }
  trailerMatched = 0;
  state = kSearch;
  return false;
}

bool SspReader::Impl::Deliver(SspReaderSink& sink) {
  UtilValues delivered;
  if (flat != nullptr && !spare.IsValid()) delivered.Share(values);
  bool go = false;
  {
    SspReceived received;
    received.message.SetValues(values);
    if (payloadFilled > 0) received.message.SetData(payload);
    if (keepRaw) {
      BaseMemoryBlock header(static_cast<int32_t>(raw.size()), kMakeShared);
      if (header.GetBufferSize() >= static_cast<int32_t>(raw.size())) {
        std::memcpy(header.GetBuffer(), raw.data(), raw.size());
        header.SetData(nullptr, static_cast<int32_t>(raw.size()));
        received.message.SetHeader(header);
      }
    }
    received.sessionText = sessionText;
    received.offset = messageOffset;
    received.bytes = headerBytes + payloadFilled;
    // The message keeps these values; the next one gets its own.
    ResetParse();
    NewValues();
    go = sink.OnMessage(received);
  }
  // Whoever kept the message or its values keeps them as they are.
  if (SoleHolder(delivered) && !spare.IsValid()) {
    delivered.DeleteChildNodes(0);
    spare.Share(delivered);
  }
  return go;
}

// --- the public face --------------------------------------------------------

SspReader::SspReader(const SspDialect& dialect, BaseLog log) : impl_(std::make_unique<Impl>(dialect, log)) {}

void SspReader::SetPeer(std::string peer) { impl_->peer = std::move(peer); }
SspReader::~SspReader() = default;

size_t SspReader::Feed(const uint8_t* bytes, size_t size, SspReaderSink& sink) {
  return impl_->Feed(bytes, size, sink);
}

size_t SspReader::FeedBlock(BaseMemoryBlock& block, SspReaderSink& sink) {
  Impl& d = *impl_;
  d.offered = &block;
  const size_t used = d.Feed(block.GetData(), static_cast<size_t>(std::max(block.GetDataSize(), 0)), sink);
  d.offered = nullptr;
  return used;
}

bool SspReader::PayloadRoom(uint8_t*& at, size_t& room, BaseMemoryBlock& block) {
  if (impl_->state != kPayload || impl_->remaining <= 0) return false;
  if (impl_->payloadBuffer == nullptr && !impl_->PlacePayload(nullptr, nullptr)) return false;
  at = impl_->payloadBuffer + impl_->payloadFilled;
  room = static_cast<size_t>(impl_->remaining);
  block.Share(impl_->payload);
  return true;
}

void SspReader::PayloadLanded(BaseMemoryBlock& block, size_t count, SspReaderSink& sink) {
  Impl& d = *impl_;
  // The same block still waiting: a reset or a drop in between leaves the
  // bytes to nobody.
  if (d.state != kPayload || !d.payload.HasImplementation() || d.payload.GetBuffer() != block.GetBuffer()) return;
  const auto take = static_cast<int32_t>(std::min<size_t>(count, static_cast<size_t>(d.remaining)));
  d.PayloadTaken(take, sink);
}

void SspReader::Reset() { impl_->Drop(); }
void SspReader::SetKeepRawHeader(bool keep) { impl_->keepRaw = keep; }
void SspReader::SetPayloadHeadroom(int32_t bytes) { impl_->headroom = std::max(bytes, 0); }
void SspReader::Guard(int32_t maxPayload, bool budget) {
  impl_->payloadLimit = maxPayload;
  impl_->useBudget = budget;
}

void SspReader::BuildInto(const UtilValues& values) {
  if (impl_->state == kSearch) {
    impl_->values.Share(values);
    impl_->FindFlat();
  } else {
    impl_->target.Share(values);
  }
}

bool SspReader::InMessage() const { return impl_->state != kSearch && impl_->state != kTrailer; }
int64_t SspReader::Offset() const { return impl_->offset; }
const SspDialect& SspReader::Dialect() const { return impl_->dialect; }

}  // namespace tuvo
