/*
 * Turns each record into one line and appends it to a file named after the local date. Init must
 * supply the path prefix before Write can succeed. Write formats the line, has OpenFor switch
 * files when the date's name differs from openName_, and passes the line to WriteAll. One lock
 * covers all of this, so threads sharing the writer do not mix their lines and fd_ stays in step
 * with openName_.
 */
#include "framework/base/log/base_log_writer_file_win.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "framework/base/log/base_thread_trace.h"
#include "framework/base/time/civil_calendar.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A write may take only part of the data, so the loop continues from the first unwritten byte.
// After an error other than EINTR, the start of the line may already be in the file.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

BaseLogWriterFileWin::BaseLogWriterFileWin(int32_t /*argument*/) {}

BaseLogWriterFileWin::~BaseLogWriterFileWin() { CloseFile(); }

bool BaseLogWriterFileWin::Lock(int32_t tag) { return lock_.Get() != nullptr && lock_.Get()->Lock(tag); }

bool BaseLogWriterFileWin::Unlock(int32_t tag) { return lock_.Get() != nullptr && lock_.Get()->Unlock(tag); }

bool BaseLogWriterFileWin::Init(const char* prefix) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return false;
  if (configured_) return true;
  if (prefix == nullptr) return false;
  prefix_ = prefix;
  configured_ = true;
  return true;
}

std::string BaseLogWriterFileWin::GetOpenFileName() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return {};
  return openName_;
}

bool BaseLogWriterFileWin::Write(int32_t level, int32_t first, int32_t second, const char* firstText,
                                 const char* secondText) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return false;
  if (!configured_) return false;

  const int64_t wallMs = Clock::WallMs();
  // Floor division keeps millis within 0..999 even before 1970: -1 ms gives second -1 and 999 ms,
  // where plain division would give second 0 and -1 ms.
  const auto seconds = static_cast<std::time_t>(civil::FloorDiv(wallMs, 1000));
  const int millis = static_cast<int>(wallMs - static_cast<int64_t>(seconds) * 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return false;

  char date[16];
  char time[16];
  char fileName[32];
  std::strftime(date, sizeof date, "%Y/%m/%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  std::strftime(fileName, sizeof fileName, "%Y%m%d.log", &local);
  const auto threadId = static_cast<long>(CurrentThreadId());

  const std::string head = std::string(date) + "\t" + time + "\t";
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%4d\t[%s]\t%d\t%d\t%ld\t", millis, LogLevelName(level), first, second,
                threadId);
  const std::string line = head + numbers + OrEmpty(firstText) + "\t" + OrEmpty(secondText) + "\n";

  if (fileName != openName_ && !OpenFor(fileName)) return false;
  return WriteAll(fd_, line);
}

// CloseFile clears openName_ first, so after a failed open the next record sees a different name
// and tries again.
bool BaseLogWriterFileWin::OpenFor(const std::string& fileName) {
  CloseFile();
  const std::string path = prefix_ + fileName;
  // O_NOFOLLOW makes the open fail when the file name itself is a symbolic link.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd_ < 0) return false;
  openName_ = fileName;
  return true;
}

void BaseLogWriterFileWin::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  openName_.clear();
}

}  // namespace tuvo
