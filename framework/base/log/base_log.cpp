/*
 * Filters log records by level, holds back those a peer keeps repeating, and hands the rest to the
 * process-wide file and event writers. A record passes two thresholds: level_ in the Write methods
 * and fileLevel_ in Dispatch. In between, Repeated asks the shared FailureBursts whether the
 * record is only to be counted; if not, its texts are escaped and dispatched. SetName loads both
 * thresholds from the settings store, so it has to run before the first record that should obey
 * them.
 */
#include "framework/base/log/base_log.h"

#include <algorithm>
#include <atomic>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/log/log_peer_scope.h"
#include "framework/base/log/log_text_escape.h"
#include "framework/base/object/program_identity.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

std::atomic<int32_t> g_nextSerial{0};

std::string Escaped(const BaseString& s) { return EscapeLogText(s.View()); }

}  // namespace

const char* LogLevelName(int32_t level) {
  static const char* const kNames[] = {"FATAL", "ERROR", "WARN", "EVENT", "INFO", "DEBUG", "TRACE"};
  return level >= 1 && level <= 7 ? kNames[level - 1] : "";
}

bool ReadLogLevelSetting(const std::string& loggerName, int32_t& level) {
  if (loggerName.empty()) return false;
  uint32_t value = 0;
  if (!platform::GetDword(ProgramLogKey(), loggerName, value).ok()) return false;
  level = static_cast<int32_t>(value);
  return true;
}

BaseLogWin::BaseLogWin(int32_t level) : BaseLogWin(level, g_nextSerial.fetch_add(1)) {}

BaseLogWin::BaseLogWin(int32_t level, int32_t serial)
    : BaseLog(ImplementationRole{}), serial_(serial), level_(level > 0 ? level : kDefaultLevel) {}

BaseLogWin::~BaseLogWin() {
  if (!name_.empty()) Write(kLogDebug, 0, BaseString("destruct"), BaseString(std::string_view(name_)));
}

// Copies name_ directly instead of calling SetName, so the settings store is not read again.
// Copying announced_ keeps the clone from repeating a name line its source has already written.
BaseLog* BaseLogWin::Clone() {
  auto* copy = new BaseLogWin(level_.load(), serial_);
  copy->name_ = name_;
  copy->fileLevel_ = fileLevel_.load();
  copy->announced_ = announced_.load();
  copy->standingPoint_ = standingPoint_;
  copy->standingKind_ = standingKind_;
  return copy;
}

// Changes only the first threshold. With fileLevel_ at its default of 5, SetLevel(7) lets a DEBUG
// record (6) through Write, but Dispatch still stops it.
bool BaseLogWin::SetLevel(int32_t level) {
  level_ = level;
  return true;
}

bool BaseLogWin::SetName(const BaseString& name) {
  name_ = name.Str();
  announced_ = false;
  int32_t level = 0;
  if (ReadLogLevelSetting(name_, level)) {
    level_ = level;
    fileLevel_ = level;
  }
  return true;
}

bool BaseLogWin::SetEventPoint(const BaseString& point, int32_t kind) {
  standingPoint_ = point.Str();
  standingKind_ = kind;
  return true;
}

// A filtered or merely counted record also gives true, so the result does not tell whether a line
// was written. The number is appended after escaping, which keeps its tab a real column separator.
bool BaseLogWin::Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message,
                       int32_t number, const BaseString& point, int32_t kind) {
  if (level > level_) return true;
  if (Repeated(level, tag, subject, message)) return true;
  Dispatch(level, tag, Escaped(subject), Escaped(message) + "\t" + std::to_string(number), number,
           RecordPoint{true, point.Str(), kind});
  return true;
}

bool BaseLogWin::Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message,
                       int32_t number) {
  if (level > level_) return true;
  if (Repeated(level, tag, subject, message)) return true;
  Dispatch(level, tag, Escaped(subject), Escaped(message) + "\t" + std::to_string(number), number, {});
  return true;
}

bool BaseLogWin::Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message) {
  if (level > level_) return true;
  if (Repeated(level, tag, subject, message)) return true;
  Dispatch(level, tag, Escaped(subject), Escaped(message), 0, {});
  return true;
}

bool BaseLogWin::WriteIndented(int32_t level, int32_t tag, int32_t depth, const BaseString& message) {
  if (level > level_) return true;
  // Without the clamp, a depth of -1 cast to size_t would ask for an enormous string.
  Dispatch(level, tag, std::string(static_cast<size_t>(std::max(depth, 0)), '\t'), Escaped(message), 0, {});
  return true;
}

// Takes the unescaped texts, since a summary built from them goes through Write again and is
// escaped there.
bool BaseLogWin::Repeated(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message) {
  // DEBUG and TRACE are written only when someone asked for them.
  if (level < kLogFatal || level > kLogInfo || level > fileLevel_.load()) return false;
  const std::string& peer = LogPeerScope::Current();
  if (peer.empty()) return false;
  return !FailureBursts::OfProcess().Admit(*this, level, tag, peer, subject.Str(), message.Str());
}

void BaseLogWin::Dispatch(int32_t level, int32_t tag, const std::string& subjectText, const std::string& text,
                          int32_t number, const RecordPoint& point) {
  const int32_t fileLevel = fileLevel_.load();
  BaseLogWriterRef file(kWriterFile);
  BaseLogWriterRef event(kWriterEvent);
  if (!announced_.exchange(true) && level <= fileLevel && file.Get() != nullptr) {
    file.Get()->Write(kLogInfo, serial_, 0, "log name = ", EscapeLogText(name_).c_str());
  }
  if (level > fileLevel) return;
  if (file.Get() != nullptr) file.Get()->Write(level, serial_, tag, subjectText.c_str(), text.c_str());
  if (event.Get() == nullptr) return;
  // A point given with the record wins even when its kind is 0, which then suppresses the event;
  // the standing point serves only records written without one.
  if (point.set) {
    if (point.kind != 0) event.Get()->Write(level, number, point.kind, subjectText.c_str(), point.name.c_str());
  } else if (standingKind_ != 0) {
    event.Get()->Write(level, number, standingKind_, subjectText.c_str(), standingPoint_.c_str());
  }
}

}  // namespace tuvo
