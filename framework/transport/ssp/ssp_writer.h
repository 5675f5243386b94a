#pragma once
// The one SSP writer: a message's values as header line and data line, and
// the whole message as it goes on the wire.
//
// There is no escape in SSP, so the writer refuses (false and an ERROR
// record, nothing written) what a reader could not read back as written:
// a quoted value with a double quote, a control byte or 0xFF; a name or
// unquoted word with a separator, a control byte or a byte above 0x7F; a
// token of kSspMaxTokenBytes or more; two parameters whose written names
// (the last path component) are equal; a header beyond kSspMaxHeaderBytes
// or kSspMaxItems; a payload beyond kSspMaxPayloadBytes.
//
// A writer has no state besides its dialect and log: one may be shared by
// threads.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/log/base_log.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/transport/ssp/ssp_dialect.h"
#include "framework/transport/ssp/ssp_limits.h"

namespace tuvo {

// The session argument that writes no session field.
inline constexpr int32_t kSspNoSession = -1;

class SspWriter {
 public:
  explicit SspWriter(const SspDialect& dialect, BaseLog log = BaseLog());
  // The client's address on a server connection: refusals are then written
  // once per burst with a count. Set before the connection's threads use
  // the writer.
  void SetPeer(std::string peer) { peer_ = std::move(peer); }

  // "SSP/1.0", then "/" and the session when it is not kSspNoSession, then a
  // blank: the prefix a transport keeps per connection. (Codec dialect: the
  // version and session of the values instead; see WriteHeader.)
  void WritePrefix(int32_t session, std::string& out) const;
  // Everything after the prefix: command, interface, parameters, CR LF, and
  // the data line and its CR LF. The transports write the "/data" items in
  // order with "length" taken from `payloadSize` (a caller's "/data/length"
  // is never trusted; without one it goes last). No payload: an empty data
  // line, or " length=0" when "/data" has items and the dialect writes a length
  // of 0. Appends to `out` only on success.
  bool WriteCommandLine(const UtilValues& values, int64_t payloadSize, std::string& out) const;
  // Prefix and command line. The codec dialect ignores `session` and
  // `payloadSize` and writes the values as they are.
  bool WriteHeader(const UtilValues& values, int32_t session, int64_t payloadSize, std::string& out) const;
  bool WriteHeader(TuvoMessage& message, int32_t session, std::string& out) const;
  // What goes on the wire: the header, the payload block, every extra block
  // in order and, after a payload of at least one byte, CR LF CR LF.
  bool WriteMessage(TuvoMessage& message, int32_t session, std::string& out) const;
  // The header as a new block that becomes the message's header block
  // (the TCP-SSP transport keeps received headers re-encoded this way).
  bool EncodeHeader(TuvoMessage& message, int32_t session) const;

  // Bytes of the payload block and the extra blocks together.
  static int64_t PayloadSize(TuvoMessage& message);
  const SspDialect& Dialect() const { return dialect_; }

 private:
  bool Refuse(const char* what, std::string_view token) const;

  SspDialect dialect_;
  mutable BaseLog log_;
  std::string peer_;  // empty: every refusal is written
};

}  // namespace tuvo
