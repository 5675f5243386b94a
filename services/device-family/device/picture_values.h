#pragma once
// The values of a picture's DATA message ("/command", "/interface",
// "/data/length", "/param/time" and the marks that are set). Of one picture
// to the next only the time and the length change: the last picture's tree
// takes them in place once nothing holds it but this record (every message
// that carried it is gone, so no reader can see it change); otherwise, and
// whenever a mark changes, a new tree is made. A tree handed out is never
// written again while anyone else holds it. Session thread only.
#include <cstdint>
#include <string>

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
  UtilValues For(const PictureCommandLine::Marks& marks, const std::string& timeText, int32_t length);

 private:
  UtilValues last_;  // shared handle on the last tree handed out, or empty
  PictureCommandLine::Marks marks_;
};

}  // namespace tuvo
