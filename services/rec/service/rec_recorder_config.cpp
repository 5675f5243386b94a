/*
 * Turns one configuration entry into a RecRecorderConfig, accepting values stored either as
 * numbers or as text. ReadRecorderConfig insists on a known data type and a target node, treats
 * missing numbers as 0 and brings the pre-recording period into range. When it answers false,
 * `out` may already be partly filled.
 */
#include "services/rec/service/rec_recorder_config.h"

#include <cstdlib>

namespace tuvo::rec {

bool IsUsableTargetNode(const std::string& node) {
  if (node.empty() || node.size() > kMaxTargetNodeBytes) return false;
  for (const char c : node) {
    // As unsigned, bytes from 0x80 up, such as those of UTF-8 letters, pass the control character
    // test; a signed char would make them negative and below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == ',' || c == ' ' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::string EntryText(const UtilValues& config, int32_t entryId, const char* name, bool& present) {
  const int32_t id = config.GetId(entryId, PathText(name));
  // Tells a missing value from one that is empty or unreadable, since all three give empty text.
  present = id >= 0;
  if (!present) return "";
  bool ok = true;
  const char* text = config.GetStringPtr(id, ok);
  if (ok && text != nullptr) return text;
  // Not text, so the value is read as a number: a typed 25 becomes "25".
  ok = true;
  const int32_t number = config.GetLong(id, ok);
  return ok ? std::to_string(number) : "";
}

int32_t EntryLong(const UtilValues& config, int32_t entryId, const char* name) {
  const int32_t id = config.GetId(entryId, PathText(name));
  if (id < 0) return 0;
  bool ok = true;
  const int32_t number = config.GetLong(id, ok);
  if (ok) return number;
  bool present = false;
  const std::string text = EntryText(config, entryId, name, present);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number, so "12x" gives 0. Empty text needs its own test because
  // strtol then stops at the terminator as if all had been read. The range test matters where long
  // has 64 bits.
  if (text.empty() || end == nullptr || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

bool ReadRecorderConfig(const UtilValues& config, int32_t entryId, BaseLog& log, RecRecorderConfig& out) {
  bool present = false;
  const std::string type = EntryText(config, entryId, "dataType", present);
  if (!present) {
    log.Fatal(0, BaseString("RecServiceObjectStream::init"), BaseString("data type not indicated"));
    return false;
  }
  if (type == "g711") {
    out.dataType = RecDataType::kG711;
  } else if (type == "jpeg") {
    out.dataType = RecDataType::kJpeg;
  } else {
    log.Fatal(0, BaseString("RecServiceObjectStream::init"), BaseString("invalid data type"));
    return false;
  }
  out.targetNode = EntryText(config, entryId, "targetNode", present);
  if (!present) {
    log.Fatal(0, BaseString("RecServiceObjectStream::init"), BaseString("node name not indicated"));
    return false;
  }
  out.channel.contRecFramerate = EntryLong(config, entryId, "contRecFramerate");
  out.channel.preRecPeriod = EntryLong(config, entryId, "preRecPeriod");
  out.channel.preRecFramerate = EntryLong(config, entryId, "preRecFramerate");
  // A period of 45 becomes 30 and -5 becomes 0. The node name was read earlier, so the warnings
  // can say whose entry was changed.
  if (out.channel.preRecPeriod > kMaxPreRecPeriod) {
    log.Warn(0, BaseString(out.targetNode), BaseString("preRecPeriod shortened"), kMaxPreRecPeriod);
    out.channel.preRecPeriod = kMaxPreRecPeriod;
  } else if (out.channel.preRecPeriod < 0) {
    log.Warn(0, BaseString(out.targetNode), BaseString("preRecPeriod below 0 ignored"), out.channel.preRecPeriod);
    out.channel.preRecPeriod = 0;
  }
  return true;
}

}  // namespace tuvo::rec
