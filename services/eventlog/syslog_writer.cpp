/*
 * Builds a syslog entry and sends it as one datagram on a Unix socket. The caller prepares the
 * body with SyslogText and the time with SyslogStamp; Write puts priority, ident and process
 * number around them. The socket is opened once, in the constructor, and a failure there shows
 * only as false from each Write. Each send names its address, so the socket needs no connection to
 * the listener.
 */
#include "services/eventlog/syslog_writer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/eventlog/field_text.h"

namespace tuvo::eventlog {
namespace {

// The facility lies above the three severity bits, so the two are joined by OR: 8 | 4 gives 12 for
// "WARN", 8 | 3 gives 11 for an error.
constexpr int32_t kFacilityUser = 1 << 3;
constexpr int32_t kError = 3;
constexpr int32_t kWarning = 4;
constexpr int32_t kInformational = 6;

}  // namespace

int32_t SyslogPriority(const std::string& level) {
  if (level == "WARN") return kFacilityUser | kWarning;
  if (level == "INFO" || level == "EVENT") return kFacilityUser | kInformational;
  return kFacilityUser | kError;
}

std::string SyslogText(const SyslogFields& f) {
  auto quoted = [](const std::string& text) { return "\"" + FieldText(text) + "\""; };
  return "*date\t" + FieldText(f.date) + "\n*time\t" + FieldText(f.timeOfDay) + "\n*nodeType\t" +
         quoted(f.nodeType) + "\n*node\t" + quoted(f.receivedPoint) + "\n*name\t" + quoted(f.name) + "\n*key\t" +
         quoted(f.key) + "\n*message\t" + quoted(f.message) + "\n";
}

std::string SyslogStamp(const std::string& now) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The seconds end at character 14; a shorter text gets a fixed stamp so that the entry keeps its
  // form.
  if (now.size() < 14) return "Jan  1 00:00:00";
  const int month = std::atoi(now.substr(4, 2).c_str());
  const int day = std::atoi(now.substr(6, 2).c_str());
  char text[32];
  // A month outside 1 to 12 is shown as "Jan", which keeps the index inside the table. %2d pads
  // the day with a space: 5 becomes " 5".
  std::snprintf(text, sizeof text, "%s %2d %s:%s:%s", kMonths[(month >= 1 && month <= 12 ? month : 1) - 1], day,
                now.substr(8, 2).c_str(), now.substr(10, 2).c_str(), now.substr(12, 2).c_str());
  return text;
}

SyslogWriter::SyslogWriter(std::string socketPath) : path_(std::move(socketPath)) {
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

SyslogWriter::~SyslogWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool SyslogWriter::Write(const std::string& level, const std::string& stamp, const std::string& text) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, since the copy below also takes its terminating zero.
  if (fd_ < 0 || path_.empty() || path_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  const std::string datagram = "<" + std::to_string(SyslogPriority(level)) + ">" + stamp + " " + kSyslogIdent + "[" +
                               std::to_string(::getpid()) + "]: " + text;
  const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return sent == static_cast<ssize_t>(datagram.size());
}

}  // namespace tuvo::eventlog
