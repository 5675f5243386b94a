#pragma once
// A receiver that can take a connection's next bytes where they belong. A
// byte transport asks it before each read of its own: in the middle of a
// large payload the receiver reads the rest straight into the payload's
// block with the transport's read, instead of the transport reading a block
// of its own for the receiver to copy from.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tuvo {

class DirectReceiver {
 public:
  // read(at, room) reads the socket into `room` bytes at `at` and returns
  // what the system's read returned (the caller keeps its error).
  using Read = std::function<ssize_t(uint8_t* at, size_t room)>;

  // True when the receiver called `read` once and took what it read; false
  // when not now (the transport reads as usual).
  virtual bool ReceiveDirect(const Read& read) = 0;

 protected:
  ~DirectReceiver() = default;
};

}  // namespace tuvo
