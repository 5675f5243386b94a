#pragma once
// The status-message log: the error records handled by the last event log
// of a chain, one text file per record date, "StatusMessage-YYYYMMDD.log"
// in the log folder. Lines end with CR LF:
//   *date<TAB>YYYYMMDD
//   $error<TAB>time<TAB>level<TAB>nodeType<TAB>node<TAB>name<TAB>msgPath<TAB>message
//   :<TAB>"hhmmssmmm"<TAB>"level"<TAB>"nodeType"<TAB>"node"<TAB>"name"<TAB>"msgPath"<TAB>"message"
// The first two lines are written when the file is made.
#include <string>

namespace tuvo::eventlog {

// The values of one error record that a line shows.
struct StatusFields {
  std::string level;
  std::string time;       // the record's 17-digit time text as received
  std::string nodeType;   // "camera", "alarm" or empty
  std::string pointName;  // after the group rewrite
  std::string name;       // the camera or alarm name found, else the point name
  std::string msgPath;
  std::string message;
};

// "camera" for "LiveNodeName", "alarm" for "AlarmNodeName", else empty.
std::string NodeTypeOf(const std::string& pointType);

// The record date: the first 8 characters of `time` when they are digits
// forming a real date, otherwise `today` (a sender's text never names the
// file on its own).
std::string RecordDate(const std::string& time, const std::string& today);

std::string StatusHeader(const std::string& date);
std::string StatusLine(const StatusFields& fields);

class StatusMessageLog {
 public:
  // `folder`: the log folder, ending in "/".
  explicit StatusMessageLog(std::string folder) : folder_(std::move(folder)) {}

  // Appends the record's line to the file of its date (made with its header
  // first); `today` stands in for a time without a valid date. False when
  // the file cannot be written.
  bool Write(const StatusFields& fields, const std::string& today);
  // The file a record of that time goes to.
  std::string FileFor(const std::string& time, const std::string& today) const;

 private:
  std::string folder_;
};

}  // namespace tuvo::eventlog
