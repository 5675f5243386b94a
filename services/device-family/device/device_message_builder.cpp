/*
 * Fills a device message through a values handle taken from it once at construction. Each setter
 * writes one path and returns the builder, so calls can be chained before Get hands out the
 * message. Get returns a reference into the builder, which must therefore outlive its use.
 */
#include "services/device-family/device/device_message_builder.h"

#include "framework/base/time/base_time.h"

namespace tuvo {

// values_ is initialised from message_, so message_ has to stay declared first in the class.
DeviceMessageBuilder::DeviceMessageBuilder() : message_(0, 0, kMakeShared), values_(message_.GetValues()) {
  message_.SetType(kMessageDevice);
}

DeviceMessageBuilder& DeviceMessageBuilder::Text(const char* path, const std::string& value) {
  values_.PutValue(path, UtilTypedValue(value.c_str(), 0, kMakeOwning));
  return *this;
}

DeviceMessageBuilder& DeviceMessageBuilder::Long(const char* path, int32_t value) {
  UtilTypedValue v(0, 0, kMakeOwning);
  v.SetLong(value);
  values_.PutValue(path, v);
  return *this;
}

DeviceMessageBuilder& DeviceMessageBuilder::Bool(const char* path, bool value) {
  values_.PutValue(path, UtilTypedValue(value, 0, kMakeOwning));
  return *this;
}

DeviceMessageBuilder& DeviceMessageBuilder::AlarmEvent() {
  // The clock is read during this call, so the stamp is the time of building, not of sending.
  BaseTime now(0, 0, kMakeOwning);
  return Text("/command", "REPORT")
      .Text("/param/name", "event")
      .Text("/interface", "control.event")
      .Text("/param/time", now.GetString(kTimeLocalStandard).Str());
}

}  // namespace tuvo
