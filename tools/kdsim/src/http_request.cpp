/*
 * Turns raw request bytes into a request structure, a query into decoded items, and a Basic login
 * into user and password. The caller keeps adding received bytes to a buffer and calls
 * ParseRequestHead on it until a head is complete, then drops the reported length and hands the
 * query part to ParseQuery. Targets stay undecoded until then, so that escaped separators cannot
 * split an item. The functions share no state, and failures come back as a status, a flag or an
 * empty optional.
 */
#include "http_request.h"

#include <algorithm>
#include <cctype>

namespace kdsim {
namespace {

// Sizes are compared first because std::equal takes the length from a alone and would read past a
// shorter b.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Bytes the system copies unchanged into a value (everything else it escapes).
bool LeftUnescaped(unsigned char c) {
  // EscapeValue in the parameter replies passes a different set: it also leaves parentheses, comma
  // and colon plain, but escapes CR and LF.
  return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_' || c == ' ' || c == '\r' || c == '\n';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Starts from the beginning of data on each call, so the caller passes the whole buffer again
// after adding bytes. Writes out only when the head is complete.
HeadResult ParseRequestHead(std::string_view data, HttpRequest& out) {
  const auto end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // Without the empty line, up to 8192 bytes still count as waiting for more; beyond that the
    // head is given up.
    return {data.size() > kMaxRequestHead ? HeadStatus::kMalformed : HeadStatus::kIncomplete, 0};
  }
  // Measures the head alone, so further bytes already received behind it do not count against the
  // limit.
  if (end + 4 > kMaxRequestHead) return {HeadStatus::kMalformed, 0};
  std::string_view head = data.substr(0, end);
  const auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  // "METHOD target HTTP/x.y"; the target may hold spaces, so the version is
  // the part after the last space.
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  // Equal positions mean a single space, as in "GET /x", where the target or the version is
  // missing.
  if (first == std::string_view::npos || last == first) return {HeadStatus::kMalformed, 0};
  HttpRequest req;
  req.method = std::string(line.substr(0, first));
  // For "GET /api/param?app.x=a b HTTP/1.1" this yields "/api/param?app.x=a b", with the inner
  // space kept.
  req.target = std::string(line.substr(first + 1, last - first - 1));
  req.version = std::string(line.substr(last + 1));
  if (req.method.empty() || req.target.empty() || req.version.rfind("HTTP/", 0) != 0) {
    return {HeadStatus::kMalformed, 0};
  }
  for (char c : line) {
    if (c == '\0') return {HeadStatus::kMalformed, 0};
  }
  // Only the first question mark separates; later ones stay in the query.
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    // The head was cut before its empty line, so the last header has no line end and takes the
    // npos path.
    const auto e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
    const auto colon = h.find(':');
    // The first colon separates, so a value such as "host:80" keeps its own. A line without a
    // colon, or starting with one, spoils the whole head.
    if (colon == std::string_view::npos || colon == 0) return {HeadStatus::kMalformed, 0};
    req.headers.emplace_back(std::string(Trim(h.substr(0, colon))), std::string(Trim(h.substr(colon + 1))));
  }
  out = std::move(req);
  return {HeadStatus::kComplete, end + 4};
}

std::optional<std::string> FindHeader(const HttpRequest& req, std::string_view name) {
  for (const auto& [n, v] : req.headers) {
    if (IEquals(n, name)) return v;
  }
  return std::nullopt;
}

// Empty items are skipped, so "a&&b" gives two, and repeated names are kept in order. "a=" has an
// empty value while "a" has none, a difference that decides between setting and query.
Query ParseQuery(std::string_view raw) {
  Query q;
  while (!raw.empty()) {
    const auto amp = raw.find('&');
    std::string_view item = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (item.empty()) continue;
    QueryItem qi;
    const auto eq = item.find('=');
    qi.name = std::string(item.substr(0, eq));
    if (eq != std::string_view::npos) {
      std::string value;
      std::string_view v = item.substr(eq + 1);
      for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '%') {
          // Both digits must lie inside the value: "%4" at its end has no room and counts as a bad
          // escape.
          const bool room = i + 2 < v.size();
          const int hi = room ? HexDigit(v[i + 1]) : -1;
          const int lo = room ? HexDigit(v[i + 2]) : -1;
          if (hi < 0 || lo < 0) {
            // The percent sign is kept and decoding goes on; the flag lets the caller refuse the
            // request.
            q.bad_escape = true;
            value.push_back(c);
            continue;
          }
          // "%26" gives 2 * 16 + 6 = 38, an ampersand, which is now plain data because the items
          // were split beforehand.
          value.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
        } else {
          if (!LeftUnescaped(static_cast<unsigned char>(c))) ++q.unescaped;
          value.push_back(c);
        }
      }
      qi.value = std::move(value);
    }
    q.items.push_back(std::move(qi));
  }
  return q;
}

std::optional<std::string> QueryValue(const Query& q, std::string_view name) {
  for (const auto& it : q.items) {
    // The first match decides even without a value, so nullopt means either no such item or one
    // without "=".
    if (it.name == name) return it.value;
  }
  return std::nullopt;
}

// Takes four characters at a time into 24 bits. "TWE=" has one pad and gives the two bytes "Ma".
// Empty input decodes to an empty text; line breaks and blanks are refused.
std::optional<std::string> Base64Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned bits = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      unsigned v = 0;
      if (c == '=') {
        // Padding only at the very end, at most two.
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        ++pad;
      } else {
        // Data after a pad, as in "AA=A", is refused.
        if (pad) return std::nullopt;
        const auto p = kAlphabet.find(c);
        if (p == std::string_view::npos) return std::nullopt;
        v = static_cast<unsigned>(p);
      }
      bits = (bits << 6) | v;
    }
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast keeps bytes from 0x80 up from turning negative and filling the upper bits. A lone
    // "M" ends as "TQ==".
    unsigned bits = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(bits >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=');
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> DecodeBasicAuth(std::string_view header_value) {
  header_value = Trim(header_value);
  if (header_value.size() < 6 || !IEquals(header_value.substr(0, 6), "Basic ")) return std::nullopt;
  auto decoded = Base64Decode(Trim(header_value.substr(6)));
  if (!decoded) return std::nullopt;
  // Split at the first colon, so a password may hold colons but a user name cannot.
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

}  // namespace kdsim
