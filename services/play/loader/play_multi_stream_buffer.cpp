/*
 * Keeps frames in one time-sorted map per node and answers searches with binary lookups in it.
 * Insert fills the maps, the two trimming calls cut them down from either end, and the searches
 * share one lookup that never creates a node. A frame leaves as a shared pointer, so it outlives
 * its removal from here. Calls must be serialised by the caller, since a search holds iterators
 * into maps that the trimming calls erase from.
 */
#include "services/play/loader/play_multi_stream_buffer.h"

namespace tuvo::play {
namespace {
enum BufferTag : int32_t { kBufferTagGet = 6, kBufferTagInsert = 7, kBufferTagData = 8 };
}  // namespace

PlayMultiStreamBuffer::PlayMultiStreamBuffer() { log_.SetName("PlayMultiStreamBuffer"); }

PlayMultiStreamBuffer::SingleBuffer* PlayMultiStreamBuffer::Find(const std::string& node) {
  const auto it = nodes_.find(node);
  return it == nodes_.end() ? nullptr : &it->second;
}

int32_t PlayMultiStreamBuffer::AddNode(const std::string& node) {
  nodes_.try_emplace(node);
  return kPlayOk;
}

int32_t PlayMultiStreamBuffer::DeleteNode(const std::string& node) {
  nodes_.erase(node);
  return kPlayOk;
}

int32_t PlayMultiStreamBuffer::DeleteBefore(int64_t time) {
  for (auto& [node, frames] : nodes_) frames.erase(frames.begin(), frames.lower_bound(time));
  return kPlayOk;
}

int32_t PlayMultiStreamBuffer::DeleteAfter(int64_t time) {
  for (auto& [node, frames] : nodes_) frames.erase(frames.upper_bound(time), frames.end());
  return kPlayOk;
}

// Empties the maps but keeps the nodes, so a search can meet a known node without frames.
int32_t PlayMultiStreamBuffer::Clear() {
  for (auto& [node, frames] : nodes_) frames.clear();
  return kPlayOk;
}

int32_t PlayMultiStreamBuffer::Insert(const std::string& node, int64_t time, const PlayFrame& frame) {
  if (!frame || frame->empty()) {
    log_.Debug(kBufferTagInsert, BaseString(""), BaseString("Data size == 0"));
    return kPlayFailed;
  }
  // Creates the node when it is new, so AddNode need not come first. When a file is parsed again,
  // times already held keep their frame and only new times are added.
  nodes_[node].try_emplace(time, frame);
  return kPlayOk;
}

int32_t PlayMultiStreamBuffer::GetFirst(const std::string& node, int64_t from, int64_t to, bool earliest,
                                        int64_t& outTime) {
  SingleBuffer* frames = Find(node);
  if (frames == nullptr) return kPlayNothing;
  auto it = frames->lower_bound(from);
  if (it == frames->end() || it->first > to) return kPlayNothing;
  // The check above proved a frame lies in [from, to], so upper_bound(to) cannot be begin() and
  // std::prev is valid.
  if (!earliest) {
    // The last frame not after `to`: the walk stays inside [from, to].
    it = std::prev(frames->upper_bound(to));
  }
  outTime = it->first;
  return kPlayOk;
}

// A frame at exactly `from` matches in both directions. With frames at 1000 and 1200, from 1100
// and span 50, forward sets outTime to 1200 but returns kPlayNothing, as 100 > 50.
int32_t PlayMultiStreamBuffer::GetSecond(const std::string& node, int64_t from, int64_t span, bool forward,
                                         int64_t& outTime, PlayFrame& outFrame) {
  SingleBuffer* frames = Find(node);
  if (frames == nullptr || frames->empty()) return kPlayNothing;
  SingleBuffer::iterator it;
  if (forward) {
    it = frames->lower_bound(from);
    if (it == frames->end()) return kPlayNothing;
    outTime = it->first;
    if (it->first - from > span) return kPlayNothing;
  } else {
    it = frames->upper_bound(from);
    if (it == frames->begin()) {
      log_.Debug(kBufferTagGet, BaseString(""), BaseString("prev false"));
      return kPlayNothing;
    }
    --it;
    outTime = it->first;
    if (from - it->first > span) {
      log_.Debug(kBufferTagGet, BaseString(""), BaseString("out of serach span"));
      return kPlayNothing;
    }
  }
  if (!it->second) {
    log_.Debug(kBufferTagData, BaseString(""), BaseString("GetSecond error"));
    return kPlayFailed;
  }
  outFrame = it->second;
  return kPlayOk;
}

// outFrame is written only on success; the loader ignores the result and relies on its frame
// staying null, which MakeMessage refuses.
int32_t PlayMultiStreamBuffer::GetData(const std::string& node, int64_t time, PlayFrame& outFrame) {
  SingleBuffer* frames = Find(node);
  if (frames == nullptr) return kPlayNothing;
  const auto it = frames->find(time);
  if (it == frames->end()) return kPlayNothing;
  if (!it->second) {
    log_.Debug(kBufferTagData, BaseString(""), BaseString("GetSecond error"));
    return kPlayFailed;
  }
  outFrame = it->second;
  return kPlayOk;
}

size_t PlayMultiStreamBuffer::FrameCount() const {
  size_t count = 0;
  for (const auto& [node, frames] : nodes_) count += frames.size();
  return count;
}

// Dereferences without a check because Insert refuses null frames.
size_t PlayMultiStreamBuffer::ByteCount() const {
  size_t bytes = 0;
  for (const auto& [node, frames] : nodes_)
    for (const auto& [time, frame] : frames) bytes += frame->size();
  return bytes;
}

}  // namespace tuvo::play
