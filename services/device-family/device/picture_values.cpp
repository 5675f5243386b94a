#include "services/device-family/device/picture_values.h"

#include "framework/base/object/sole_holder.h"
#include "framework/base/object/util_typed_value.h"

namespace tuvo {
namespace {

UtilTypedValue Text(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }

}  // namespace

UtilValues PictureValues::For(const PictureCommandLine::Marks& marks, const std::string& timeText, int32_t length) {
  if (marks == marks_ && SoleHolder(last_)) {
    last_.PutValue(PathText("/param/time"), Text(timeText));
    last_.PutValue(PathText("/data/length"), UtilTypedValue(length, 0, kMakeOwning));
    return UtilValues(last_, kCopyShare);
  }
  // In the order the transports write them.
  UtilValues values(0, kValuesFlat, kMakeShared);
  values.PutValue(PathText("/command"), Text("DATA"));
  values.PutValue(PathText("/interface"), Text(kJpegStreamInterface));
  values.PutValue(PathText("/data/length"), UtilTypedValue(length, 0, kMakeOwning));
  values.PutValue(PathText("/param/time"), Text(timeText));
  if (!marks.camera.empty()) values.PutValue(PathText("/param/camera"), Text(marks.camera));
  if (!marks.position.empty()) values.PutValue(PathText("/param/position"), Text(marks.position));
  if (!marks.alarm.empty()) values.PutValue(PathText("/param/alarm"), Text(marks.alarm));
  if (marks.rec) values.PutValue(PathText("/param/rec"), UtilTypedValue(true, 0, kMakeOwning));
  last_.Share(values);
  marks_ = marks;
  return values;
}

}  // namespace tuvo
