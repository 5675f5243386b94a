#pragma once
// The SSP command line of a picture's DATA message ("DATA stream.video.jpeg
// time=... camera=... length=..."), the bytes every subscriber's transport
// writes. Of one picture to the next only the time and the length change:
// the one SSP writer makes the line when anything else does (camera,
// position, alarm, recording mark), and in between the line is that one
// with the new time and length put in. Session thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/memory/base_memory_block.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class PictureCommandLine {
 public:
  // What a picture carries besides its time and length.
  struct Marks {
    std::string camera;
    std::string position;
    std::string alarm;
    bool rec = false;
    bool operator==(const Marks&) const = default;
  };

  // The command line of a picture whose values are `values` (made from
  // `marks`, `timeText` and `length`); an empty block when the writer
  // refuses them (the transport then refuses the picture as before).
  BaseMemoryBlock For(const Marks& marks, std::string_view timeText, int32_t length, const UtilValues& values);

 private:
  bool Split(const std::string& line, const std::string& timeText, int32_t length);

  bool valid_ = false;
  Marks marks_;
  std::size_t timeChars_ = 0;
  std::string head_;    // up to the time text
  std::string middle_;  // from behind the time text to the length's digits
  std::string line_;    // the last line made, its room kept for the next
};

}  // namespace tuvo
