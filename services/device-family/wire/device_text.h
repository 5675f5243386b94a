#pragma once
// Text helpers of the device requests and replies: Basic credentials, the
// escaping of query values, device paths built from name/value pairs, and
// the searches the reply handling uses.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvo {

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
std::string EncodeBase64(std::string_view bytes);
// The Authorization value after "Basic ": Base64 of user, ":" and password.
std::string BasicCredentials(std::string_view user, std::string_view password);

// A query value percent-encoded once: letters, digits, "*", "-", "." and
// "_" stay, every other byte becomes "%XX" (upper-case hex). Control bytes
// (below 0x20 and 0x7F) cannot be sent in a value: nullopt.
std::optional<std::string> EscapeQueryValue(std::string_view value);

// True when a device path can go into a request line as it is: printable
// ASCII without spaces. Paths built by DevicePath always pass.
bool IsSendablePath(std::string_view path);

// A device path such as "param?camera.motion.pan=12.00&camera.motion.tilt=3.00":
// the resource, then name/value pairs, each value escaped once. Names are
// the device's own words and are checked, not escaped.
class DevicePath {
 public:
  explicit DevicePath(std::string resource) : path_(std::move(resource)) {}
  // A name without value ("param?system.model").
  DevicePath& Name(std::string_view name);
  DevicePath& Add(std::string_view name, std::string_view value);
  // nullopt when a name or value could not be sent safely.
  std::optional<std::string> Build() const;

 private:
  std::string path_;
  bool first_ = true;
  bool bad_ = false;
};

// The text after the first `pattern` in `text`, up to the first
// `terminator` after it or the end; empty without `pattern`.
std::string GetValueAfter(std::string_view text, std::string_view pattern, std::string_view terminator);

// A device's answer text as an SSP parameter can carry it: every run of
// line ends and other control bytes becomes one space (a multi-line answer
// reads as one line), a double quote becomes a single one, 0xFF goes, and
// the ends are trimmed.
std::string QuotableDeviceText(std::string_view text);

// Position of `needle` in `text` compared without regard to ASCII case.
std::string_view::size_type FindNoCase(std::string_view text, std::string_view needle);

}  // namespace tuvo
