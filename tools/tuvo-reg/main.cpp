// tuvo-reg: the operator's view of the settings store.
//   tuvo-reg get KEY NAME
//   tuvo-reg set KEY NAME dword|string|binary VALUE
//   tuvo-reg del KEY [NAME]
//   tuvo-reg list KEY
// Exit status: 0 done, 1 no such key or value, 2 malformed store file,
// 64 bad usage, 65 refused as too large for the store, 74 I/O error.
// The store is found through TUVO_ROOT.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/store_text.h"
#include "tools/tuvo-reg/value_args.h"

namespace {

using tuvo::platform::RegistryCode;
using tuvo::platform::RegistryStatus;

// The same numbers stand in the text of kUsage and are chosen in Usage and Report, so a change
// here has to be made in that text too.
constexpr int kExitMissing = 1;
constexpr int kExitMalformed = 2;
constexpr int kExitUsage = 64;
constexpr int kExitTooLarge = 65;
constexpr int kExitIo = 74;

constexpr const char* kUsage =
    "usage: tuvo-reg get KEY NAME\n"
    "       tuvo-reg set KEY NAME dword|string|binary VALUE\n"
    "       tuvo-reg del KEY [NAME]\n"
    "       tuvo-reg list KEY\n"
    "KEY levels are separated by \\ or /; dword VALUE is decimal or 0x hex;\n"
    "binary VALUE is hex bytes such as 01,02,ff.\n"
    "The store is <TUVO_ROOT>/etc/opt/tuvo/registry, without TUVO_ROOT the machine's\n"
    "/etc/opt/tuvo/registry.\n"
    "Exit status: 0 done, 1 no such key or value, 2 malformed store file, 64 bad usage,\n"
    "65 too large for the store, 74 I/O error.\n";

// Returns the exit status so that a caller can end with it in one statement. An empty problem, as
// when the tool is run without arguments, prints the usage text alone.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "tuvo-reg: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// What the operator typed, as it may appear in a message.
std::string Echo(std::string_view text) { return tuvo::platform::MessageText(text, 40); }

// Maps a store status to the exit status of the process. Messages go to stderr, so stdout carries
// only values and listings.
int Report(const RegistryStatus& status) {
  if (status.ok()) return 0;
  std::fprintf(stderr, "tuvo-reg: %s\n", status.message.c_str());
  switch (status.code) {
    case RegistryCode::kNoSuchKey:
    case RegistryCode::kNoSuchValue: return kExitMissing;
    case RegistryCode::kMalformed: return kExitMalformed;
    // Ends with 64 like a bad command line, but prints only the status message, without the usage
    // text.
    case RegistryCode::kInvalidArgument:
    case RegistryCode::kWrongType: return kExitUsage;
    case RegistryCode::kTooLarge: return kExitTooLarge;
    case RegistryCode::kIoError:
    case RegistryCode::kOk: break;
  }
  // The switch has no default, so a code it does not list also ends here as 74.
  return kExitIo;
}

// The value is printed only when the read succeeded; after a failure stdout stays empty and Report
// gives the reason.
int Get(std::string_view key, std::string_view name) {
  tuvo::platform::RegistryValue value;
  const RegistryStatus status = tuvo::platform::ReadValue(key, name, value);
  if (status.ok()) std::printf("%s\n", tuvo::tools::FormatForGet(value.data).c_str());
  return Report(status);
}

// The type word selects the parser and the store call. Text is parsed before the store is called,
// so "dword 12x" ends with 64 and writes nothing, while "dword 0x10" stores 16.
int Set(std::string_view key, std::string_view name, std::string_view type, std::string_view text) {
  if (type == "dword") {
    const auto number = tuvo::tools::ParseDwordArg(text);
    if (!number) return Usage("not a 32-bit number: " + Echo(text));
    return Report(tuvo::platform::SetDword(key, name, *number));
  }
  if (type == "string") return Report(tuvo::platform::SetString(key, name, text));
  if (type == "binary") {
    const auto bytes = tuvo::tools::ParseBinaryArg(text);
    if (!bytes) return Usage("not hex bytes: " + Echo(text));
    return Report(tuvo::platform::SetBinary(key, name, *bytes));
  }
  return Usage("unknown type: " + Echo(type));
}

// Reads both the values and the subkeys before printing, so a failure of the second read cannot
// leave half a listing on stdout. Subkeys follow the values, in brackets.
int List(std::string_view key) {
  std::vector<tuvo::platform::RegistryValue> values;
  const RegistryStatus status = tuvo::platform::ListValues(key, values);
  if (!status.ok()) return Report(status);
  std::vector<std::string> subkeys;
  const RegistryStatus subkeyStatus = tuvo::platform::ListSubkeys(key, subkeys);
  if (!subkeyStatus.ok()) return Report(subkeyStatus);
  for (const auto& value : values) std::printf("%s\n", tuvo::platform::FormatValueLine(value).c_str());
  for (const auto& subkey : subkeys) std::printf("[%s]\n", tuvo::platform::EscapeText(subkey).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The views point into argv, which lasts as long as the process, so nothing is copied.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("");
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string_view command = args[0];
  // Sizes count the command word itself: "get KEY NAME" makes 3.
  if (command == "get" && args.size() == 3) return Get(args[1], args[2]);
  if (command == "set" && args.size() == 5) return Set(args[1], args[2], args[3], args[4]);
  // The argument count alone decides between deleting a key and deleting one value, so a forgotten
  // NAME turns the request into a DeleteKey.
  if (command == "del" && args.size() == 2) return Report(tuvo::platform::DeleteKey(args[1]));
  if (command == "del" && args.size() == 3) return Report(tuvo::platform::DeleteValue(args[1], args[2]));
  if (command == "list" && args.size() == 2) return List(args[1]);
  // Reached when no form above matched. A known command that gets here can only have the wrong
  // number of arguments.
  if (command != "get" && command != "set" && command != "del" && command != "list") {
    return Usage("unknown command " + Echo(command));
  }
  return Usage("wrong number of arguments for " + std::string(command));
}
