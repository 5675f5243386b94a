#include "services/rec/store/direct_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tuvo::rec {

void DirectAppender::Free::operator()(uint8_t* p) const { std::free(p); }

DirectAppender::DirectAppender() {
  // Made once per writer and reused for every file, so its pages are
  // faulted in once.
  auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(kAlign, kStageBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  stage_.reset(buffer);
}

DirectAppender::~DirectAppender() = default;

void DirectAppender::Start(int fd, int64_t offset) {
  fd_ = fd;
  base_ = offset / static_cast<int64_t>(kAlign) * static_cast<int64_t>(kAlign);
  begin_ = end_ = static_cast<size_t>(offset - base_);
  direct_ = true;  // asked again for every file: the folder may have moved
  fdDirect_ = false;
}

bool DirectAppender::Append(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t take = std::min(size, kStageBytes - end_);
    std::memcpy(stage_.get() + end_, data, take);
    end_ += take;
    data += take;
    size -= take;
    if (end_ == kStageBytes && !WriteOut(false)) return false;
  }
  return true;
}

bool DirectAppender::Finish() {
  if (!WriteOut(true)) return false;
  return SetDirect(false);
}

void DirectAppender::Drop() {
  fd_ = -1;
  base_ = 0;
  begin_ = end_ = 0;
  fdDirect_ = false;
}

bool DirectAppender::WriteOut(bool final) {
  if (begin_ % kAlign != 0) {
    // The block where the staged bytes begin is shared with bytes written
    // before (the header and index, or an earlier file part): buffered.
    const size_t to = std::min(end_, (begin_ / kAlign + 1) * kAlign);
    if (to == end_ && !final && to % kAlign != 0) return true;
    if (!WriteRange(begin_, to, false)) return false;
    begin_ = to;
  }
  const size_t whole = end_ / kAlign * kAlign;
  if (whole > begin_) {
    if (!WriteRange(begin_, whole, true)) return false;
    begin_ = whole;
  }
  if (final && end_ > begin_) {
    // The file's last, partial block.
    if (!WriteRange(begin_, end_, false)) return false;
    begin_ = end_;
  }
  // An unfinished block moves to the front; the next bytes follow it.
  const size_t cut = begin_ / kAlign * kAlign;
  if (cut > 0) {
    std::memmove(stage_.get(), stage_.get() + cut, end_ - cut);
    base_ += static_cast<int64_t>(cut);
    begin_ -= cut;
    end_ -= cut;
  }
  return true;
}

bool DirectAppender::WriteRange(size_t from, size_t to, bool direct) {
  while (from < to) {
    bool useDirect = direct && direct_ && from % kAlign == 0 && (to - from) % kAlign == 0;
    if (useDirect && !SetDirect(true)) useDirect = false;
    if (!useDirect && !SetDirect(false)) return false;
    const ssize_t written = ::pwrite(fd_, stage_.get() + from, to - from, base_ + static_cast<int64_t>(from));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && useDirect && errno == EINVAL) {
      direct_ = false;  // this file system takes no direct writes of this shape
      continue;
    }
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    from += static_cast<size_t>(written);
  }
  return true;
}

bool DirectAppender::SetDirect(bool on) {
  if (fdDirect_ == on) return true;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  if (::fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) != 0) {
    if (on) direct_ = false;  // refused: buffered writes go on
    return false;
  }
  fdDirect_ = on;
  return true;
}

}  // namespace tuvo::rec
