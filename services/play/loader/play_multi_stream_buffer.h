#pragma once
// The frame store of one playback client: the loaded frames per recorded
// node, ordered by recording time, and the searches with which the
// sequencer picks the frame to show. It has no lock of its own: its owner,
// the loader, uses it only under the loader's lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/base/log/base_log.h"

namespace tuvo::play {

// One stored frame: the SSP message as recorded (header line, data line,
// payload). Shared, never copied inside the store.
using PlayFrame = std::shared_ptr<const std::string>;

enum PlayResult : int32_t { kPlayOk = 0, kPlayFailed = -1, kPlayLockTimeout = -2, kPlayNothing = -4 };

class PlayMultiStreamBuffer {
 public:
  PlayMultiStreamBuffer();
  virtual ~PlayMultiStreamBuffer() = default;
  PlayMultiStreamBuffer(const PlayMultiStreamBuffer&) = delete;
  PlayMultiStreamBuffer& operator=(const PlayMultiStreamBuffer&) = delete;

  int32_t AddNode(const std::string& node);
  int32_t DeleteNode(const std::string& node);
  // Drops the frames before (after) the time in every node; a frame at
  // exactly the time stays.
  int32_t DeleteBefore(int64_t time);
  int32_t DeleteAfter(int64_t time);
  int32_t Clear();
  // The first frame stored for a node and time stays; an empty frame is refused.
  int32_t Insert(const std::string& node, int64_t time, const PlayFrame& frame);
  // The earliest (earliest true) or latest frame with from <= time <= to.
  int32_t GetFirst(const std::string& node, int64_t from, int64_t to, bool earliest, int64_t& outTime);
  // The nearest frame from `from` in the direction, at most `span` ms away.
  // outTime holds the candidate's time also when the span refuses it.
  int32_t GetSecond(const std::string& node, int64_t from, int64_t span, bool forward, int64_t& outTime,
                    PlayFrame& outFrame);
  // The frame stored at exactly the time.
  int32_t GetData(const std::string& node, int64_t time, PlayFrame& outFrame);

  size_t FrameCount() const;
  size_t ByteCount() const;

 private:
  using SingleBuffer = std::map<int64_t, PlayFrame>;
  SingleBuffer* Find(const std::string& node);

  BaseLog log_{0, 0, kMakeOwning};
  std::map<std::string, SingleBuffer> nodes_;
};

}  // namespace tuvo::play
