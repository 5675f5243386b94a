// Parsing of the HTTP requests the device receives: the request head, the
// query below "/api/" and the Basic credentials.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kdsim {

// Longest request head accepted; the system formats its requests into
// buffers of 1000 bytes, so anything near this is not from it.
constexpr std::size_t kMaxRequestHead = 8192;

struct HttpRequest {
  std::string method;
  std::string target;   // as sent, may hold spaces (values are escaped, spaces are not)
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string path;   // target before "?"
  std::string query;  // target after "?", undecoded
};

enum class HeadStatus { kIncomplete, kComplete, kMalformed };

struct HeadResult {
  HeadStatus status = HeadStatus::kIncomplete;
  std::size_t length = 0;  // bytes of the head including the empty line
};

// Looks for one complete request head at the start of `data`.
HeadResult ParseRequestHead(std::string_view data, HttpRequest& out);

// Case-insensitive header lookup.
std::optional<std::string> FindHeader(const HttpRequest& req, std::string_view name);

struct QueryItem {
  std::string name;                  // as sent (names are never escaped)
  std::optional<std::string> value;  // percent-decoded; absent without "="
};

struct Query {
  std::vector<QueryItem> items;
  int unescaped = 0;       // value bytes that should have been percent-escaped
  bool bad_escape = false;  // "%" not followed by two hex digits
};

// Splits "a=b&c&d=e" and decodes the values.
Query ParseQuery(std::string_view raw);

// Value of the first item called `name`, or nullopt.
std::optional<std::string> QueryValue(const Query& q, std::string_view name);

// Decodes "Basic <base64>" into user and password.
std::optional<std::pair<std::string, std::string>> DecodeBasicAuth(std::string_view header_value);

std::optional<std::string> Base64Decode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

}  // namespace kdsim
