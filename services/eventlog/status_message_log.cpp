/*
 * Turns one error record into one line appended to a text file per day. Write settles the date
 * with RecordDate, builds the path from it, opens or makes the file, and adds the header only when
 * it made the file itself. No descriptor is kept between calls, so a change of date needs no
 * switch-over.
 */
#include "services/eventlog/status_message_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/base/time/civil_calendar.h"
#include "services/eventlog/field_text.h"

namespace tuvo::eventlog {
namespace {

constexpr const char* kFilePrefix = "StatusMessage-";
constexpr size_t kDateLength = 8;
constexpr size_t kTimeOfDayLength = 9;

bool AllDigits(const std::string& text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The length and digit checks come first, so the 4, 2 and 2 character parts always convert. The
// length of the month is the distance between its first day and that of the next: 20240229 passes
// because February 2024 has 29 days, 20230229 fails with 28.
bool IsRealDate(const std::string& date) {
  if (date.size() != kDateLength || !AllDigits(date)) return false;
  const int64_t year = std::stoll(date.substr(0, 4));
  const int64_t month = std::stoll(date.substr(4, 2));
  const int64_t day = std::stoll(date.substr(6, 2));
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const int64_t first = civil::DaysFromCivil(year, month, 1);
  const int64_t next = month == 12 ? civil::DaysFromCivil(year + 1, 1, 1) : civil::DaysFromCivil(year, month + 1, 1);
  return day <= next - first;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A signal that came before any byte was written only means another try; a short write moves
    // `done` on and the loop writes the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Quoted(const std::string& text) { return "\t\"" + FieldText(text) + "\""; }

}  // namespace

std::string NodeTypeOf(const std::string& pointType) {
  if (pointType == "LiveNodeName") return "camera";
  if (pointType == "AlarmNodeName") return "alarm";
  return "";
}

std::string RecordDate(const std::string& time, const std::string& today) {
  const std::string date = time.substr(0, std::min(time.size(), kDateLength));
  return IsRealDate(date) ? date : today;
}

std::string StatusHeader(const std::string& date) {
  return "*date\t" + date + "\r\n$error\ttime\tlevel\tnodeType\tnode\tname\tmsgPath\tmessage\r\n";
}

std::string StatusLine(const StatusFields& fields) {
  // "20241031101112123" gives "101112123"; a time of 8 characters or fewer gives an empty field.
  const std::string timeOfDay =
      fields.time.size() > kDateLength ? fields.time.substr(kDateLength, kTimeOfDayLength) : std::string();
  // A point that is neither a camera nor an alarm shows as a name.
  const bool typed = !fields.nodeType.empty();
  return ":" + Quoted(timeOfDay) + Quoted(fields.level) + Quoted(fields.nodeType) +
         Quoted(typed ? fields.pointName : "") + Quoted(typed ? fields.name : fields.pointName) +
         Quoted(fields.msgPath) + Quoted(fields.message) + "\r\n";
}

std::string StatusMessageLog::FileFor(const std::string& time, const std::string& today) const {
  return folder_ + kFilePrefix + RecordDate(time, today) + ".log";
}

bool StatusMessageLog::Write(const StatusFields& fields, const std::string& today) {
  const std::string date = RecordDate(fields.time, today);
  const std::string path = folder_ + kFilePrefix + date + ".log";
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  constexpr mode_t kMode = 0640;
  // Made with O_EXCL: only the writer that made the file writes its header.
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kMode);
  bool made = fd >= 0;
  // Opened without O_CREAT: a file removed between the two calls makes Write fail instead of
  // leaving a new file without a header.
  if (!made && errno == EEXIST) fd = ::open(path.c_str(), kFlags);
  if (fd < 0) return false;
  const bool written = (!made || WriteAll(fd, StatusHeader(date))) && WriteAll(fd, StatusLine(fields));
  // close stands first in the condition, so the descriptor is released after a failed write too.
  return ::close(fd) == 0 && written;
}

}  // namespace tuvo::eventlog
