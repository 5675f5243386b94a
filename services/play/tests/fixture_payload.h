#pragma once
// The recording the playback tests play: which nodes, at what cadence, and
// the bytes of each frame, computed from node and time alone (the system
// tests compute the same in Python).
#include <cstdint>
#include <string>

#include "services/rec-format/ssa_time.h"

namespace tuvo::play::test {

struct FixtureNode {
  const char* node;
  const char* camera;
  int64_t periodMs;
  int64_t offsetMs;
  bool audio;
};

inline constexpr FixtureNode kNodes[] = {
    {"tuvo.com.kd-109[0]/unit[1]/ch[1]", "cam1", 100, 0, false},
    {"tuvo.com.kd-109[0]/unit[1]/ch[2]", "cam2", 200, 37, false},
    {"tuvo.com.kd-109[0]/unit[1]/audio[1]", "", 64, 5, true},
};

// A picture: JPEG start, "<node> <time>", filler, JPEG end; a sound block:
// 512 bytes of "<time>" repeated.
inline std::string FixturePayload(const FixtureNode& node, int64_t time) {
  const std::string text = std::string(node.node) + " " + rec::TimeText(time);
  if (node.audio) {
    std::string block;
    while (block.size() < 512) block += rec::TimeText(time);
    return block.substr(0, 512);
  }
  return "\xff\xd8" + text + std::string(200, '.') + "\xff\xd9";
}

// The frame as the recorder stores it: the DATA header as the stream
// session received it (CR LF lines), then the payload.
inline std::string FixtureFrame(const FixtureNode& node, int64_t time) {
  const std::string payload = FixturePayload(node, time);
  std::string header = std::string("SSP/1.0 DATA ") + (node.audio ? "stream.audio.g711.out" : "stream.video.jpeg") +
                       " time=" + rec::TimeText(time);
  if (!node.audio) header += std::string(" camera=\"") + node.camera + "\"";
  return header + "\r\n length=" + std::to_string(payload.size()) + "\r\n" + payload;
}

}  // namespace tuvo::play::test
