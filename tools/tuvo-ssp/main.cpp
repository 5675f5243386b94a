// tuvo-ssp: the SSP tool of operators and tests (the usage text below).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "framework/base/object/util_factory_setups.h"
#include "framework/session/setup/tuvo_network_setup.h"
#include "framework/session/tuvo_framework_program.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "tools/tuvo-ssp/client_commands.h"
#include "tools/tuvo-ssp/decode_printer.h"
#include "tools/tuvo-ssp/play_command.h"
#include "tools/tuvo-ssp/property_command.h"

namespace {

using namespace tuvo;

// The literals join into one text. The play command keeps its own usage in kPlayUsage, and both
// places that print this text print that one after it.
constexpr const char* kUsage =
    "usage: tuvo-ssp decode [--dialect framing|tcp-ssp|codec] [FILE]\n"
    "       tuvo-ssp control --interface NAME [--wait MS] [--hold S] [--address HOST:PORT]\n"
    "                        [--transport framing|tcp-ssp]\n"
    "                        SERVICE NODE START|GET|SET|EXECUTE [name=value ...]\n"
    "       tuvo-ssp stream [--interface NAME] [--rate R] [--count N] [--out DIR] [--timeout MS]\n"
    "                       [--address HOST:PORT] [--transport framing|tcp-ssp] SERVICE NODE\n"
    "                       [name=value ...]\n"
    "       tuvo-ssp property [--wait MS] [--address HOST:PORT] SERVICE\n"
    "                         get PATH | set PATH VALUE [long|string|bool|float] | getall | save\n"
    "\n"
    "decode   prints every message of a byte stream (FILE, or standard input) as the\n"
    "         chosen reader sees it (default tcp-ssp); faults with their byte offset.\n"
    "         Exit status 0 when the stream ends between messages, 1 inside one.\n"
    "control  starts the control interface NAME on NODE of SERVICE (\"name\" or\n"
    "         \"name[group]\", looked up in the service list unless --address is\n"
    "         given), sends the command with the parameters and prints the answer:\n"
    "         \"OK.GET value=...\", \"OK.SET\", \"ERROR.SET\", \"OK.START id=N\".\n"
    "         GET name=N reads one value; SET name=N value=V writes one;\n"
    "         EXECUTE command=C runs C with the other parameters. REPORT, DATA\n"
    "         and answers nobody waited for are printed as they come.\n"
    "         --wait MS: the longest wait for each answer (0: do not wait;\n"
    "         default: the session's command time-out, 4000 ms).\n"
    "         --hold S: keep the session S seconds after a successful answer\n"
    "         (a request that lasts as long as its session, such as recStart);\n"
    "         when the service comes back from a restart, the command is sent\n"
    "         again; SIGINT or SIGTERM ends the hold early.\n"
    "stream   starts a stream (default stream.video.jpeg) at R frames per second,\n"
    "         with the parameters in every START,\n"
    "         and saves each DATA payload as DIR/000001.jpg, 000002.jpg, ...\n"
    "         (.bin for other streams), one line per payload on standard output,\n"
    "         until N payloads are saved (--count 0 or none: until SIGINT or\n"
    "         SIGTERM) or --timeout MS passes. A service lost after the first\n"
    "         payload is reconnected (its reports go to standard error).\n"
    "property opens a property session with SERVICE (\"name\" or \"name[instance]\")\n"
    "         and reads one value (\"TYPE VALUE\"), writes one (\"OK.SET\"), prints\n"
    "         the whole configuration as XML, or saves it in the service.\n"
    "         Changes need the system password in TUVO_LOGIN_PASSWORD (with\n"
    "         TUVO_LOGIN_NAME) unless none is configured and the service runs\n"
    "         on this machine.\n"
    "\n"
    "--transport chooses the client session's transport (default: the setting\n"
    "\"TuvoClientSessionControl.transportSocketType\" or\n"
    "\"TuvoClientSessionStream.transportSocketType\").\n"
    "Exit status: 0 done, 1 the service answered ERROR, 2 usage error, 3 the\n"
    "service was not found or did not answer (\"SERVICE NOT FOUND\",\n"
    "\"START ERROR\", no answer within the wait).\n";

// Goes to the error output so that it does not mix with decoded text in a pipe, while --help
// writes the same text to standard output and ends with 0. Callers return the 2 directly as the
// exit status.
int Usage() {
  std::cerr << kUsage << "\n" << tools::kPlayUsage;
  return 2;
}

// Reads the options, then feeds the file or standard input to one SspReader, which reports to a
// DecodePrinter on standard output. The status is 2 for bad usage or a read failure, 1 when the
// input ends inside a message, otherwise 0; faults reported through the printer do not change it.
int Decode(const std::vector<std::string>& args) {
  SspDialect dialect = SspTcpSspDialect();
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    // A --dialect with nothing after it does not match here and ends in the usage text through the
    // last branch. When the option is repeated, the last one counts.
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
      // Only one file name is taken; a second word finds file filled and leads to the usage text.
      file = args[i];
    } else {
      return Usage();
    }
  }
  std::ifstream opened;
  if (!file.empty()) {
    // Binary, so that the reader gets the bytes unchanged and its offsets match positions in the
    // file.
    opened.open(file, std::ios::binary);
    if (!opened) {
      std::cerr << "tuvo-ssp: cannot read " << file << "\n";
      return 2;
    }
  }
  SspReader reader(dialect);
  tools::DecodePrinter printer(std::cout);
  // The chunk size does not limit a message: the same reader takes all chunks in order, so a
  // message may begin in one and end in the next.
  std::vector<char> chunk(65536);
  if (file.empty()) {
    // Standard input as it comes, each message printed at once: a reader
    // on a pipe gets its answer without closing the pipe first.
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      // A signal handler may interrupt the read before any data came. That is no error, so the
      // read is tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        std::cerr << "tuvo-ssp: read error\n";
        return 2;
      }
      if (got == 0) break;
      reader.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<size_t>(got), printer);
      std::cout.flush();
    }
  } else {
    while (opened) {
      opened.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      // The last, short read sets the stream's fail state but still delivers bytes, so they are
      // fed before the loop tests the stream again. A file of 100000 bytes gives 65536, then
      // 34464, and the loop ends.
      const auto got = static_cast<size_t>(opened.gcount());
      if (got > 0) reader.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), got, printer);
    }
    // Only bad() tells a real read error here, since reaching the end of the file also leaves the
    // stream in a failed state.
    if (opened.bad()) {
      std::cerr << "tuvo-ssp: read error\n";
      return 2;
    }
  }
  std::cout << printer.Messages() << " messages, " << reader.Offset() << " bytes\n";
  // Tested only after all input is fed, because a message still open between two chunks is normal.
  if (reader.InMessage()) {
    std::cout << "error at offset " << reader.Offset() << ": the stream ends inside a message\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage << "\n" << tools::kPlayUsage;
    return 0;
  }
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "decode") {
    // Decode works without the network layer, so the program is neither given one nor started. The
    // signals are not blocked on this path either, so SIGINT can still end a read that waits on a
    // pipe.
    TuvoFrameworkProgram program;
    return Decode(args);
  }
  // Refuses unknown commands before signals are blocked and the framework starts. The last line of
  // main relies on this test: what is not property, play or control there must be stream.
  if (command != "control" && command != "stream" && command != "property" && command != "play") return Usage();
  // Blocked before any thread exists: only the stream command's wait takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so a stop signal stays pending for
  // the process until a sigtimedwait takes it, as the one in RunPlay does. Blocked any later, a
  // thread already running could receive it and end the process without an orderly stop.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  TuvoFrameworkProgram program;
  // Added before Start, because the client commands need a program with the network layer built.
  createFactorySetups().AddLayer(std::make_shared<TuvoNetworkSetup>());
  program.Start(nullptr, nullptr);
  // program is a local of main, so it outlives the command and is destroyed only after the command
  // has returned its status.
  if (command == "property") return tools::RunProperty(args);
  if (command == "play") return tools::RunPlay(args);
  return command == "control" ? tools::RunControl(args) : tools::RunStream(args);
}
