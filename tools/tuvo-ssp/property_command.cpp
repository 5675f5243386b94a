/*
 * Carries out one get, set, getall or save against a service and prints the outcome on standard
 * output. The arguments are parsed into a PropertyOptions, and a value to set is checked against
 * its type before a client is made. The client is then aimed either at a given host and port or at
 * a service that was first found by name. Once StartProperty has been tried, Exit is called
 * whether or not it succeeded, and the action's outcome becomes the exit status.
 */
#include "tools/tuvo-ssp/property_command.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "framework/values/tree/util_values_io.h"
#include "tools/tuvo-ssp/client_options.h"

namespace tuvo::tools {
namespace {

// Filled by ParseProperty and read by the functions below. An empty address is what makes
// RunProperty look the service up by name, and port counts only when an address is set.
struct PropertyOptions {
  std::string service;  // without the instance
  int32_t instance = 0;
  std::string address;  // --address: no look-up
  int32_t port = -1;
  int32_t waitMs = -1;  // -1: the client's command time-out
  std::string action;   // get, set, getall, save
  std::string path;
  std::string value;
  std::string type = "string";
};

// The whole text must be a decimal number from -1 to 600000: "12x" fails because strtol stops at
// the x. Empty text needs its own test, since strtol then leaves end on the terminator as if all
// had been read. Too large a number is clamped by strtol and so falls outside the range. Callers
// narrow the range further where -1 makes no sense.
std::optional<int32_t> PropertyNumber(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < -1 || value > 600000) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Returns the error text, or nullopt on success; after an error the options may be partly filled.
// Options may stand anywhere, because the other words are collected first and given their meaning
// by position afterwards.
std::optional<std::string> ParseProperty(const std::vector<std::string>& args, PropertyOptions& o) {
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that comes last, without its value, fails this test and ends up reported as
    // unknown.
    if (args[i] == "--wait" && i + 1 < args.size()) {
      const std::optional<int32_t> ms = PropertyNumber(args[++i]);
      if (!ms) return "bad --wait";
      o.waitMs = *ms;
    } else if (args[i] == "--address" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      // The last colon splits host from port, so a host with colons of its own stays whole:
      // "::1:8080" gives "::1" and 8080.
      const size_t colon = text.rfind(':');
      const std::optional<int32_t> port =
          colon == std::string::npos ? std::nullopt : PropertyNumber(text.substr(colon + 1));
      if (!port || *port <= 0 || *port > 65535) return "bad --address (HOST:PORT)";
      o.address = text.substr(0, colon);
      o.port = *port;
    } else if (args[i].starts_with("--")) {
      // Two dashes mark an option, so a value such as -5 still passes as an ordinary word.
      return "unknown option " + args[i];
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.size() < 2) return "SERVICE and an action are needed";
  const std::string& target = words[0];
  // "cam[2]" gives service "cam" and instance 2. Without a bracket, substr takes the whole word
  // and the instance stays 0.
  const size_t open = target.find('[');
  o.service = target.substr(0, open);
  if (open != std::string::npos) {
    const size_t close = target.find(']', open);
    const std::optional<int32_t> instance =
        close == std::string::npos ? std::nullopt : PropertyNumber(target.substr(open + 1, close - open - 1));
    // PropertyNumber lets -1 through for --wait, so a negative instance has to be refused here.
    if (!instance || *instance < 0) return "bad instance in " + target;
    o.instance = *instance;
  }
  // Catches a target such as "[3]", which has an instance but no name before it.
  if (o.service.empty()) return "empty service name";
  o.action = words[1];
  // Counts the words after the action; together with the action's name it decides which form is
  // accepted, so "get" with two paths is an error.
  const size_t rest = words.size() - 2;
  if (o.action == "get" && rest == 1) {
    o.path = words[2];
  } else if (o.action == "set" && (rest == 2 || rest == 3)) {
    o.path = words[2];
    o.value = words[3];
    if (rest == 3) o.type = words[4];
    if (o.type != "string" && o.type != "long" && o.type != "bool" && o.type != "float") return "bad type " + o.type;
  } else if ((o.action == "getall" || o.action == "save") && rest == 0) {
  } else {
    return "unknown action or wrong arguments: " + o.action;
  }
  return std::nullopt;
}

// Whether the text is a whole value of the type (a long is digits with an
// optional sign, a float any number, a bool true/false/1/0).
bool Fits(const PropertyOptions& o) {
  const std::string& v = o.value;
  if (o.type == "long") {
    // Wider than the 32 bits allowed, so that 3000000000 is still read correctly and then refused
    // by the range test.
    long long number = 0;
    const char* end = v.data() + v.size();
    // from_chars does not accept a leading plus sign, so it is stepped over first.
    const auto [at, error] = std::from_chars(v.data() + (v.starts_with('+') ? 1 : 0), end, number);
    return !v.empty() && error == std::errc() && at == end && number >= INT32_MIN && number <= INT32_MAX;
  }
  if (o.type == "float") {
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    return !v.empty() && *end == '\0';
  }
  if (o.type == "bool") return v == "true" || v == "false" || v == "1" || v == "0";
  return true;
}

// Lets the text value convert itself, then wraps the result in a value of the wanted type. Fits
// must have accepted the text beforehand, as RunProperty ensures for set.
UtilTypedValue Typed(const PropertyOptions& o) {
  const UtilTypedValue text(o.value.c_str(), 0, kMakeOwning);
  if (o.type == "long") return UtilTypedValue(text.GetLong(), 0, kMakeOwning);
  if (o.type == "bool") return UtilTypedValue(text.GetBool(), 0, kMakeOwning);
  if (o.type == "float") return UtilTypedValue(text.GetFloat(), 0, kMakeOwning);
  return text;
}

// Gives the word printed before a value by get, so a long 5 appears as "long 5". Other types give
// an empty name, and their line starts with the space.
const char* TypeName(const UtilTypedValue& value) {
  switch (value.GetType()) {
    case kTypeLong: return "long";
    case kTypeBool: return "bool";
    case kTypeFloat: return "float";
    case kTypeString: return "string";
    default: return "";
  }
}

}  // namespace

int RunProperty(const std::vector<std::string>& args) {
  PropertyOptions o;
  if (const std::optional<std::string> error = ParseProperty(args, o)) return Fail(kExitUsage, *error);
  if (o.action == "set" && !Fits(o)) {
    // Refused here: sent, it would be stored as 0.
    std::cout << "ERROR.SET" << std::endl;
    return Fail(kExitUsage, "\"" + o.value + "\" is not a " + o.type);
  }
  // The instance is always written out, so "cam" becomes "cam[0]".
  const std::string node = o.service + "[" + std::to_string(o.instance) + "]";
  // The login comes from the environment, never from the command line
  // (which other users of the machine can read).
  const char* loginName = std::getenv("TUVO_LOGIN_NAME");
  // getenv gives null for an unset variable; the lines below turn that into an empty string.
  const char* loginPassword = std::getenv("TUVO_LOGIN_PASSWORD");
  const BaseString login(loginName != nullptr ? loginName : "");
  const BaseString password(loginPassword != nullptr ? loginPassword : "");
  TuvoClientSessionProperty client(0, 0, kMakeShared);
  // With -1 the client keeps its own time-out, so "--wait -1" is the same as leaving the option
  // out.
  if (o.waitMs >= 0) client.SetTimeout(o.waitMs);
  if (!o.address.empty()) {
    client.SetTargetAddress(BaseString(o.address), o.port, BaseString(node), login, password, 300, -1);
  } else {
    // An unknown name fails at once instead of being looked up again forever.
    int32_t port = -1;
    // The look-up only tests that the service exists: the address and port found are not passed
    // on, and SetTargetNode below gets the name again.
    const BaseString address =
        TuvoClientSessionManager(0).getIpAndPort(BaseString(o.service), o.instance, BaseString(node), port);
    if (!address.HasImplementation() || address.Str().empty()) {
      std::cout << "SERVICE NOT FOUND" << std::endl;
      return Fail(kExitNoService, "service " + node + " not found in the service list");
    }
    client.SetTargetNode(BaseString(o.service), o.instance, BaseString(node), login, password, 300, -1);
  }
  // Set and save change the service's state, so they ask for a session that is not read-only.
  const bool readOnly = o.action == "get" || o.action == "getall";
  if (!client.StartProperty(false, readOnly, o.waitMs)) {
    std::cout << "START ERROR" << std::endl;
    client.Exit();
    return Fail(kExitNoService, "no property session with " + node);
  }
  int result = kExitOk;
  if (o.action == "get") {
    const UtilTypedValue value = client.GetValue(PathText(o.path));
    if (value.IsValid()) {
      std::cout << TypeName(value) << " " << value.GetString().Str() << std::endl;
    } else {
      std::cout << "ERROR.GET" << std::endl;
      result = kExitErrorAnswer;
    }
  } else if (o.action == "set") {
    const bool ok = client.SetValue(PathText(o.path), Typed(o));
    std::cout << (ok ? "OK.SET" : "ERROR.SET") << std::endl;
    result = ok ? kExitOk : kExitErrorAnswer;
  } else if (o.action == "save") {
    const bool ok = client.SaveProperty();
    std::cout << (ok ? "OK.SAVE" : "ERROR.SAVE") << std::endl;
    result = ok ? kExitOk : kExitErrorAnswer;
  } else {
    // The tree is tested before it is written as XML, so SaveMemory never gets one without an
    // implementation. Either failure gives the same error answer.
    UtilValues tree = client.GetAllProperty();
    std::string xml;
    if (tree.HasImplementation() && UtilValuesIO(0, 0, kMakeOwning).SaveMemory(tree, xml, true)) {
      std::cout << xml << std::flush;
    } else {
      std::cout << "ERROR.GETALL" << std::endl;
      result = kExitErrorAnswer;
    }
  }
  client.Exit();
  return result;
}

}  // namespace tuvo::tools
