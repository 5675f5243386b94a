#pragma once
// Loggers and log writers. Every framework object owns a logger; a logger
// turns each record into one line of the program's daily log file (writer
// slot 1) and, when the record names a point of the system, into an event
// record for the event-log service (writer slot 2).
#include <atomic>
#include <string>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

enum LogLevel : int32_t {
  kLogFatal = 1,
  kLogError = 2,
  kLogWarn = 3,
  kLogEvent = 4,
  kLogInfo = 5,
  kLogDebug = 6,
  kLogTrace = 7,
};

// "FATAL" … "TRACE"; empty outside 1..7.
const char* LogLevelName(int32_t level);

// The per-logger threshold from the settings store: the DWORD named after
// the logger under the program's log key. false when there is none (or the
// value is of another type), and `level` is left alone.
bool ReadLogLevelSetting(const std::string& loggerName, int32_t& level);

class BaseLogWriter : public UtilObject {
 public:
  using Interface = BaseLogWriter;
  virtual BaseLogWriter* NewInstance(const char* /*text*/) { return nullptr; }
  virtual BaseLogWriter* NewInstance(int32_t /*argument*/) { return nullptr; }
  virtual bool Write(int32_t /*level*/, int32_t /*first*/, int32_t /*second*/, const char* /*firstText*/,
                     const char* /*secondText*/) {
    return false;
  }
  virtual bool Init(const char* /*text*/) { return false; }
};

// Log-writer slots.
enum LogWriterSlot : int32_t { kWriterDebug = 0, kWriterFile = 1, kWriterEvent = 2 };

// The member through which an object refers to one process-wide writer.
class BaseLogWriterRef {
 public:
  explicit BaseLogWriterRef(int32_t slot) : slot_(slot) {
    if (auto* factory = UtilObjectFactory<BaseLogWriter>::Instance()) writer_ = factory->Get(slot);
  }
  BaseLogWriter* Get() const { return writer_; }
  int32_t GetSlot() const { return slot_; }

 private:
  BaseLogWriter* writer_ = nullptr;
  int32_t slot_;
};

class BaseLog : public UtilHandle<BaseLog> {
 public:
  BaseLog() : UtilHandle(0, 0, kMakeEmpty) {}
  BaseLog(int32_t level, int32_t slot, int32_t mode) : UtilHandle(level, slot, mode) {}
  BaseLog(const BaseLog&) = default;
  BaseLog(const BaseLog& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  BaseLog& operator=(const BaseLog&) = default;

  virtual bool SetLevel(int32_t level) { TUVO_FORWARD(SetLevel(level), false); }
  virtual int32_t GetLevel() const { TUVO_FORWARD(GetLevel(), 0); }
  virtual bool SetName(const BaseString& name) { TUVO_FORWARD(SetName(name), false); }
  virtual BaseString GetName() const { TUVO_FORWARD(GetName(), BaseString()); }
  virtual bool SetEventPoint(const BaseString& point, int32_t kind) {
    TUVO_FORWARD(SetEventPoint(point, kind), false);
  }

  bool Fatal(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number,
             const BaseString& point, int32_t kind) {
    return Write(kLogFatal, tag, subject, message, number, point, kind);
  }
  bool Fatal(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number) {
    return Write(kLogFatal, tag, subject, message, number);
  }
  bool Fatal(int32_t tag, const BaseString& subject, const BaseString& message) {
    return Write(kLogFatal, tag, subject, message);
  }
  bool Error(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number,
             const BaseString& point, int32_t kind) {
    return Write(kLogError, tag, subject, message, number, point, kind);
  }
  bool Error(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number) {
    return Write(kLogError, tag, subject, message, number);
  }
  bool Error(int32_t tag, const BaseString& subject, const BaseString& message) {
    return Write(kLogError, tag, subject, message);
  }
  bool Warn(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number,
            const BaseString& point, int32_t kind) {
    return Write(kLogWarn, tag, subject, message, number, point, kind);
  }
  bool Warn(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number) {
    return Write(kLogWarn, tag, subject, message, number);
  }
  bool Warn(int32_t tag, const BaseString& subject, const BaseString& message) {
    return Write(kLogWarn, tag, subject, message);
  }
  bool Event(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number,
             const BaseString& point, int32_t kind) {
    return Write(kLogEvent, tag, subject, message, number, point, kind);
  }
  bool Event(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number) {
    return Write(kLogEvent, tag, subject, message, number);
  }
  bool Event(int32_t tag, const BaseString& subject, const BaseString& message) {
    return Write(kLogEvent, tag, subject, message);
  }
  bool Info(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number,
            const BaseString& point, int32_t kind) {
    return Write(kLogInfo, tag, subject, message, number, point, kind);
  }
  bool Info(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number) {
    return Write(kLogInfo, tag, subject, message, number);
  }
  bool Info(int32_t tag, const BaseString& subject, const BaseString& message) {
    return Write(kLogInfo, tag, subject, message);
  }
  bool Debug(int32_t tag, const BaseString& subject, const BaseString& message, int32_t number) {
    return Write(kLogDebug, tag, subject, message, number);
  }
  bool Debug(int32_t tag, const BaseString& subject, const BaseString& message) {
    return Write(kLogDebug, tag, subject, message);
  }
  // Trace-level calls write nothing; TRACE records go only through Write.
  void Trace(int32_t, const BaseString&, const BaseString&, int32_t) {}
  void Trace(int32_t, const BaseString&, const BaseString&) {}

  virtual bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message,
                     int32_t number, const BaseString& point, int32_t kind) {
    TUVO_FORWARD(Write(level, tag, subject, message, number, point, kind), false);
  }
  virtual bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message,
                     int32_t number) {
    TUVO_FORWARD(Write(level, tag, subject, message, number), false);
  }
  virtual bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message) {
    TUVO_FORWARD(Write(level, tag, subject, message), false);
  }

 protected:
  explicit BaseLog(ImplementationRole) {}
};

class BaseLogWin final : public BaseLog {
 public:
  static constexpr int32_t kDefaultLevel = kLogInfo;

  explicit BaseLogWin(int32_t level = 0);
  ~BaseLogWin() override;
  BaseLog* NewInstance(int32_t level) override { return new BaseLogWin(level); }
  BaseLog* Clone() override;

  bool SetLevel(int32_t level) override;
  int32_t GetLevel() const override { return level_.load(std::memory_order_relaxed); }
  bool SetName(const BaseString& name) override;
  BaseString GetName() const override { return BaseString(std::string_view(name_)); }
  bool SetEventPoint(const BaseString& point, int32_t kind) override;
  bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message, int32_t number,
             const BaseString& point, int32_t kind) override;
  bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message,
             int32_t number) override;
  bool Write(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message) override;

  int32_t GetSerial() const { return serial_; }
  int32_t GetFileLevel() const { return fileLevel_.load(std::memory_order_relaxed); }

  // A four-argument write whose subject is an indentation made of `depth`
  // tabs, kept as tabs (the function trace's call tree); the message is
  // escaped as every other.
  bool WriteIndented(int32_t level, int32_t tag, int32_t depth, const BaseString& message);

 private:
  BaseLogWin(const BaseLogWin&) = delete;
  // A copy keeps the serial number of its source.
  BaseLogWin(int32_t level, int32_t serial);
  // The point a record names: none for the shorter writes, which fall back
  // to the standing event point. Passed along rather than kept in the
  // logger, so threads sharing a logger cannot mix their records' points.
  struct RecordPoint {
    bool set = false;
    std::string name;
    int32_t kind = 0;
  };
  void Dispatch(int32_t level, int32_t tag, const std::string& subject, const std::string& text, int32_t number,
                const RecordPoint& point);
  // true when the record repeats one of the peer this thread serves
  // (LogPeerScope) and is only counted; its burst's summaries are written
  // through this logger.
  bool Repeated(int32_t level, int32_t tag, const BaseString& subject, const BaseString& message);

  int32_t serial_;
  std::string name_;
  std::atomic<int32_t> level_;
  std::atomic<int32_t> fileLevel_{kDefaultLevel};
  std::atomic<bool> announced_{true};
  std::string standingPoint_;
  int32_t standingKind_ = 0;
};

}  // namespace tuvo
