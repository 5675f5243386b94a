#pragma once
// The values of a picture's DATA message ("/command", "/interface",
// "/data/length", "/param/time" and the marks that are set). Of one picture
// to the next only the time and the length change: the last picture's tree
// takes them into its own two value objects once nothing holds the tree or
// those objects but this record (every message and reader that had them is
// gone, so no reader can see them change); otherwise, and whenever a mark
// changes, a new tree is made. A tree or value handed out is never written
// again while anyone else holds it. Session thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/object/util_typed_value.h"
#include "framework/values/tree/util_values.h"
#include "services/device-family/device/picture_command_line.h"

namespace tuvo {

// The interface of a camera channel's picture stream, on the DATA messages
// and in the look-up of the channel's stream object.
inline constexpr char kJpegStreamInterface[] = "stream.video.jpeg";

class PictureValues {
 public:
  // A shared handle on the values of the picture with these marks, time
  // and length.
  UtilValues For(const PictureCommandLine::Marks& marks, std::string_view timeText, int32_t length);

 private:
  bool Reusable(const PictureCommandLine::Marks& marks) const;

  UtilValues last_;       // shared handle on the last tree handed out, or empty
  UtilTypedValue time_;   // its "/param/time" value object, shared with the tree
  UtilTypedValue length_; // its "/data/length" value object, shared with the tree
  std::string timeText_;  // the time with its closing zero, for the value's setter
  PictureCommandLine::Marks marks_;
};

}  // namespace tuvo
