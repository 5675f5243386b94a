#pragma once
// The system log entry of an error record: one datagram in the traditional
// syslog form ("<PRI>Mmm dd hh:mm:ss ident[pid]: text") to the local
// syslog socket, whose path is a setting (tests listen on their own).
#include <cstdint>
#include <string>

namespace tuvo::eventlog {

inline constexpr const char* kSyslogIdent = "Orvane EventLog Service";
inline constexpr const char* kSyslogSocket = "/dev/log";

// The priority of a record level: facility user; warning for "WARN",
// informational for "INFO" and "EVENT", error for every other level.
int32_t SyslogPriority(const std::string& level);

// The text of the entry: the date and time of writing (8 and 9 digits),
// then the record's node type, received point name, name, message path and
// message, each escaped.
struct SyslogFields {
  std::string date;
  std::string timeOfDay;
  std::string nodeType;
  std::string receivedPoint;
  std::string name;
  std::string key;
  std::string message;
};
std::string SyslogText(const SyslogFields& fields);

class SyslogWriter {
 public:
  explicit SyslogWriter(std::string socketPath);
  ~SyslogWriter();
  SyslogWriter(const SyslogWriter&) = delete;
  SyslogWriter& operator=(const SyslogWriter&) = delete;

  // Sends one entry; `stamp` is the "Mmm dd hh:mm:ss" of now. False when
  // the socket cannot be reached (no syslog daemon).
  bool Write(const std::string& level, const std::string& stamp, const std::string& text);

 private:
  std::string path_;
  int fd_ = -1;
};

// "Mmm dd hh:mm:ss" of a 17-digit local time text.
std::string SyslogStamp(const std::string& now);

}  // namespace tuvo::eventlog
