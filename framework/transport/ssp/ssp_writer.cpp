/*
 * Turns a message's values into SSP header text and, for a whole message, adds the payload blocks
 * and a trailer. WriteMessage and EncodeHeader go through WriteHeader, which puts the version and
 * session in front of what WriteCommandLine builds. Each of these steps works in a local string
 * and appends to the caller's only at the end, so a refusal leaves the output as it was. The
 * dialect's writerFromValues selects between two forms: the codec, which writes the values as they
 * stand, and the transports, which take the session from an argument and the length from the
 * payload.
 */
#include "framework/transport/ssp/ssp_writer.h"

#include <cstring>
#include <set>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/object/util_typed_value.h"

namespace tuvo {
namespace {

// Record tag of the header builders.
constexpr int32_t kTagWrite = 29;

constexpr std::string_view kDefaultVersion = "1.0";

// A word is read back as written by every dialect: printable ASCII without
// the separators and the quote.
bool IsWord(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '=' || c == '"') return false;
  }
  return true;
}

// A quoted text: anything but the quote, control bytes and 0xFF (one
// dialect removes 0xFF even inside quotes).
bool IsQuotable(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0xFF || c == '"') return false;
  }
  return true;
}

// A node without a value of its own is not an error: a parameter then goes out as a bare name and
// a data item as "name=".
bool HasValue(const UtilTypedValue& value) { return value.IsValid() && value.GetType() > kTypeDefault; }

// A null text becomes an empty one, which IsWord refuses wherever a word is required.
std::string ValueText(const UtilTypedValue& value) {
  const char* text = value.GetStringPtr();
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

SspWriter::SspWriter(const SspDialect& dialect, BaseLog log) : dialect_(dialect), log_(std::move(log)) {}

// Returns false in every case, so that callers can log and fail in one statement. At most 200
// bytes of the token are shown.
bool SspWriter::Refuse(const char* what, std::string_view token) const {
  // The logger escapes control bytes, so a refused token cannot break the
  // log line it is shown in.
  if (!log_.IsValid()) return false;
  const std::string shown(token.substr(0, 200));
  if (peer_.empty()) {
    log_.Error(kTagWrite, BaseString(what), BaseString(shown));
  } else {
    FailureBursts::OfProcess().Failed(log_, kLogError, kTagWrite, peer_, what, shown);
  }
  return false;
}

// Session 7 gives "SSP/1.0/7 " and kSspNoSession gives "SSP/1.0 "; session 0 is an ordinary number
// and is written.
void SspWriter::WritePrefix(int32_t session, std::string& out) const {
  out.append("SSP/").append(kDefaultVersion);
  if (session != kSspNoSession) out.append("/").append(std::to_string(session));
  out.push_back(' ');
}

bool SspWriter::WriteCommandLine(const UtilValues& values, int64_t payloadSize, std::string& out) const {
  std::string line;
  // Parameters and data items share this one count against kSspMaxItems; the command and the
  // interface are not counted.
  int32_t items = 0;
  // Appends a word, or refuses it.
  auto word = [&](std::string_view text, const char* what) {
    if (!IsWord(text)) return Refuse(what, text);
    if (static_cast<int32_t>(text.size()) >= kSspMaxTokenBytes) return Refuse("token too long", text);
    line.append(text);
    return true;
  };
  auto value = [&](const UtilTypedValue& typed, bool quote) {
    const std::string text = ValueText(typed);
    if (!quote) return word(text, "value not a word");
    if (!IsQuotable(text)) return Refuse("value not quotable", text);
    // The two quotes count because the tokenizer counts them as bytes read: with a bound of 10, a
    // text of 7 bytes passes and one of 8 is refused.
    if (static_cast<int32_t>(text.size()) + 2 >= kSspMaxTokenBytes) return Refuse("token too long", text);
    line.append("\"").append(text).append("\"");
    return true;
  };

  const UtilTypedValue command = values.GetValue("/command");
  const UtilTypedValue interface = values.GetValue("/interface");
  const bool fromValues = dialect_.writerFromValues;
  // Without a command the codec writes NOP, while a transport passes an empty text, which is no
  // word, and so the message is refused.
  if (!word(command.IsValid() ? ValueText(command) : fromValues ? "NOP" : "", "command not a word")) return false;
  line.push_back(' ');
  if (interface.IsValid() || fromValues) {
    const std::string text = interface.IsValid() ? ValueText(interface) : "unknown";
    // An empty interface reads back as none.
    if (!text.empty() && !word(text, "interface not a word")) return false;
  }

  // Parameters: only the last path component goes on the wire, so two
  // parameters that share it would arrive as one.
  std::set<std::string, std::less<>> names;
  // A negative id means that the values have no "/param", which is the same as having no
  // parameters.
  const int32_t params = values.GetId("/param");
  const int32_t paramCount = params >= 0 ? values.GetSizeOfChildlen(params) : 0;
  for (int32_t i = 0; i < paramCount; ++i) {
    const int32_t id = values.GetChildId(params, i);
    const std::string name = values.GetNodeName(id).Str();
    if (!names.insert(name).second) return Refuse("parameter name twice", name);
    if (++items > kSspMaxItems) return Refuse("header too long", name);
    line.push_back(' ');
    if (!word(name, "parameter name not a word")) return false;
    const UtilTypedValue typed = values.GetValue(id);
    if (!HasValue(typed)) continue;  // a bare name
    line.push_back('=');
    // Strings are always quoted, other types never: a string holding a b becomes t="a b", and a
    // number whose text is 5 becomes n=5.
    if (!value(typed, typed.GetType() == kTypeString)) return false;
  }
  line.append("\r\n");

  // The data line.
  const int32_t data = values.GetId("/data");
  const int32_t dataCount = data >= 0 ? values.GetSizeOfChildlen(data) : 0;
  if (fromValues) {
    // The codec writes "/data" as the caller set it.
    for (int32_t i = 0; i < dataCount; ++i) {
      const int32_t id = values.GetChildId(data, i);
      if (++items > kSspMaxItems) return Refuse("header too long", "");
      line.push_back(' ');
      if (!word(values.GetNodeName(id).Str(), "data name not a word")) return false;
      line.push_back('=');
      const UtilTypedValue typed = values.GetValue(id);
      if (HasValue(typed) && !value(typed, typed.GetType() == kTypeString)) return false;
    }
  } else if (payloadSize > 0 || (dataCount > 0 && dialect_.writesLengthZero)) {
    // The transports take "length" from the payload itself, in the place the
    // caller gave it, else after the other items.
    if (payloadSize > kSspMaxPayloadBytes) return Refuse("payload too long", std::to_string(payloadSize));
    const std::string length = " length=" + std::to_string(payloadSize);
    bool lengthWritten = false;
    for (int32_t i = 0; i < dataCount; ++i) {
      const int32_t id = values.GetChildId(data, i);
      const std::string name = values.GetNodeName(id).Str();
      if (++items > kSspMaxItems) return Refuse("header too long", name);
      // The caller's number is ignored and only its place is kept: items a=1, length=99, b=2 with
      // a payload of 10 bytes give " a=1 length=10 b=2".
      if (name == "length") {
        line.append(length);
        lengthWritten = true;
        continue;
      }
      line.push_back(' ');
      if (!word(name, "data name not a word")) return false;
      line.push_back('=');
      const UtilTypedValue typed = values.GetValue(id);
      // Unlike the codec branch, this one never quotes, so a string with a blank in it refuses the
      // whole header.
      if (HasValue(typed) && !value(typed, false)) return false;
    }
    if (!lengthWritten) line.append(length);
  }
  // When neither branch ran, this ends an empty data line: a transport message without payload
  // leaves out its "/data" items altogether unless the dialect writes a length of 0.
  line.append("\r\n");
  // Checked here as well as in WriteHeader, since a caller that keeps its own prefix calls this
  // method directly.
  if (line.size() > static_cast<size_t>(kSspMaxHeaderBytes)) return Refuse("header too long", line.substr(0, 64));
  out.append(line);
  return true;
}

bool SspWriter::WriteHeader(const UtilValues& values, int32_t session, int64_t payloadSize,
                            std::string& out) const {
  std::string header;
  if (dialect_.writerFromValues) {
    // The codec: version and session as the values carry them.
    const UtilTypedValue version = values.GetValue("/header/vertion");
    // Only a missing version falls back to the default; one that is present but empty is refused
    // below.
    const std::string versionText = version.IsValid() ? ValueText(version) : std::string(kDefaultVersion);
    if (!IsWord(versionText)) return Refuse("version not a word", versionText);
    header.append("SSP/").append(versionText);
    const UtilTypedValue sessionValue = values.GetValue("/header/session");
    if (sessionValue.IsValid()) {
      const std::string text = ValueText(sessionValue);
      if (!IsWord(text)) return Refuse("session not a word", text);
      header.append("/").append(text);
    }
    header.push_back(' ');
  } else {
    WritePrefix(session, header);
  }
  if (!WriteCommandLine(values, payloadSize, header)) return false;
  // The command line has passed this bound by itself, but the prefix in front of it can still push
  // the sum over.
  if (header.size() > static_cast<size_t>(kSspMaxHeaderBytes)) return Refuse("header too long", header.substr(0, 64));
  out.append(header);
  return true;
}

bool SspWriter::WriteHeader(TuvoMessage& message, int32_t session, std::string& out) const {
  return WriteHeader(message.GetValues(), session, PayloadSize(message), out);
}

// The size is taken once, for both the "length" field and the decision to write a payload. The
// codec dialect stops after the header, whatever blocks the message holds.
bool SspWriter::WriteMessage(TuvoMessage& message, int32_t session, std::string& out) const {
  const int64_t size = PayloadSize(message);
  std::string bytes;
  if (!WriteHeader(message.GetValues(), session, size, bytes)) return false;
  if (size > 0 && !dialect_.writerFromValues) {
    bytes.reserve(bytes.size() + static_cast<size_t>(size) + kSspTrailer.size());
    // Skips invalid and empty blocks and follows the order of PayloadSize, the main block and then
    // the extras, so the bytes appended match the announced length.
    auto append = [&bytes](BaseMemoryBlock block) {
      if (block.IsValid() && block.GetDataSize() > 0) {
        bytes.append(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
      }
    };
    append(message.GetData());
    for (int32_t i = 0; i < message.GetDataCount(); ++i) append(message.GetDataAt(i));
    bytes.append(kSspTrailer);
  }
  out.append(bytes);
  return true;
}

// The message is touched only by the last step: if the header is refused or the block comes out
// too small, it keeps the header block it had.
bool SspWriter::EncodeHeader(TuvoMessage& message, int32_t session) const {
  std::string header;
  if (!WriteHeader(message, session, header)) return false;
  BaseMemoryBlock block(static_cast<int32_t>(header.size()), kMakeShared);
  if (block.GetBufferSize() < static_cast<int32_t>(header.size())) return Refuse("mem error", "");
  std::memcpy(block.GetBuffer(), header.data(), header.size());
  block.SetData(nullptr, static_cast<int32_t>(header.size()));
  return message.SetHeader(block);
}

// Adds up in 64 bits, so that several large blocks cannot overflow the sum before WriteCommandLine
// compares it with kSspMaxPayloadBytes.
int64_t SspWriter::PayloadSize(TuvoMessage& message) {
  int64_t size = 0;
  BaseMemoryBlock payload = message.GetData();
  if (payload.IsValid()) size += payload.GetDataSize();
  for (int32_t i = 0; i < message.GetDataCount(); ++i) {
    BaseMemoryBlock extra = message.GetDataAt(i);
    if (extra.IsValid()) size += extra.GetDataSize();
  }
  return size;
}

}  // namespace tuvo
