/*
 * Plays recorded nodes through a sequencer of a playback service and saves what arrives as files.
 * RunPlay parses the words, starts the control session, and starts one stream per node with the
 * sequencer's id, so that one play, seek or step command drives them all. Each stream hands its
 * messages to its StreamClient, which passes DATA on to the one PlaySaver; RunPlay meanwhile polls
 * the saver's count. The saver's mutex guards what the deliveries and RunPlay share. The saver and
 * the clients must outlive the streams.
 */
#include "tools/tuvo-ssp/play_command.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>

#include "platform/clock/clock.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "platform/files/file_system.h"
#include "platform/sync/annotated_mutex.h"
#include "tools/tuvo-ssp/client_options.h"

namespace tuvo::tools {

const char* const kPlayUsage =
    "       tuvo-ssp play [--address HOST:PORT] [--speed S] [--direction forward|backward]\n"
    "                     [--rate R] [--count N | --steps N] [--out DIR] [--timeout MS]\n"
    "                     SERVICE TIME NODE [NODE ...]\n"
    "play     opens a sequencer of the playback service SERVICE (\"tuvo.play\" or\n"
    "         \"tuvo.play[1]\"), attaches a stream to each recorded NODE (as in the\n"
    "         recording's index, e.g. tuvo.com.kd-109[0]/unit[1]/ch[1]; an audio\n"
    "         node holds \"audio\") and plays from TIME (17 digits) at speed S\n"
    "         (-8..8, default 1), saving each picture as DIR/K-TIME.jpg (K the\n"
    "         node's place on the command line, TIME the recorded time; .g711 for\n"
    "         sound) until N files are saved (default 25); fewer by the time\n"
    "         --timeout MS (default 60000) has passed end it with exit code 3.\n"
    "         --steps N seeks to TIME and steps N times instead: the recorded\n"
    "         pictures one after another (N + 1 files per node). R: pictures per\n"
    "         second asked for each video stream (default 30).\n";

namespace {

// The longest wait for one operation of the control session: its start, the id, and each command
// or status request.
constexpr int32_t kWaitMs = 4000;
// The pause between two looks at the saver or the status, and so roughly how late a finished file,
// a signal or the time-out is noticed.
constexpr int kPlayPollMs = 50;
// How long a picture may take after its move ended before the move is sent again.
constexpr int64_t kMoveSettleMs = 1000;

// The defaults stand for options not given. An empty address means that the service is looked up
// by name and group.
struct PlayOptions {
  std::string service;
  int32_t group = 0;
  std::string address;
  int32_t port = -1;
  std::string time;
  std::vector<std::string> nodes;
  int32_t speed = 1;
  std::string direction = "forward";
  int32_t rate = 30;
  int64_t count = 25;
  // Negative selects playing up to count files. Zero or more selects seek and step, where 0 is the
  // seek alone and count is not used.
  int64_t steps = -1;
  std::string out = ".";
  int64_t timeoutMs = 60000;
};

int PlayFail(int code, const std::string& text) {
  std::cerr << "tuvo-ssp: play: " << text << "\n";
  return code;
}

// stoll throws on an empty or overflowing text, which the catch turns into false. It also stops
// quietly at the first foreign character: "25x" uses 2 of 3 characters and is refused, though
// value already holds 25.
bool PlayNumber(const std::string& text, int64_t& value) {
  try {
    size_t used = 0;
    value = std::stoll(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// Words not starting with "--" are collected and read after the loop, so options may stand between
// them. Returns an error text, or nothing when the options are complete.
std::optional<std::string> ParsePlay(const std::vector<std::string>& args, PlayOptions& options) {
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      words.push_back(arg);
      continue;
    }
    if (i + 1 >= args.size()) return arg + " needs a value";
    // The value is taken whatever it looks like, which is what lets "--speed -2" through.
    const std::string& value = args[++i];
    int64_t number = 0;
    if (arg == "--address") {
      const size_t colon = value.rfind(':');
      if (colon == std::string::npos || !PlayNumber(value.substr(colon + 1), number))
        return "--address HOST:PORT";
      options.address = value.substr(0, colon);
      options.port = static_cast<int32_t>(number);
    } else if (arg == "--direction" && (value == "forward" || value == "backward")) {
      options.direction = value;
    } else if (arg == "--out") {
      options.out = value;
    } else if (!PlayNumber(value, number)) {
      // This test stands between the text options and the numeric ones: whatever gets past it has
      // number filled for the branches below.
      return arg + " takes a number";
    } else if (arg == "--speed") {
      options.speed = static_cast<int32_t>(number);
    } else if (arg == "--rate") {
      options.rate = static_cast<int32_t>(number);
    } else if (arg == "--count") {
      options.count = number;
    } else if (arg == "--steps") {
      options.steps = number;
    } else if (arg == "--timeout") {
      options.timeoutMs = number;
    } else {
      return "unknown option " + arg;
    }
  }
  if (words.size() < 3) return "SERVICE TIME NODE are needed";
  const std::string& service = words[0];
  const size_t open = service.find('[');
  // For "tuvo.play[1]" the bracket is at 9 of 12 characters, so the name is the first 9 and the
  // number has 12 - 9 - 2 = 1 character. Without a bracket, open is npos, the whole word is the
  // name and the group stays 0. The test for the closing bracket comes first, because for a word
  // such as "a[" that length would wrap around.
  options.service = service.substr(0, open);
  int64_t group = 0;
  if (open != std::string::npos &&
      (!service.ends_with("]") || !PlayNumber(service.substr(open + 1, service.size() - open - 2), group))) {
    return "SERVICE is name or name[instance]";
  }
  options.group = static_cast<int32_t>(group);
  options.time = words[1];
  if (options.time.size() != 17 || options.time.find_first_not_of("0123456789") != std::string::npos) {
    return "TIME is 17 digits (YYYYMMDDhhmmssmmm)";
  }
  // The check for three words above guarantees at least one node here.
  options.nodes.assign(words.begin() + 2, words.end());
  return std::nullopt;
}

// Saves what one stream delivers; shared count over all streams.
class PlaySaver {
 public:
  PlaySaver(std::string folder, int64_t wanted) : folder_(std::move(folder)), wanted_(wanted) {}

  // Called for each DATA message of each stream. The lock is held over the write as well, so the
  // file, the count and the printed line of one delivery stay together when several streams
  // deliver at once.
  void Save(size_t place, bool audio, TuvoMessage& message) {
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* at = values.GetStringPtr("/param/time", ok);
    // The recorded time names the file; without one the name says "unknown", and a later such
    // payload of the same place writes to the same file.
    const std::string time = ok && at != nullptr ? at : "unknown";
    BaseMemoryBlock payload = message.GetData();
    MutexLock lock(mutex_);
    if (payload.GetDataSize() <= 0) {
      // A NO DATA message: nothing recorded here.
      std::cout << place << " " << MessageLine(message) << std::endl;
      return;
    }
    // Pictures beyond the total are dropped, so saved_ never passes wanted_. The total is shared:
    // of 25 files for two nodes, one node may supply more than the other.
    if (saved_ >= wanted_) return;
    const std::string path = folder_ + "/" + std::to_string(place) + "-" + time + (audio ? ".g711" : ".jpg");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(payload.GetData()), payload.GetDataSize());
    // A failed open leaves the stream failed too, so this one test covers both opening and
    // writing. The text kept in failed_ ends the waits in RunPlay.
    if (!file) {
      failed_ = "cannot write " + path;
      return;
    }
    // A repeated seek may bring the same picture again: counted once.
    if (paths_.insert(path).second) ++saved_;
    std::cout << path << " bytes=" << payload.GetDataSize() << std::endl;
  }
  int64_t Saved() {
    MutexLock lock(mutex_);
    return saved_;
  }
  // Returns a copy made under the lock, as a delivery may set the text at the same time.
  std::string Failed() {
    MutexLock lock(mutex_);
    return failed_;
  }

 private:
  // Fixed at construction, so these two need no lock.
  const std::string folder_;
  const int64_t wanted_;
  Mutex mutex_;
  int64_t saved_ = 0;    // guarded by mutex_
  std::set<std::string> paths_;  // guarded by mutex_
  std::string failed_;   // guarded by mutex_
};

// The receiver of one node's stream. It keeps only a reference to the saver, and its place,
// counted from 1, begins the file names so that two nodes with the same recorded time do not
// overwrite each other.
class StreamClient : public UtilLockedObject {
 public:
  StreamClient(PlaySaver& saver, size_t place, bool audio) : saver_(saver), place_(place), audio_(audio) {}
  int32_t Message(TuvoMessage& message, int32_t /*value*/) override {
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* command = values.GetStringPtr("/command", ok);
    // The std::string makes this a comparison of text, not of pointers. Other commands are passed
    // over without output.
    if (ok && command != nullptr && std::string(command) == "DATA") saver_.Save(place_, audio_, message);
    return kMessageNoReply;
  }

 private:
  PlaySaver& saver_;
  const size_t place_;
  const bool audio_;
};

// One template for the control and the stream sessions, which take the same target calls. The
// target always carries the group: "tuvo.play" with the node "sequencer" becomes
// "tuvo.play[0]/sequencer". With an address given, the session goes there directly, but the target
// text stays the same.
template <class Session>
void AimAt(Session& session, const PlayOptions& options, const std::string& node) {
  const BaseString none("");
  const std::string target = options.service + "[" + std::to_string(options.group) + "]/" + node;
  if (!options.address.empty()) {
    session.SetTargetAddress(BaseString(options.address), options.port, BaseString(target), none, none,
                             kTargetTimeout, -1);
  } else {
    session.SetTargetNode(BaseString(options.service), options.group, BaseString(target), none, none, kTargetTimeout,
                          -1);
  }
}

// Builds the tree for one sequencer command. Every value is a text, so a speed of 2 travels as
// "2".
UtilValues SetParameters(std::initializer_list<std::pair<const char*, std::string>> parameters) {
  UtilValues values(0, kValuesTree, kMakeShared);
  for (const auto& [name, value] : parameters) values.PutValue("/" + std::string(name), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  return values;
}

}  // namespace

// The order matters: the control session first, since the streams need its id; then the streams,
// so that they are attached before anything plays; then the commands, and at the end the streams
// are closed before the control session.
int RunPlay(const std::vector<std::string>& args) {
  PlayOptions options;
  if (const auto error = ParsePlay(args, options)) return PlayFail(kExitUsage, *error);
  if (!platform::MakeDirs(options.out)) return PlayFail(kExitUsage, "cannot make the folder " + options.out);
  TuvoClientSessionControl control(0, 0, kMakeShared);
  if (!control.HasImplementation()) return PlayFail(kExitUsage, "no client control session");
  AimAt(control, options, "sequencer");
  if (!control.StartControl(BaseString("control.play"), false, kWaitMs)) {
    return PlayFail(kExitNoService, "no sequencer from " + options.service);
  }
  const int32_t id = control.GetId(kWaitMs);
  // The seek shows one picture and each step one more, per node: 3 steps on 2 nodes make (3 + 1) *
  // 2 = 8 files.
  const int64_t wanted = options.steps >= 0 ? (options.steps + 1) * static_cast<int64_t>(options.nodes.size())
                                            : options.count;
  PlaySaver saver(options.out, wanted);
  // Destroyed in reverse order of declaration: streams, then clients, then the saver, so no stream
  // outlives the objects it delivers to. The unique_ptr keeps each client's address fixed while
  // the vector grows.
  std::vector<std::unique_ptr<StreamClient>> clients;
  std::vector<TuvoClientSessionStream> streams;
  for (size_t i = 0; i < options.nodes.size(); ++i) {
    const bool audio = options.nodes[i].find("audio") != std::string::npos;
    clients.push_back(std::make_unique<StreamClient>(saver, i + 1, audio));
    // Valid only within this pass, because the next emplace_back may move the sessions.
    TuvoClientSessionStream& stream = streams.emplace_back(0, 0, kMakeShared);
    // Set before the start so that the first message already finds its receiver.
    stream.SetClient(clients.back().get(), 0);
    AimAt(stream, options, options.nodes[i]);
    if (audio) {
      stream.StartAudioStream(BaseString("stream.audio.g711.out"), id, false, 0);
    } else {
      stream.StartVideoStream(BaseString("stream.video.jpeg"), options.rate, id);
    }
  }
  int result = kExitOk;
  auto set = [&](std::initializer_list<std::pair<const char*, std::string>> parameters) {
    // After a first refusal nothing more is sent, and result keeps that first error for the end.
    if (result == kExitOk && !control.SetControl(SetParameters(parameters), kWaitMs)) {
      result = PlayFail(kExitErrorAnswer, "the sequencer refused the command");
    }
  };
  // A moment for the streams to attach before the first picture goes.
  const timespec settle{0, 200 * 1000000L};
  nanosleep(&settle, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  const timespec poll{0, kPlayPollMs * 1000000L};
  // The --timeout runs from here, so the time spent starting the sessions does not count.
  const int64_t started = Clock::TickMs();
  bool stopped = false;
  // Until `saved` files are there, `limitMs` has passed (-1: none), the whole
  // command's time is up or a signal came.
  auto waitFor = [&](int64_t saved, int64_t limitMs) {
    const int64_t from = Clock::TickMs();
    // A write failure also ends this loop, and the function then returns true, so callers have to
    // look at Failed() themselves.
    while (saver.Saved() < saved && saver.Failed().empty()) {
      // Both the pause and the signal check: it sleeps up to 50 ms and returns a positive number
      // only when a stop signal was taken. This works because main has blocked these signals.
      // Taking the signal consumes it, so stopped remembers it for the later waits.
      if (sigtimedwait(&stop, nullptr, &poll) > 0) stopped = true;
      if (stopped || Clock::TickMs() - started > options.timeoutMs) return false;
      if (limitMs >= 0 && Clock::TickMs() - from > limitMs) return false;
    }
    return true;
  };
  if (options.steps >= 0) {
    // The sequencer answers a step while a move is still pending with OK and
    // ignores it: every move is sent only once the one before has ended
    // (status "pause"). A move that ended without a picture is sent again:
    // the seek when a stream was not yet attached (it shows the same
    // picture), the step when it crossed a gap longer than its search span.
    auto paused = [&] {
      while (!stopped && Clock::TickMs() - started <= options.timeoutMs) {
        const UtilTypedValue status = control.GetControl(BaseString("status"), false, kWaitMs);
        // No answer, or another status, counts as still moving, and the question is asked again
        // until the time is up.
        if (status.HasImplementation() && status.GetString().Str() == "pause") return true;
        if (sigtimedwait(&stop, nullptr, &poll) > 0) stopped = true;
      }
      return false;
    };
    set({{"command", "seek"}, {"time", options.time}, {"direction", options.direction}});
    // Files saved as of the last move that brought any. With one node and --steps 2, wanted is 3:
    // the seek raises it to 1 and the steps to 2 and 3.
    int64_t shown = 0;
    while (result == kExitOk && shown < wanted && paused()) {
      // The move's picture may still be on its way.
      const bool came = waitFor(shown + 1, kMoveSettleMs);
      // Comes before came is used, because waitFor also returns true after a write failure.
      if (stopped || !saver.Failed().empty()) break;
      // Takes the real count rather than adding one, as several nodes may each have delivered a
      // picture for this move.
      if (came) shown = saver.Saved();
      if (shown >= wanted) break;
      if (shown == 0) {
        set({{"command", "seek"}, {"time", options.time}, {"direction", options.direction}});
      } else {
        set({{"command", "step"}, {"direction", options.direction}});
      }
    }
  } else {
    set({{"command", "play"},
         {"time", options.time},
         {"speed", std::to_string(options.speed)},
         {"direction", options.direction}});
    // The result is not needed: whether enough arrived is judged from the saver's count below.
    if (result == kExitOk) waitFor(wanted, -1);
  }
  // The streams are stopped while their clients and the saver still exist, and before the
  // sequencer they are attached to is left.
  for (TuvoClientSessionStream& stream : streams) {
    stream.StopStream();
    stream.ExitTarget(-1);
  }
  control.ExitTarget(-1);
  // A refused command is reported ahead of a write failure or a shortfall, since it is the earlier
  // cause.
  if (result != kExitOk) return result;
  if (!saver.Failed().empty()) return PlayFail(kExitUsage, saver.Failed());
  std::cout << saver.Saved() << " files in " << options.out << std::endl;
  if (saver.Saved() == 0) return PlayFail(kExitNoService, "nothing was played");
  // Fewer files than asked for is a failure, not a shorter success.
  if (saver.Saved() < wanted) {
    // The text tells a signal from a passed time-out, for example "only 12 of 25 files saved
    // before the signal"; the status is the same for both.
    return PlayFail(kExitNoService,
                    "only " + std::to_string(saver.Saved()) + " of " + std::to_string(wanted) +
                        (stopped ? " files saved before the signal" : " files saved in time"));
  }
  return kExitOk;
}

}  // namespace tuvo::tools
