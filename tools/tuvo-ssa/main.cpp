// tuvo-ssa dump FILE   prints the header, the index and each frame's header text
// tuvo-ssa check FILE  validates every rule of the format; on the first broken
//                      one prints it with its byte offset and exits 1
// Exit codes: 0 fine, 1 the file breaks a rule, 2 usage or the file cannot be read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "services/rec-format/ssa_file.h"
#include "services/rec-format/ssa_time.h"

namespace {

using namespace tuvo::rec;

constexpr const char* kUsage =
    "usage: tuvo-ssa dump FILE | tuvo-ssa check FILE\n"
    "dump   prints the header, the index and each frame's header text of a\n"
    "       recording file (.ssa)\n"
    "check  checks every rule of the format; the first broken one is printed\n"
    "       with its byte offset\n"
    "Exit status: 0 fine, 1 the file breaks a rule, 2 usage error or the file\n"
    "cannot be read.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Bytes shown as text; anything outside printable ASCII as \xNN.
std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// The span start the file's name gives, when it is a time text.
std::optional<int64_t> SpanOfName(const std::string& path) {
  const std::filesystem::path p(path);
  int64_t ms = 0;
  if (p.extension() == ".ssa" && ParseTimeText(p.stem().string(), ms)) return ms;
  return std::nullopt;
}

int Dump(const std::string& path, const std::string& file) {
  SsaHeader header;
  if (auto problem = ParseSsaHeader(file, header)) {
    std::printf("%s: %s at offset %lld\n", path.c_str(), problem->what.c_str(),
                static_cast<long long>(problem->offset));
    return 1;
  }
  std::printf("version %s\ndataNum %lld\ndataStartAddress %lld\nfirstDataTime %s\nlastDataTime %s\n",
              Printable(header.version).c_str(), static_cast<long long>(header.dataNum),
              static_cast<long long>(header.dataStart), Printable(header.firstTime).c_str(),
              Printable(header.lastTime).c_str());
  std::vector<SsaRecord> records;
  if (auto problem = ParseSsaIndex(file, header, records)) {
    std::printf("index: %s at offset %lld\n", problem->what.c_str(), static_cast<long long>(problem->offset));
    return 1;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const SsaRecord& r = records[i];
    std::printf("%zu %s %s size %lld offset %lld\n", i, Printable(r.node).c_str(), Printable(r.time).c_str(),
                static_cast<long long>(r.size), static_cast<long long>(r.offset));
    const std::string_view frame = SsaFrame(file, header, r);
    if (frame.empty()) {
      std::printf("  (frame outside the file)\n");
    } else {
      std::printf("  %s\n", Printable(SsaFrameHeaderText(frame.substr(0, 65536))).c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) return Usage();
  const std::string command = argv[1];
  const std::string path = argv[2];
  if (command != "dump" && command != "check") return Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tuvo-ssa: cannot read %s\n", path.c_str());
    return 2;
  }
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (command == "dump") return Dump(path, file);
  if (auto problem = CheckSsaFile(file, SpanOfName(path))) {
    std::printf("%s: %s at offset %lld\n", path.c_str(), problem->what.c_str(),
                static_cast<long long>(problem->offset));
    return 1;
  }
  std::printf("%s: ok\n", path.c_str());
  return 0;
}
