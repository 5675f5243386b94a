#pragma once
// Appends a recording file's frames past the page cache. A five-second file
// is written once and read, if ever, much later: taking a fresh page-cache
// page for every byte (allocated, zeroed, copied into, written back, evicted)
// cost the recorder several times what one copy into a reused buffer and a
// direct write cost. The bytes are gathered into an aligned staging buffer
// and go out with O_DIRECT in whole aligned blocks; the partial block where
// the frames begin and the partial block where the file ends go through the
// page cache, so the file's bytes and length are exactly what buffered writes
// would have made, and every write lands in order (a crash leaves a prefix).
// A file system that refuses direct writes gets buffered ones from then on.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tuvo::rec {

class DirectAppender {
 public:
  // Direct writes are aligned to this in file offset, length and memory.
  static constexpr size_t kAlign = 4096;
  static constexpr size_t kStageBytes = size_t{1} << 20;

  DirectAppender();
  ~DirectAppender();
  DirectAppender(const DirectAppender&) = delete;
  DirectAppender& operator=(const DirectAppender&) = delete;

  // A file opened for writing (without O_DIRECT) whose bytes end at `offset`.
  void Start(int fd, int64_t offset);
  // Appends the bytes; false when a write failed (errno says why).
  bool Append(const uint8_t* data, size_t size);
  // Writes what is still staged: the file then holds every byte appended.
  bool Finish();
  // Forgets the file and whatever is staged for it.
  void Drop();
  // Bytes appended that have not reached the kernel yet.
  size_t Staged() const { return end_ - begin_; }
  // False once a direct write was refused: buffered writes only.
  bool DirectWrites() const { return direct_; }

 private:
  // Writes out what lies in whole aligned blocks (and with `final` the rest),
  // keeping an unfinished last block at the buffer's front.
  bool WriteOut(bool final);
  bool WriteRange(size_t from, size_t to, bool direct);
  bool SetDirect(bool on);

  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> stage_;
  int fd_ = -1;
  int64_t base_ = 0;   // file offset of the buffer's first byte (aligned)
  size_t begin_ = 0;   // staged bytes lie in [begin_, end_)
  size_t end_ = 0;
  bool direct_ = true;     // direct writes not yet refused
  bool fdDirect_ = false;  // O_DIRECT is set on fd_
};

}  // namespace tuvo::rec
