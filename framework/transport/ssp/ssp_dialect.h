#pragma once
// The three readings of the one SSP grammar. The framing transport, the
// TCP-SSP transport and the stand-alone header codec each keep the bytes
// they have always written and accepted; where they differ, the difference
// is a named option here rather than a parser of its own.
#include <cstdint>

namespace tuvo {

// What follows a payload on the stream.
enum class SspTrailer : uint8_t {
  kNone,      // nothing is expected (the codec reads no payload)
  kOptional,  // CR LF CR LF is taken off when exactly those bytes follow
  kRequired,  // CR LF CR LF must follow; other bytes are an error
};

struct SspDialect {
  const char* name = "";

  // --- tokenizer ---------------------------------------------------------
  // Bytes 0x80-0xFE outside quotes belong to a word (true) or end the token
  // and are dropped like control bytes (false).
  bool highBytesInWords = true;
  // 0xFF belongs to a word like the other high bytes (false), or is removed
  // from the stream wherever it stands, inside quotes too (true).
  bool dropFF = false;
  // A tab, or a CR, directly after "=" gives the empty value token (true),
  // or a blank token / the start of the next token (false).
  bool emptyValueOnTab = true;
  bool emptyValueOnCR = true;
  // kSspMaxTokenBytes, or 0 for no token bound (the header bound still holds).
  int32_t maxTokenBytes = 999;
  // A token beyond the bound is recorded as "GetToken loop error" followed
  // by a second record, ("prevToken=", the token before it) (true), or as one
  // record ("GetToken loop error", the token before it) (false).
  bool tokenLoopNamesPreviousToken = false;

  // --- grammar -----------------------------------------------------------
  // The byte 0x03 (token "Ctrl_C") drops the message in progress (true) or
  // is an ordinary word (false).
  bool ctrlCResets = false;
  // A field after the session replaces the session text (true) or is skipped.
  bool extraFieldIsSession = true;
  // A bare name directly before CR LF (or before another name) is stored
  // with the empty text, and so is "name=" directly before CR LF (true); the
  // transports drop such a name (false).
  bool keepBareNames = false;
  // A "/data/length" of 0 or less is refused ("length error") and drops the
  // message (true), or taken as it comes: no payload (false).
  bool refuseLengthBelowOne = false;
  // After a data line with items a payload follows (true); false: the data
  // line ends the message (the codec).
  bool readsPayload = true;
  SspTrailer trailer = SspTrailer::kOptional;

  // --- writer ------------------------------------------------------------
  // The transports write version "1.0", their own session number and the
  // data line from the real payload. The codec writes "/header/vertion" and
  // "/header/session" of the values, "NOP" and "unknown" for a missing
  // command and interface, "/data" as the caller set it, string data quoted.
  bool writerFromValues = false;
  // A message that has "/data" items but no payload writes the data line with
  // "length=0" and no trailer (true), or no data line at all (false: the
  // framing readers refuse a length of 0, so the message goes out whole
  // without one rather than not at all).
  bool writesLengthZero = false;
};

// The framing transport (the default transport of accepted connections).
SspDialect SspFramingDialect();
// The TCP transport with SSP framing: the reference reading of the format.
SspDialect SspTcpSspDialect();
// The stand-alone header codec: one complete block, no payload.
SspDialect SspCodecDialect();

}  // namespace tuvo
