#include "services/device-family/device/picture_values.h"

#include <atomic>

#include "framework/base/object/sole_holder.h"

namespace tuvo {
namespace {

UtilTypedValue Text(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }

// Held by the tree's entry and by this record alone: a reader that took the
// value out of the tree keeps it from being written.
bool HeldByTreeAndRecord(const UtilTypedValue& value) {
  if (!value.IsValid() || value.GetRefCount() != 2) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

}  // namespace

bool PictureValues::Reusable(const PictureCommandLine::Marks& marks) const {
  return marks == marks_ && SoleHolder(last_) && HeldByTreeAndRecord(time_) && HeldByTreeAndRecord(length_);
}

UtilValues PictureValues::For(const PictureCommandLine::Marks& marks, std::string_view timeText, int32_t length) {
  timeText_.assign(timeText);
  if (Reusable(marks)) {
    time_.SetString(timeText_.c_str());
    length_.SetLong(length);
    return UtilValues(last_, kCopyShare);
  }
  // In the order the transports write them.
  UtilValues values(0, kValuesFlat, kMakeShared);
  UtilTypedValue time = Text(timeText_);
  UtilTypedValue size(length, 0, kMakeOwning);
  values.PutValue(PathText("/command"), Text("DATA"));
  values.PutValue(PathText("/interface"), Text(kJpegStreamInterface));
  values.PutValue(PathText("/data/length"), size);
  values.PutValue(PathText("/param/time"), time);
  if (!marks.camera.empty()) values.PutValue(PathText("/param/camera"), Text(marks.camera));
  if (!marks.position.empty()) values.PutValue(PathText("/param/position"), Text(marks.position));
  if (!marks.alarm.empty()) values.PutValue(PathText("/param/alarm"), Text(marks.alarm));
  if (marks.rec) values.PutValue(PathText("/param/rec"), UtilTypedValue(true, 0, kMakeOwning));
  last_.Share(values);
  time_.Share(time);
  length_.Share(size);
  marks_ = marks;
  return values;
}

}  // namespace tuvo
