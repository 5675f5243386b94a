/*
 * Turns the words after "control" or "stream" into a ClientOptions and a received message into one
 * line of text. ParseClientOptions sorts the words into options and positional words in one pass,
 * then reads service, node, command and name=value pairs from the positional ones, so options may
 * stand anywhere. It returns an error text at the first bad word, and by then the options may be
 * partly filled. ParameterTree makes the pairs into the values tree to send, and MessageLine goes
 * the other way, from a message's tree back to name=value text.
 */
#include "tools/tuvo-ssp/client_options.h"

#include <charconv>
#include <iostream>

#include "framework/session/client/tuvo_client_session.h"
#include "tools/tuvo-ssp/decode_printer.h"

namespace tuvo::tools {

int Fail(int code, const std::string& text) {
  std::cerr << "tuvo-ssp: " << text << "\n";
  return code;
}

namespace {

// The whole text must be a number of T's type. from_chars stops at the first foreign character, so
// "12x" fails on at != end; an empty or overflowing text fails on error, and value then keeps what
// it had.
template <class T>
bool Number(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

// Control: 1 framing, 3 TCP-SSP; stream: 1 framing, 5 TCP-SSP.
int32_t TransportType(const std::string& name, bool control) {
  // The result is never 0, because 0 in ClientOptions::transport means that the session's own
  // setting decides.
  if (name == "framing") return 1;
  if (name == "tcp-ssp") return control ? 3 : 5;
  return -1;
}

}  // namespace

std::optional<std::string> ParseClientOptions(const std::vector<std::string>& args, bool control,
                                              ClientOptions& options) {
  // Set before the loop so that --interface can still replace it. Control has no default and is
  // refused further down when the name is empty.
  if (!control) options.interfaceName = "stream.video.jpeg";
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // Steps i onto the option's value, so call it once per option and only after hasValue. arg
    // stays bound to the option's name.
    auto value = [&]() -> const std::string& { return args[++i]; };
    if (arg == "--interface" && hasValue) {
      options.interfaceName = value();
    } else if (arg == "--address" && hasValue) {
      const std::string& text = value();
      // The last colon splits host from port, so a host that itself contains colons keeps them:
      // "[::1]:80" gives "[::1]" and 80.
      const size_t colon = text.rfind(':');
      if (colon == std::string::npos || colon == 0 || !Number(text.substr(colon + 1), options.port) ||
          options.port <= 0 || options.port > 65535) {
        return "--address needs HOST:PORT";
      }
      options.address = text.substr(0, colon);
    } else if (arg == "--transport" && hasValue) {
      options.transport = TransportType(value(), control);
      if (options.transport < 0) return "--transport is framing or tcp-ssp";
    } else if (arg == "--wait" && hasValue && control) {
      if (!Number(value(), options.waitMs)) return "--wait needs a number of milliseconds";
    } else if (arg == "--hold" && hasValue && control) {
      if (!Number(value(), options.holdS) || options.holdS < 0 || options.holdS > 86400) {
        return "--hold needs a number of seconds (0..86400)";
      }
    } else if (arg == "--rate" && hasValue && !control) {
      if (!Number(value(), options.rate) || options.rate == 0) return "--rate needs a non-zero number";
    } else if (arg == "--count" && hasValue && !control) {
      if (!Number(value(), options.count) || options.count < 0) return "--count needs a number";
    } else if (arg == "--out" && hasValue && !control) {
      options.out = value();
    } else if (arg == "--timeout" && hasValue && !control) {
      if (!Number(value(), options.timeoutMs) || options.timeoutMs < 0) {
        return "--timeout needs a number of milliseconds";
      }
    } else if (arg.starts_with("--")) {
      return "unknown option " + arg;
    } else {
      positional.push_back(arg);
    }
  }
  // Control needs SERVICE NODE COMMAND, stream only SERVICE NODE. Words beyond these are
  // parameters: in "demo 0 get name=5" the fourth word becomes name and 5.
  const size_t fixed = control ? 3 : 2;
  if (positional.size() < fixed) return "wrong number of arguments";
  SplitClientTarget(positional[0], options.service, options.group);
  if (options.service.empty()) return "no service name";
  options.node = positional[1];
  if (control) {
    if (options.interfaceName.empty()) return "--interface NAME is needed (the control interface, e.g. control.demo)";
    options.command = positional[2];
    // toupper is undefined for negative values, which a plain char above 0x7F can have, hence the
    // cast to unsigned char first.
    for (char& c : options.command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (options.command != "START" && options.command != "GET" && options.command != "SET" &&
        options.command != "EXECUTE") {
      return "COMMAND is START, GET, SET or EXECUTE";
    }
  }
  for (size_t i = fixed; i < positional.size(); ++i) {
    // Split at the first equals sign: "a=b=c" gives a and "b=c", "a=" gives an empty value, and
    // "=b" is refused for want of a name.
    const size_t equals = positional[i].find('=');
    if (equals == std::string::npos || equals == 0) return "parameters are name=value";
    options.parameters.emplace_back(positional[i].substr(0, equals), positional[i].substr(equals + 1));
  }
  return std::nullopt;
}

UtilValues ParameterTree(const std::vector<std::pair<std::string, std::string>>& parameters) {
  UtilValues tree(0, kValuesTree, kMakeShared);
  for (const auto& [name, value] : parameters) {
    tree.PutValue("/" + name, UtilTypedValue(value.c_str(), 0, kMakeOwning));
  }
  return tree;
}

std::string MessageLine(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  auto text = [&values](const char* path) {
    bool ok = true;
    const char* found = values.GetStringPtr(path, ok);
    return ok && found != nullptr ? std::string(found) : std::string();
  };
  std::string line = text("/command") + " " + text("/interface");
  // Walks the leaves until a negative id ends the walk. Only leaves under "/param/" are shown, and
  // substr(7) cuts that prefix, so "/param/time" prints as time="...".
  for (int32_t id = values.GetNextLeafId(0); id >= 0; id = values.GetNextLeafId(id)) {
    const std::string path = values.GetFullPathName(id).Str();
    if (path.rfind("/param/", 0) != 0) continue;
    const UtilTypedValue value = values.GetValue(id);
    line += " " + path.substr(7) + "=" + Quoted(value.GetString().Str());
  }
  return line;
}

}  // namespace tuvo::tools
