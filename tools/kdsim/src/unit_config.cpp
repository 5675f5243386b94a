/*
 * Turns config text into checked UnitConfig values. ParseConfigText cuts the text into lines and
 * strips comments, and ParseUnitLine cuts each line into key=value words and checks each value as
 * it reads it. The first bad word ends the parse with an error text, and no partial result is
 * returned. CheckUnitIds is a separate pass over the finished list, because a default id can
 * collide with one written out on another line.
 */
#include "unit_config.h"

#include <arpa/inet.h>

#include <set>

#include "media.h"
#include "models.h"
#include "parse_int.h"
#include "serial_camera.h"

namespace kdsim {
namespace {

// `limits` keeps the range of the last number checked, for the message.
bool ToInt(std::string_view s, int& out, int lo, int hi, std::string& limits) {
  // Set before the check, so the range is at hand when the number fails; out keeps its old value
  // then.
  limits = "a number from " + std::to_string(lo) + " to " + std::to_string(hi);
  int v = 0;
  if (!ParseInt(s, v) || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool IsIpv4(const std::string& s) {
  in_addr a{};
  return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

}  // namespace

bool ParseAlarmTarget(std::string_view text, std::string* ip, int* port) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string address(text.substr(0, colon));
  int p = 0;
  std::string limits;
  if (!IsIpv4(address) || !ToInt(text.substr(colon + 1), p, 1, 65535, limits)) return false;
  if (ip != nullptr) *ip = address;
  if (port != nullptr) *port = p;
  return true;
}

// Starts from the defaults of UnitConfig, so a line names only what differs. When a key is
// repeated the later word wins. A bad value may already be stored in u when it is refused, but u
// is then dropped.
std::optional<UnitConfig> ParseUnitLine(std::string_view line, int default_id, std::string& error) {
  UnitConfig u;
  u.id = default_id;
  std::string limits;  // what a bad number should have been
  while (!line.empty()) {
    const auto start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find_first_of(" \t\r");
    const std::string_view word = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
    // The first equals sign splits the word, so "pass=a=b" gives the value "a=b". Spaces separate
    // words, so a value cannot hold one.
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) {
      error = "expected key=value: " + std::string(word.substr(0, 64));
      return std::nullopt;
    }
    const std::string key(word.substr(0, eq));
    const std::string value(word.substr(eq + 1));
    bool ok = true;
    // Cleared for each word; otherwise a bad address could be reported with the range of an
    // earlier number.
    limits.clear();
    if (key == "id") {
      ok = ToInt(value, u.id, 0, 9999, limits);
    } else if (key == "model") {
      ok = FindModel(value) != nullptr;
      u.model = value;
    } else if (key == "addr") {
      ok = IsIpv4(value);
      u.addr = value;
    } else if (key == "http") {
      ok = ToInt(value, u.http_port, 0, 65535, limits);
    } else if (key == "jpeg") {
      ok = ToInt(value, u.jpeg_port, 0, 65535, limits);
    } else if (key == "audio") {
      ok = ToInt(value, u.audio_port, 0, 65535, limits);
    } else if (key == "audioin") {
      ok = ToInt(value, u.audioin_port, 0, 65535, limits);
    } else if (key == "alarm") {
      ok = ToInt(value, u.alarm_port, 0, 65535, limits);
    } else if (key == "com1" || key == "com2") {
      ok = ToInt(value, u.com_ports[key == "com1" ? 0 : 1], 0, 65535, limits);
    } else if (key == "user") {
      // In HTTP Basic credentials the first colon ends the user name, so a name holding one could
      // not be read back.
      ok = !value.empty() && value.size() < 40 && value.find(':') == std::string::npos;
      u.user = value;
    } else if (key == "pass") {
      ok = !value.empty() && value.size() < 58;
      u.password = value;
    } else if (key == "serial1" || key == "serial2") {
      ok = SerialVariant(value) != 0 || value == "none";
      u.serial_models[key == "serial1" ? 0 : 1] = value;
    } else if (key == "framesize") {
      ok = ParseFrameSize(value).has_value();
      u.framesize = value;
    } else if (key == "inputs") {
      // "1,2,4": the encoded inputs
      u.encoded_inputs = 0;
      // Input n sets bit n - 1: "1,3" gives 1 | 4 = 5. The default mask was cleared above, so an
      // empty list encodes no input. Repeats change nothing, and the loop stops at the first bad
      // number.
      std::string_view rest = value;
      while (ok && !rest.empty()) {
        const auto comma = rest.find(',');
        int in = 0;
        ok = ToInt(rest.substr(0, comma), in, 1, 4, limits);
        if (ok) u.encoded_inputs |= 1u << (in - 1);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    } else if (key == "picture_bytes") {
      int b = 0;
      ok = ToInt(value, b, 0, 4 * 1024 * 1024, limits);
      u.picture_bytes = static_cast<std::size_t>(b);
    } else if (key == "mcast") {
      // The port is checked first. If that fails the group becomes empty, and the address check is
      // skipped.
      const auto colon = value.rfind(':');
      ok = colon != std::string::npos &&
           ToInt(std::string_view(value).substr(colon + 1), u.mcast_port, 1, 65535, limits);
      u.mcast_group = value.substr(0, ok ? colon : 0);
      in_addr a{};
      ok = ok && inet_pton(AF_INET, u.mcast_group.c_str(), &a) == 1 && IN_MULTICAST(ntohl(a.s_addr));
      // Replaces the plain port range that ToInt left, since the fault may lie in the group.
      limits = "GROUP:PORT, a multicast group and a port from 1 to 65535";
    } else if (key == "mcast_fps") {
      ok = ToInt(value, u.mcast_fps, 1, 30, limits);
    } else if (key == "mcast_input") {
      ok = ToInt(value, u.mcast_input, 1, 4, limits);
    } else if (key == "udp") {
      ok = ToInt(value, u.udp_port, 0, 65535, limits);
    } else if (key == "page_bytes") {
      int b = 0;
      ok = ToInt(value, b, 16, 8192, limits);
      u.page_bytes = static_cast<std::size_t>(b);
    } else if (key == "udp_delay") {
      ok = ToInt(value, u.udp_delay, 0, 10000, limits);
    } else if (key == "stream_fps") {
      ok = ToInt(value, u.stream_fps, 1, 60, limits);
    } else if (key == "alarmto") {
      // An empty value is refused; a unit without an alarm destination leaves the key out.
      ok = ParseAlarmTarget(value);
      u.alarm_to = value;
      limits = "IP:PORT, an IPv4 address and a port from 1 to 65535";
    } else if (key == "mcast_seq") {
      ok = ToInt(value, u.mcast_seq, 0, 65535, limits);
    } else {
      error = "unknown key: " + key.substr(0, 64);
      return std::nullopt;
    }
    if (!ok) {
      error = "bad value for " + key + ": " + value.substr(0, 64) + (limits.empty() ? "" : " (" + limits + ")");
      return std::nullopt;
    }
  }
  return u;
}

std::optional<std::vector<UnitConfig>> ParseConfigText(std::string_view text, std::string& error) {
  std::vector<UnitConfig> units;
  int line_no = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Blank and comment lines count too, so the number in an error matches the file.
    ++line_no;
    // The comment is cut before the words are read, so no value can contain "#".
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    std::string e;
    // The default id is the number of units read so far, not the line number: the first unit gets
    // 0 even below a comment line.
    auto u = ParseUnitLine(line, static_cast<int>(units.size()), e);
    if (!u) {
      error = "line " + std::to_string(line_no) + ": " + e;
      return std::nullopt;
    }
    units.push_back(std::move(*u));
  }
  return units;
}

bool CheckUnitIds(const std::vector<UnitConfig>& units, std::string& error) {
  std::set<int> seen;
  for (const UnitConfig& u : units) {
    // Catches, for example, "id=1" on the first unit followed by a second unit without an id,
    // which gets 1 by default.
    if (!seen.insert(u.id).second) {
      error = "unit id " + std::to_string(u.id) + " is given twice (control commands name units by id)";
      return false;
    }
  }
  return true;
}

}  // namespace kdsim
