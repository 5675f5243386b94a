#pragma once
// A receiver that can take a connection's next bytes where they belong. A
// byte transport asks it before each read of its own: in the middle of a
// large payload the receiver reads the rest straight into the payload's
// block with the transport's read, instead of the transport reading a block
// of its own for the receiver to copy from. Otherwise the receiver says how
// large a block to read into and where in it: a payload that begins in
// that block can keep it as its storage, so its bytes stay where the
// kernel put them.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tuvo {

// The status of a chunk message whose block the byte transport read for the
// receiver and gives up with it: the receiver may keep the block as a
// payload's storage.
inline constexpr int32_t kChunkBlockGivenUp = 1;

// A DirectReceiver's Recv of a chunk keeps at most the chunk's block, never
// the chunk message itself: the transport hands every chunk in one message.
class DirectReceiver {
 public:
  // read(at, room) reads the socket into `room` bytes at `at` and returns
  // what the system's read returned (the caller keeps its error). A
  // reference to the caller's callable, valid for the call it is passed to:
  // one is made for every read, and a std::function of the read's captures
  // took an allocation and its free each time.
  class Read {
   public:
    template <typename F>
    Read(const F& read)  // NOLINT(google-explicit-constructor): passed as a lambda
        : callable_(&read), call_([](const void* callable, uint8_t* at, size_t room) {
            return (*static_cast<const F*>(callable))(at, room);
          }) {}
    ssize_t operator()(uint8_t* at, size_t room) const { return call_(callable_, at, room); }

   private:
    const void* callable_;
    ssize_t (*call_)(const void*, uint8_t*, size_t);
  };

  // True when the receiver called `read` once and took what it read; false
  // when not now (the transport reads as usual).
  virtual bool ReceiveDirect(const Read& read) = 0;

  // The block a read of the transport's own goes into: `size` bytes wanted
  // (the block's class may give more), the read beginning `offset` bytes in.
  // A size of 0 leaves it to the transport.
  struct ReadBlock {
    int32_t size = 0;
    int32_t offset = 0;
  };
  virtual ReadBlock NextReadBlock() { return {}; }

 protected:
  ~DirectReceiver() = default;
};

}  // namespace tuvo
