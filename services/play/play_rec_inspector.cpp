/*
 * Counts the recorded pictures of each camera per hour from the indexes of the recording files and
 * writes them to one log file per day. Start settles the folders and the camera list and lets
 * Prepare choose the first file. After that each ThreadCall that finds the check time reached runs
 * Check on the chosen file and then Prepare for the next one. Prepare also closes an hour or a day
 * when the file name moves into a new one, through WriteHour and BeginDay. The name, counts and
 * log text are shared by these steps and are used under lock_.
 */
#include "services/play/play_rec_inspector.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "framework/base/system/util_system_info.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "services/play/play_memory_return.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/rec_folder.h"
#include "services/rec-format/ssa_index_scan.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play {
namespace {

enum InspectorTag : int32_t {
  kInspectorTagStart = 7,
  kInspectorTagThread = 5,
  kInspectorTagRecv = 6,
  kInspectorTagCheck = 9,
  kInspectorTagStop = 8
};
constexpr const char* kInspectorName = "RecInspectorServiceObject";
constexpr int32_t kCameraServiceWaitMs = 2000;

// The header and index of a recording file: everything before its frames.
bool ReadIndex(const std::string& path, std::string& bytes, BaseLog& log) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log.Error(kInspectorTagCheck, BaseString("CreateFile error"), BaseString(path));
    return false;
  }
  bool failed = false;
  int cause = 0;
  // Extends `bytes` to the wanted size, going on from what is already there, so the second call
  // reads only what follows the header. An interrupted read is tried again, and the end of the
  // file stops the loop without an error. The error number is kept in `cause` because the close
  // before the log call could change errno.
  auto readUpTo = [&](size_t size) {
    while (bytes.size() < size && !failed) {
      const size_t have = bytes.size();
      bytes.resize(size);
      const ssize_t got = ::pread(fd, bytes.data() + have, size - have, static_cast<off_t>(have));
      bytes.resize(have + static_cast<size_t>(std::max<ssize_t>(got, 0)));
      if (got < 0 && errno == EINTR) continue;
      failed = got < 0;
      if (failed) cause = errno;
      if (got <= 0) break;
    }
  };
  bytes.clear();
  readUpTo(static_cast<size_t>(rec::kSsaHeaderSize));
  rec::SsaHeader header;
  // The index is at most as long as the file; a header that names more is
  // bounded by what the file holds.
  if (!rec::ParseSsaHeader(bytes, header) && header.dataStart > rec::kSsaHeaderSize) {
    // The buffer is enlarged before the read, so the limit of 1 GiB also bounds the memory that a
    // header with a huge data start can ask for.
    readUpTo(static_cast<size_t>(std::min<int64_t>(header.dataStart, int64_t{1} << 30)));
  }
  ::close(fd);
  if (failed) {
    log.Error(kInspectorTagCheck, BaseString("ReadFile error"), BaseString(path), cause);
    return false;
  }
  if (bytes.empty()) {
    log.Error(kInspectorTagCheck, BaseString("ReadFile no data"), BaseString(path));
    return false;
  }
  return true;
}

}  // namespace

PlayRecInspectorServiceObject::PlayRecInspectorServiceObject(int32_t id)
    : PlayRecInspectorServiceObject(id, Options{}) {}

// The thread is enabled only for a positive id with ownThread set. Start refuses an object with an
// id of 0 or less.
PlayRecInspectorServiceObject::PlayRecInspectorServiceObject(int32_t id, Options options)
    : TuvoServiceObject(ImplementationRole{}),
      id_(id),
      options_(std::move(options)),
      thread_(this, "PlayRecInspectorServiceObject", id > 0 && options_.ownThread) {
  if (id <= 0) return;
  log_.SetName(kInspectorName);
}

// The thread ends first, because its calls use the lock, the camera list and the log text of this
// object.
PlayRecInspectorServiceObject::~PlayRecInspectorServiceObject() { thread_.End(); }

// Gives an empty list when the camera service can't be reached; Start then goes on without
// cameras.
std::vector<InspectedCamera> PlayRecInspectorServiceObject::CamerasFromCameraService() {
  std::vector<InspectedCamera> cameras;
  TuvoClientSessionProperty property(0, 0, kMakeShared);
  property.SetTargetNode(BaseString("tuvo.camera.maral"), 0, BaseString("localSetting"), BaseString(""), BaseString(""),
                         kCameraServiceWaitMs, -1);
  if (!property.StartProperty(true, true, kCameraServiceWaitMs)) return cameras;
  for (int i = 0;; ++i) {
    const std::string base = "/cameraList/camera[" + std::to_string(i) + "]";
    // The list ends at the first index that is absent, so cameras after a gap in the numbering are
    // not seen.
    if (property.GetId(PathText(base.c_str())) < 0) break;
    bool okName = true, okNode = true;
    const char* name = property.GetStringPtr(PathText((base + "/name").c_str()), okName);
    const char* node = property.GetStringPtr(PathText((base + "/live/video/targetNode").c_str()), okNode);
    // A camera without a readable name or node cannot be counted.
    if (okName && okNode && name != nullptr && node != nullptr) cameras.push_back({name, node, 0});
  }
  property.StopProperty(kCameraServiceWaitMs);
  return cameras;
}

bool PlayRecInspectorServiceObject::Start() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kInspectorTagStart)) {
    log_.Error(kInspectorTagStart, BaseString(""), BaseString("mutex lock timeout"));
    return false;
  }
  if (id_ <= 0) {
    log_.Error(0, BaseString(""), BaseString("property id error"));
    return false;
  }
  recDir_ = options_.recDir;
  // The folder given in the options comes first, then "/dataDir" of the active settings, then the
  // default recording folder.
  if (recDir_.empty()) {
    UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
    if (!active.IsValid()) {
      log_.Fatal(0, BaseString(""), BaseString("GetActivePropertyInstance error"));
      return false;
    }
    recDir_ = TextValue(active, "/dataDir").value_or("");
    if (recDir_.empty()) recDir_ = rec::DefaultRecDir();
  }
  const std::string logFolder =
      options_.logFolder.empty() ? UtilSystemInfo(0).GetDataPath().Str() + "log/" : options_.logFolder + "/";
  logPrefix_ = logFolder + "RecordingStatus-";
  cameras_ = options_.cameras ? options_.cameras() : CamerasFromCameraService();
  // The log then holds its header only.
  if (cameras_.empty())
    log_.Warn(kInspectorTagStart, BaseString("no camera list"), BaseString("tuvo.camera.maral"));
  filesChecked_ = 0;
  // An empty name tells Prepare that there is no earlier hour. With the name of a former run left
  // in place, it could write an hour that was never fully counted. Prepare also needs logPrefix_
  // and cameras_, so both are set before it.
  fileName_.clear();
  Prepare(rec::RecNow());
  started_ = true;
  if (thread_.Runs()) {
    thread_->Start(0, true, kThreadIntervalMs, kThreadIntervalMs);
    log_.Debug(kInspectorTagStart, BaseString("m_thread Start"), BaseString(""), kThreadIntervalMs);
  }
  return true;
}

bool PlayRecInspectorServiceObject::Stop() {
  // The last hour before a stop is not complete: it is not written.
  if (thread_.Runs()) thread_->Suspend();
  BaseMutexLock lock(lock_);
  // A thread call that comes later sees this and returns before it touches a file.
  if (lock.Lock(kInspectorTagStop)) started_ = false;
  return true;
}

// The message is not looked at. The answer only tells whether the lock could be taken in time: 1
// if so, 0 if not.
int32_t PlayRecInspectorServiceObject::Recv(TuvoMessage& /*message*/, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kInspectorTagRecv)) {
    log_.Error(kInspectorTagRecv, BaseString(""), BaseString("mutex lock timeout"));
    return 0;
  }
  return 1;
}

// The return of memory stands before the test for started_ and the check time, so it also happens
// on passes that count nothing. Check must run before Prepare: it counts the file chosen last
// time, and Prepare may then write out the hour which that file belongs to.
bool PlayRecInspectorServiceObject::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kInspectorTagThread)) {
    log_.Error(kInspectorTagThread, BaseString(""), BaseString("lock error"));
    return false;
  }
  // The service's one thread that always runs: what sessions freed after
  // their sequencer ended goes back to the system from here.
  ReturnMemoryLeftOver();
  const int64_t now = rec::RecNow();
  if (!started_ || now < nextCheck_) return true;
  Check();
  Prepare(now);
  return true;
}

std::string PlayRecInspectorServiceObject::GetLogPath() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kInspectorTagCheck)) return std::string();
  return logPath_;
}

// The first ten characters of the file name are its date and hour. When they go from 2026041709 to
// 2026041710, hour 9 is written and the counts start again at 0. From 2026041723 to 2026041800
// hour 23 is written first, while logPath_ and logText_ still belong to the old day, and only then
// does BeginDay switch to the new one.
void PlayRecInspectorServiceObject::Prepare(int64_t now) {
  const std::string previous = fileName_.size() >= 10 ? fileName_.substr(0, 10) : std::string();
  const int64_t slot = rec::SpanStartOf(now);
  nextCheck_ = slot + kCheckEveryMs;
  fileName_ = rec::TimeText(slot - kLookBackMs) + ".ssa";
  const std::string current = fileName_.substr(0, 10);
  if (current == previous) return;
  if (!previous.empty()) WriteHour(std::stoi(previous.substr(8, 2)));
  for (InspectedCamera& camera : cameras_) camera.count = 0;
  filesChecked_ = 0;
  if (previous.empty() || previous.substr(0, 8) != current.substr(0, 8)) BeginDay();
}

void PlayRecInspectorServiceObject::Check() {
  int64_t spanStart = 0;
  if (!rec::ParseTimeText(fileName_.substr(0, rec::kTimeTextLength), spanStart)) return;
  const std::string path = rec::SpanFilePath(recDir_, spanStart);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    // Only a debug record: a span without a file adds no pictures and does not count as checked.
    log_.Debug(kInspectorTagCheck, BaseString("not found"), BaseString(path));
    return;
  }
  std::string index;
  if (!ReadIndex(path, index, log_)) return;
  // Records are added up per node first, so the camera texts are compared once with each different
  // node and not with each record.
  std::map<std::string, int64_t> counts;
  rec::ScanSsaIndex(
      index, spanStart, [&](const rec::SsaRecord& record, int64_t, std::string_view) { ++counts[record.node]; }, {},
      false);
  // Each record names its node once. A camera counts the records whose node
  // holds its node's text, so a camera list that names a node in a shorter
  // form than the recorder's index still finds its pictures.
  for (InspectedCamera& camera : cameras_) {
    // An empty text is found in any string, so such a camera would get the pictures of all nodes.
    if (camera.node.empty()) continue;
    for (const auto& [node, count] : counts) {
      if (node.find(camera.node) != std::string::npos) camera.count += count;
    }
  }
  ++filesChecked_;
}

void PlayRecInspectorServiceObject::WriteHour(int hour) {
  for (const InspectedCamera& camera : cameras_) {
    if (camera.name.empty() || camera.node.empty()) continue;
    // Holds only the colon, the tabs and the hour. The node and name, whose length is open, are
    // joined as strings afterwards.
    char line[64];
    std::snprintf(line, sizeof line, ":\t%d\t\"", hour);
    logText_ += line + camera.node + "\"\t\"" + camera.name + "\"\t" + std::to_string(camera.count) + "\r\n";
  }
  if (logPath_.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(logPath_).parent_path(), ec);
  // The whole day's text replaces the file in one step.
  const std::string temporary = logPath_ + ".tmp";
  {
    // The inner block closes the stream before the rename, so the renamed file has its text. After
    // a failed write the lines stay in logText_, and the next hour of the same day writes them
    // again with its own.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << logText_;
    if (!out) {
      log_.Error(kInspectorTagCheck, BaseString("write error"), BaseString(logPath_));
      return;
    }
  }
  std::filesystem::rename(temporary, logPath_, ec);
  if (ec) log_.Error(kInspectorTagCheck, BaseString("write error"), BaseString(logPath_));
}

// The day comes from the name of the file to be checked, not from the clock, so the first files
// looked at after midnight can still belong to the day before. Nothing is written here: a new
// day's header stays in memory until its first WriteHour.
void PlayRecInspectorServiceObject::BeginDay() {
  const std::string day = fileName_.substr(0, 8);
  logPath_ = logPrefix_ + day + ".log";
  logText_.clear();
  std::ifstream in(logPath_, std::ios::binary);
  if (in) {
    // A restart continues the day's file.
    logText_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    logText_ = "*date\t" + day + "\r\n$cameraList\ttime\tnode\tname\tframe\r\n";
  }
}

}  // namespace tuvo::play
