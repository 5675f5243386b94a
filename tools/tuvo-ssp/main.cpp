// tuvo-ssp: the SSP tool.
//   tuvo-ssp decode [--dialect framing|tcp-ssp|codec] [FILE]
//     prints every message found in a byte stream (FILE, or standard input)
//     as the chosen reader sees it (default tcp-ssp, the reference reading);
//     faults are printed with their byte offset. Exit status: 0 when the
//     stream ends between messages, 1 when it ends inside one, 2 on a usage
//     or read error.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "framework/session/tuvo_framework_program.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "tools/tuvo-ssp/decode_printer.h"

namespace {

using namespace tuvo;

int Usage() {
  std::cerr << "usage: tuvo-ssp decode [--dialect framing|tcp-ssp|codec] [FILE]\n";
  return 2;
}

int Decode(const std::vector<std::string>& args) {
  SspDialect dialect = SspTcpSspDialect();
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dialect" && i + 1 < args.size()) {
      const std::string& name = args[++i];
      if (name == "framing") {
        dialect = SspFramingDialect();
      } else if (name == "tcp-ssp") {
        dialect = SspTcpSspDialect();
      } else if (name == "codec") {
        dialect = SspCodecDialect();
      } else {
        return Usage();
      }
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return Usage();
    }
  }
  std::ifstream opened;
  if (!file.empty()) {
    opened.open(file, std::ios::binary);
    if (!opened) {
      std::cerr << "tuvo-ssp: cannot read " << file << "\n";
      return 2;
    }
  }
  std::istream& in = file.empty() ? std::cin : opened;

  SspReader reader(dialect);
  tools::DecodePrinter printer(std::cout);
  std::vector<char> chunk(65536);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got > 0) reader.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), got, printer);
  }
  if (in.bad()) {
    std::cerr << "tuvo-ssp: read error\n";
    return 2;
  }
  std::cout << printer.Messages() << " messages, " << reader.Offset() << " bytes\n";
  if (reader.InMessage()) {
    std::cout << "error at offset " << reader.Offset() << ": the stream ends inside a message\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "decode") return Usage();
  args.erase(args.begin());
  TuvoFrameworkProgram program;
  return Decode(args);
}
