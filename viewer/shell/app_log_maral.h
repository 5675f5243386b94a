#pragma once
// The viewer's one log object. The viewer keeps no log file: once the main
// dialog has connected it, every record goes through the event manager to
// the event control's log. Before that a record's information is shown in a
// message box; trace records produce nothing.
#include <cstdint>
#include <functional>
#include <string>

namespace tuvo::viewer {

class CMaralDlg;
class CMEventMngWnd;

constexpr int32_t kLogError = 2;
constexpr int32_t kLogTrace = 3;
constexpr int32_t kLogOperation = 5;

class CAppLogMaral {
 public:
  // 0 when both are given (the log is connected); otherwise -1 and the log
  // is left unconnected, also when it was connected before.
  int32_t Initialize(CMaralDlg* mainDlg, CMEventMngWnd* eventMng);
  // The main dialog is going: records from now on are dropped.
  void Disconnect() {
    mainDlg_ = nullptr;
    eventMng_ = nullptr;
  }
  // Always 0.
  int32_t Write(int32_t level, int32_t code, const std::string& path, const std::string& place,
                const std::string& info);
  // Entry and exit marks of operations: no output.
  int32_t Trace(int32_t, int32_t, const std::string&, int32_t = 0, int32_t = 0) { return 0; }

  // An operation record: level 5, code 0, the tagged text as path.
  void Operation(const std::string& taggedText) { Write(kLogOperation, 0, taggedText, {}, {}); }
  // An error record of operation `op` ("### APP Class::Method") for the
  // failed `step`.
  void Error(int32_t code, const std::string& op, const std::string& step, const std::string& info) {
    Write(kLogError, code, {}, op + " [[[ " + step + " ]]] ", info);
  }

  bool IsConnected() const { return initialized_; }
  // Where unconnected records go (a message box in the program; tests
  // replace it).
  void SetUnconnectedSink(std::function<void(const std::string&)> sink) { unconnected_ = std::move(sink); }

 private:
  bool initialized_ = false;
  CMaralDlg* mainDlg_ = nullptr;
  CMEventMngWnd* eventMng_ = nullptr;
  std::function<void(const std::string&)> unconnected_;
};

// The process's log object (the application object's member).
CAppLogMaral& AppLog();

}  // namespace tuvo::viewer
