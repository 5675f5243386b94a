/*
 * Keeps the program's paths, settings, clock and system name, and runs a periodic step that feeds
 * CPU samples to the load control. Construction fills the paths and the settings key first, since
 * the load control's limits are read through that key. The timer starts only when the CPU load or
 * a work ratio is first asked for; from then on its thread samples, controls and reports under
 * lock_. Sessions' rate requests go through the same lock to the same load control, so both sides
 * see one consistent state. When the lock is not gained, a call gives up with 0, false or an empty
 * string and leaves the shared state alone.
 */
#include "framework/base/system/util_system_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/memory/base_memory_block_storage.h"
#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/base/log/trace_scope.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

constexpr int32_t kTmpAttempts = 9;

// The trailing slash lets callers append a bare file name, as CreateTmpFileName does with
// logPath_. A path that already ends in one is kept as it is, and an empty path becomes "/".
std::string AsFolder(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

// Temporary files are made in the log folder; nobody but the program's own
// user may add names there, so an exclusive create cannot be raced.
void MakePrivate(const std::filesystem::path& folder) {
  std::error_code ec;
  // Only the two write bits are taken away and the others stay, so mode 0775 becomes 0755.
  std::filesystem::permissions(folder, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, ec);
}

// A stored, non-empty setting wins over the name passed in; the fallback counts only when the read
// fails or gives an empty text.
std::string SystemNameSetting(const std::string& fallback) {
  std::string value;
  if (platform::GetString(InstallationSettingsKey(), UtilSystemInfoWin::kSystemNameSetting, value).ok() &&
      !value.empty()) {
    return value;
  }
  return fallback;
}

}  // namespace

UtilSystemInfoWin::UtilSystemInfoWin(int32_t argument) : UtilSystemInfo(ImplementationRole{}) {
  systemName_ = SystemNameSetting(kDefaultSystemName);
  Init(argument);
  // Must follow Init, because GetRegValue looks under settingsKey_, which Init fills.
  InitLoadControl();
}

UtilSystemInfoWin::~UtilSystemInfoWin() {
  // The timer is ended while the members still exist, because ThreadCall uses the log, the sampler
  // and the load control. It also comes before the trace, which prints the last footprint.
  timer_.End();
  TraceScope trace(log_, "UtilSystemInfoWin::destruct(),m_threadFootPrint = %d", footprint_.load());
}

void UtilSystemInfoWin::InitLoadControl() {
  dumpMemory_.SetName(BaseString("dumpMemory"));
  frameRate_.SetName(BaseString("frameRate"));
  UtilLoadControl::Settings settings;
  settings.controlPeriodMs = GetRegValue("UtilSystemInfo.controlPeriod", 2000, 1000, 10000);
  settings.maxLoad = GetRegValue("UtilSystemInfo.maxLoad", 80, 10, 100);
  // The upper bound is the maxLoad just read, so that one has to be read first. With maxLoad set
  // to 60, even the default of 70 is cut to 60, and minLoad cannot end up above maxLoad.
  settings.minLoad = GetRegValue("UtilSystemInfo.minLoad", 70, 0, settings.maxLoad);
  settings.downRate = GetRegValue("UtilSystemInfo.controlRate", 50, 0, 100);
  settings.upRate = GetRegValue("UtilSystemInfo.m_controlRateLow", 30, 0, 100);
  settings.maxRateClient = GetRegValue("MaxRateClient", 1000, 20, 2000);
  settings.maxRateServer = GetRegValue("MaxRateServer", 1000, 20, 2000);
  settings.maxRateServerPriority = GetRegValue("MaxRateServerPriority", 1000, 20, 2000);
  load_ = std::make_unique<UtilLoadControl>(settings);
}

void UtilSystemInfoWin::SetCpuStatPath(std::string path) {
  BaseMutexLock lock(lock_);
  // The timer thread samples through the same object, so the path is changed only under the lock;
  // without it the old path stays.
  if (LockOrReport(lock, lock_, log_, 5)) sampler_.SetStatPath(std::move(path));
}

// Call with lock_ held, since timerStarted_ is a plain bool. The last step is set to the present
// before the timer starts, so that the first ControlStep has a real starting time to measure from.
void UtilSystemInfoWin::StartTimerOnce() {
  if (timerStarted_) return;
  timerStarted_ = true;
  load_->SetLastStep(Clock::TickMs());
  timer_->Start(0, true, 200, -1);
}

bool UtilSystemInfoWin::ThreadCall(int32_t argument) {
  TraceScope trace(log_, "UtilSystemInfoWin::ThreadCall(%d)", argument);
  // The footprint marks how far a step got: 0 while waiting for the lock or after failing to get
  // it, 1 sampling, 2 control, 3 memory report, 4 frame rate report, 5 done. It is atomic because
  // GetThreadFootprint reads it without the lock.
  footprint_ = 0;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 5)) return false;
  footprint_ = 1;
  // A step may yield no sample; the control step below runs all the same, on what was gathered
  // before.
  if (const auto sample = sampler_.Sample()) load_->AddSample(*sample);
  footprint_ = 2;
  const int64_t now = Clock::TickMs();
  load_->ControlStep(now);
  footprint_ = 3;
  // The gap must exceed 10000 ms: after a report at 50000, a step at 60000 is still too early and
  // one at 60200 reports. The time is noted even if the report was skipped for its log level, so a
  // raised level may take about ten seconds to show.
  if (now - lastMemoryReportMs_ > 10000) {
    MemoryReport();
    lastMemoryReportMs_ = now;
  }
  footprint_ = 4;
  if (now - lastFrameRateReportMs_ > 10000) {
    FrameRateReport();
    lastFrameRateReportMs_ = now;
  }
  footprint_ = 5;
  return true;
}

void UtilSystemInfoWin::MemoryReport() {
  // Leaves before the pools are counted when the report would not be logged.
  if (dumpMemory_.GetLevel() < kLogDebug) return;
  std::string message;
  int64_t heapBytes = 0;
  // The index pairs each held block with its entry in kMemoryBlockClasses, so both lists must keep
  // the same order. The line holds two tab-separated counts for each class, then the heap total.
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const int32_t all = blocks_[i].GetInstanceCount(true);
    const int32_t used = blocks_[i].GetInstanceCount(false);
    message += std::to_string(all) + "\t" + std::to_string(used) + "\t";
    // Only the heap classes count; the page classes come from the system.
    if (kMemoryBlockClasses[i] < kMemoryBlockPageClassFrom) {
      // Widened before multiplying, because 3000 blocks of 1000000 bytes already exceed 32 bits.
      heapBytes += static_cast<int64_t>(all) * kMemoryBlockClasses[i];
    }
  }
  message += std::to_string(heapBytes);
  dumpMemory_.Debug(0, BaseString("memory report"), BaseString(message));
}

void UtilSystemInfoWin::FrameRateReport() {
  std::string message;
  if (frameRate_.GetLevel() < kLogDebug || !load_->FrameRateReport(message)) return;
  frameRate_.Debug(0, BaseString("frameRate report"), BaseString(message));
}

int32_t UtilSystemInfoWin::GetCpuTime() {
  TraceScope trace(log_, "UtilSystemInfoWin::GetCpuTime()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 6)) return 0;
  // The call that starts the timer answers at once, before the timer has delivered a sample. A
  // returned 0 can also mean that the lock was not gained.
  StartTimerOnce();
  return load_->GetCpuLoad();
}

int32_t UtilSystemInfoWin::GetWorkRatio(bool server) {
  TraceScope trace(log_, "UtilSystemInfoWin::GetWorkRatio()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 7)) return 0;
  StartTimerOnce();
  return server ? load_->GetServerRatio() : load_->GetClientRatio();
}

bool UtilSystemInfoWin::SetRateAmountClientMax(int32_t fps) {
  TraceScope trace(log_, "UtilSystemInfoWin::SetRateAmountClientMax(%d)", fps);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 9)) return false;
  load_->SetBudget(UtilLoadControl::kClient, fps);
  return true;
}

bool UtilSystemInfoWin::AddClient(const void* session) {
  TraceScope trace(log_, "UtilSystemInfoWin::AddClient()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 10)) return false;
  // The flag tells clients (false) from servers (true), and DeleteClient has to pass the same
  // address and flag. The result reports only on the lock.
  load_->Add(session, false);
  return true;
}

bool UtilSystemInfoWin::DeleteClient(const void* session) {
  TraceScope trace(log_, "UtilSystemInfoWin::DeleteClient()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 11)) return false;
  load_->Remove(session, false);
  return true;
}

// Shared by clients and servers; it takes the lock itself, so the public methods above it do not.
// The tag goes to LockOrReport and differs by caller.
int32_t UtilSystemInfoWin::SetRateAndGetRatio(UtilLoadControl::Pool pool, const void* session, int32_t rate,
                                              int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag)) return 0;
  const UtilLoadControl::Decision decision = load_->SetRateAndGetRatio(pool, session, rate);
  if (decision.limited) {
    // Indexed by the value of pool, so the order must match the enumerators, and a new pool needs
    // its own text.
    static constexpr const char* kSubjects[] = {"frameRate limit ", "frameRate limit",
                                                "frameRate limit (priority)"};
    // The columns are budget, sum granted, rate asked for and rate granted. The first two are
    // divided by 1000, the rates are not.
    const std::string message = std::to_string(load_->GetBudget(pool) / 1000) + "\t" +
                                std::to_string(load_->GrantedSum(pool) / 1000) + "\t" + std::to_string(rate) +
                                "\t" + std::to_string(decision.rate);
    frameRate_.Debug(0, BaseString(kSubjects[pool]), BaseString(message));
  }
  return decision.rate;
}

int32_t UtilSystemInfoWin::SetRateAndGetRatioClient(const void* session, int32_t rate) {
  TraceScope trace(log_, "UtilSystemInfoWin::SetRateAndGetRatioClient(%d)", rate);
  return SetRateAndGetRatio(UtilLoadControl::kClient, session, rate, 12);
}

bool UtilSystemInfoWin::FrameCountClient() {
  TraceScope trace(log_, "UtilSystemInfoWin::FrameCountClient()");
  BaseMutexLock lock(lock_);
  return LockOrReport(lock, lock_, log_, 13);
}

bool UtilSystemInfoWin::SetRateAmountServerMax(int32_t fps, bool priority) {
  TraceScope trace(log_, "UtilSystemInfoWin::SetRateAmountServerMax(%d)", fps);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 14)) return false;
  load_->SetBudget(priority ? UtilLoadControl::kServerPriority : UtilLoadControl::kServer, fps);
  return true;
}

bool UtilSystemInfoWin::AddServer(const void* session) {
  TraceScope trace(log_, "UtilSystemInfoWin::AddServer()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 15)) return false;
  load_->Add(session, true);
  return true;
}

bool UtilSystemInfoWin::DeleteServer(const void* session) {
  TraceScope trace(log_, "UtilSystemInfoWin::DeleteServer()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 16)) return false;
  load_->Remove(session, true);
  return true;
}

int32_t UtilSystemInfoWin::SetRateAndGetRatioServer(const void* session, int32_t rate, bool priority) {
  TraceScope trace(log_, "UtilSystemInfoWin::SetRateAndGetRatioServer()");
  // Priority is chosen anew with each request; AddServer knows nothing of it.
  return SetRateAndGetRatio(priority ? UtilLoadControl::kServerPriority : UtilLoadControl::kServer, session, rate,
                            17);
}

bool UtilSystemInfoWin::FrameCountServer() {
  TraceScope trace(log_, "UtilSystemInfoWin::FrameCountServer()");
  BaseMutexLock lock(lock_);
  return LockOrReport(lock, lock_, log_, 18);
}

void UtilSystemInfoWin::Init(int32_t argument) {
  log_.SetName(BaseString("UtilSystemInfo"));
  TraceScope trace(log_, "UtilSystemInfoWin::init(%d)", argument);

  std::error_code ec;
  // With the error code passed, an unreadable link gives an empty module path instead of an
  // exception.
  modulePath_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  programName_ = ProgramBaseName();
  settingsKey_ = ProgramSettingsKey();

  const std::string folderName = ConfiguredFolderName();

  const std::filesystem::path data = platform::DataFolder(folderName);
  confPath_ = AsFolder(platform::ProgramFolder(folderName) / "conf");
  dataPath_ = AsFolder(data);
  logPath_ = AsFolder(data / "log");
  platform::EnsureFolder(data / "conf");
  platform::EnsureFolder(data / "log");
  // Needs the folder to exist, so it comes after EnsureFolder.
  MakePrivate(data / "log");

  clockBase_ = Clock::TickMs();
}

int32_t UtilSystemInfoWin::GetRegValue(const char* name, int32_t def, int32_t minimum, int32_t maximum) {
  int32_t value = def;
  uint32_t stored = 0;
  // A stored value above 2147483647 turns negative here and so ends at the minimum: 4294967295
  // becomes -1, which a range of 10 to 100 raises to 10. The default is held to the range as well.
  if (name != nullptr && platform::GetDword(settingsKey_, name, stored).ok()) value = static_cast<int32_t>(stored);
  if (value > maximum) value = maximum;
  if (value < minimum) value = minimum;
  return value;
}

int32_t UtilSystemInfoWin::GetTickTime() {
  const int64_t ms = Clock::TickMs() - clockBase_ + kClockStart;
  // Going through unsigned types cuts the sum to its low 32 bits. The clock reads 0 after 120001
  // ms, and past 2147483647 it goes on at -2147483648, so compare times by their wrapped
  // difference.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

BaseString UtilSystemInfoWin::CreateTmpFileName() {
  TraceScope trace(log_, "UtilSystemInfoWin::CreateTmpFileName()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 8)) return BaseString();
  std::random_device random;
  for (int32_t attempt = 0; attempt < kTmpAttempts; ++attempt) {
    const auto number = static_cast<int32_t>(random());
    const std::string name = logPath_ + std::to_string(number) + "-tuvo.tmp";
    // Creating the file is what claims the name: an existing one makes the open fail and another
    // number is tried. Any other failure also uses up one of the nine attempts. The empty file
    // stays on disk for the caller to use and remove.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    ::close(fd);
    return BaseString(name);
  }
  return BaseString();
}

void UtilSystemInfoWin::SetSystemName(const char* name) {
  if (name == nullptr) return;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 9)) return;
  // The given name is only the fallback, so a stored setting keeps its place over it.
  systemName_ = SystemNameSetting(name);
}

// The pointer leads into systemName_ itself and is good only until the name is next set; copy the
// text to keep it.
const char* UtilSystemInfoWin::GetSystemName() { return systemName_.c_str(); }

}  // namespace tuvo
