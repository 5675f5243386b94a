#include "framework/base/load/cpu_load_sampler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace tuvo {
namespace {

// The first line of the counters file: one read of a small buffer (the
// sampler runs five times a second in every program; a stream and its
// locale cost more than the kernel's own making of the file).
std::string_view FirstLine(const std::string& path, char (&buffer)[512]) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return {};
  const std::string_view text(buffer, static_cast<size_t>(got));
  const size_t end = text.find('\n');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace

std::optional<int32_t> CpuLoadSampler::Sample() {
  char buffer[512];
  const std::string_view line = FirstLine(statPath_, buffer);
  // Counters that cannot be read sample as 0, so the load falls rather than
  // staying at whatever it was when they went away.
  if (line.rfind("cpu ", 0) != 0) return 0;
  // user nice system idle iowait irq softirq steal (guest times are
  // already inside user and nice)
  uint64_t values[8] = {};
  int count = 0;
  const char* at = line.data() + 4;
  const char* const end = line.data() + line.size();
  while (count < 8) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    const auto [next, error] = std::from_chars(at, end, values[count]);
    if (error != std::errc()) break;
    at = next;
    ++count;
  }
  if (count < 4) return 0;
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += values[i];
  const uint64_t idle = values[3] + (count > 4 ? values[4] : 0);

  const bool first = previousTotal_ == 0;
  const uint64_t elapsed = total - previousTotal_;
  const uint64_t idleDelta = idle - previousIdle_;
  if (!first && total <= previousTotal_) return std::nullopt;  // no time elapsed
  previousIdle_ = idle;
  previousTotal_ = total;
  if (first || idleDelta > elapsed) return first ? std::optional<int32_t>(0) : std::nullopt;
  const double idleShare = static_cast<double>(idleDelta) / static_cast<double>(elapsed);
  return static_cast<int32_t>(0.1 * (1000.0 - idleShare * 1000.0 + 0.5));
}

}  // namespace tuvo
